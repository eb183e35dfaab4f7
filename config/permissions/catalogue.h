#pragma once
// Expands the command-set tables into the permission manifests.

#include <span>
#include <string>
#include <string_view>

#include "config/permission_table.h"
#include "config/permissions/command_set.h"

namespace parlune::permissions {

// The manifest of the application's own commands, called without a prefix.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";
inline constexpr std::string_view kDefaultGroup = "default";

// "allow-" or "deny-" followed by the command with every '_' turned into '-'.
std::string permission_identifier(std::string_view prefix, std::string_view command);

// The key a page calls a manifest's command by: the bare name for the
// application's own, else "plugin:<manifest key without 'core:'>|<command>".
std::string command_key(std::string_view manifest_key, std::string_view command);

// All fifteen sets, in manifest key order.
std::span<const CommandSet* const> command_sets();

PermissionManifest build_manifest(const CommandSet& set);
ManifestMap build_manifests();

}  // namespace parlune::permissions
