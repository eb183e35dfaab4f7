/*
 * Builds the permission table from the catalogue of command sets and the application's grant list,
 * and answers per call whether a command is admitted. admit_call checks the deny map first, then
 * each grant under the key: first its page context, then its window and webview label patterns. An
 * empty result is reported as a refusal.
 */
#include "config/permission_table.h"

#include <algorithm>

#include "config/permissions/catalogue.h"
#include "config/permissions/grant_table.h"
#include "config/window_table.h"

namespace parlune {

namespace {

bool context_matches(const GrantContext& context, const PageOrigin& origin) {
  // Local grants admit only local pages; a remote grant needs a remote page whose URL its pattern
  // matches.
  if (context.is_local()) return origin.is_local();
  const url::Url* page = origin.url();
  return page != nullptr && context.remote->matches(*page);
}

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [label](const LabelPattern& p) { return p.matches(label); });
}

}  // namespace

Result<PermissionTable> build_permission_table(std::string_view service_origin) {
  PermissionTable table;
  table.manifests = permissions::build_manifests();

  // Every grant covers the windows of the table, in byte order of their labels.
  std::vector<std::string> labels;
  for (const WindowEntry& window : window_table()) labels.push_back(window.label);
  // Sorted into byte order, e.g. main and chat_popup become chat_popup then main.
  std::sort(labels.begin(), labels.end());

  auto resolved =
      permissions::resolve_grants(table.manifests, permissions::application_grant_list(), labels, service_origin);
  // A resolution error, such as a pattern that fails to compile, is passed back unchanged.
  if (!resolved) return resolved.error();
  table.grants = std::move(resolved->grants);
  table.denied = std::move(resolved->denied);
  table.app_manifest_present = true;
  return table;
}

std::optional<std::vector<const Grant*>> admit_call(const PermissionTable& table, std::string_view command_key,
                                                    std::string_view window_label, std::string_view webview_label,
                                                    const PageOrigin& origin) {
  // A denial wins even when grants for the same key exist.
  if (table.denied.contains(command_key)) return std::nullopt;
  const auto found = table.grants.find(command_key);
  if (found == table.grants.end()) return std::nullopt;

  std::vector<const Grant*> admitted;
  for (const Grant& grant : found->second) {
    if (!context_matches(grant.grant_context, origin)) continue;
    // Either label is enough: a grant matching only the webview label still admits the call.
    if (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label)) {
      admitted.push_back(&grant);
    }
  }
  // A key whose grants all fail to match is refused just like a key with no grants.
  if (admitted.empty()) return std::nullopt;
  return admitted;
}

// E.g. Command plugin:shell|open not allowed by ACL.
std::string not_allowed_text(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command_key) {
  return "Command " + std::string(command_key) + " not found";
}

}  // namespace parlune
