#pragma once
// The one value the shell hands to the framework when its event loop starts.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

// 16 x 16 RGBA, rows top to bottom; refers to the pixels fixed in the program.
struct IconRef {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  IconRef app_icon;
  PermissionTable permission_table;
  std::unique_ptr<const EmbeddedPages> embedded_pages;
  std::vector<std::string_view> page_api_scripts;
};

}  // namespace parlune
