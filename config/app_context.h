/*
 * Bundles everything the framework receives at start-up: the build-time configuration, package
 * metadata with its parsed version, the window icon, the permission table, the embedded pages and
 * the page API scripts. The embedded pages are owned through a unique_ptr, so an AppContext can be
 * moved but not copied.
 */
#pragma once
// The one value the shell hands to the framework when its event loop starts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/rgba_image.h"
#include "config/app_config.h"
#include "config/embedded_pages.h"
#include "config/permission_table.h"

namespace parlune {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  // These views copy nothing; build_app_context points them at identity constants with static
  // storage.
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  RgbaImage app_icon;
  PermissionTable permission_table;
  std::unique_ptr<const EmbeddedPages> embedded_pages;
  std::vector<std::string_view> page_api_scripts;
};

}  // namespace parlune
