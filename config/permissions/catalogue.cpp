/*
 * Expands each command-set table into a permission manifest and derives the identifiers and
 * command keys those manifests use. build_manifests walks the fixed list of sets, and
 * build_manifest turns one set into an optional default group plus one allow entry per command,
 * and one deny entry as well when the set asks for it.
 */
#include "config/permissions/catalogue.h"

#include <algorithm>

namespace parlune::permissions {

namespace {

constexpr const CommandSet* kSets[] = {
    &kAppAcl,    &kAutostart,   &kClipboardManager, &kCore,         &kCoreApp,
    &kCoreEvent, &kCoreImage,   &kCoreMenu,         &kCorePath,     &kCoreResources,
    &kCoreTray,  &kCoreWebview, &kCoreWindow,       &kNotification, &kShell,
};

constexpr std::string_view kCorePrefix = "core:";

}  // namespace

std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += command;
  // Only the command part is dashed, so the prefix is kept as given; for example "allow-" and
  // "set_app_theme" give "allow-set-app-theme".
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key == kAppManifestKey) return std::string(command);
  // Core manifests lose their "core:" prefix in the key, so "core:window" with "close" gives
  // "plugin:window|close".
  if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
  std::string key = "plugin:";
  key += manifest_key;
  key += '|';
  key += command;
  return key;
}

std::span<const CommandSet* const> command_sets() { return kSets; }

PermissionManifest build_manifest(const CommandSet& set) {
  PermissionManifest manifest;
  manifest.key = std::string(set.key);
  if (set.has_default_group) {
    PermissionGroup group{std::string(kDefaultGroup), std::string(), {}};
    group.permissions.assign(set.default_members.begin(), set.default_members.end());
    manifest.default_group = std::move(group);
  }
  for (std::string_view command : set.commands) {
    PermissionEntry allow;
    allow.identifier = permission_identifier("allow-", command);
    allow.allow_commands.emplace_back(command);
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    // Sets built with deny_entries false, such as the application's own, stop after the allow
    // entry.
    if (!set.deny_entries) continue;
    PermissionEntry deny;
    deny.identifier = permission_identifier("deny-", command);
    deny.deny_commands.emplace_back(command);
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
  return manifest;
}

ManifestMap build_manifests() {
  ManifestMap manifests;
  for (const CommandSet* set : kSets) manifests.emplace(std::string(set->key), build_manifest(*set));
  return manifests;
}

}  // namespace parlune::permissions
