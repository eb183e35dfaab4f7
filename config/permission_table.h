#pragma once
// Which window, from which page origin, may call which command.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/glob.h"
#include "base/result.h"
#include "base/url.h"
#include "base/url_pattern.h"

namespace parlune {

struct PermissionEntry {
  std::string identifier;
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::string key;
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry, std::less<>> permissions;  // by identifier, byte order
  std::map<std::string, PermissionGroup, std::less<>> groups;
  std::optional<nlohmann::json> global_scope_schema;
};

// Where the calling page comes from: the embedded pages, or a remote URL.
class PageOrigin {
 public:
  static PageOrigin local() { return PageOrigin(); }
  static PageOrigin remote(url::Url page) { return PageOrigin(std::move(page)); }
  bool is_local() const { return !url_.has_value(); }
  const url::Url* url() const { return url_ ? &*url_ : nullptr; }

 private:
  PageOrigin() = default;
  explicit PageOrigin(url::Url page) : url_(std::move(page)) {}
  std::optional<url::Url> url_;
};

struct GrantContext {
  std::optional<url::UrlPattern> remote;  // none: local pages
  bool is_local() const { return !remote.has_value(); }
};

struct Grant {
  GrantContext grant_context;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope_ref;
};

// All grants held under one command key.
using CommandGrant = std::vector<Grant>;

// Ordered by key in byte order; looked up by string_view without a copy.
using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;
using CommandGrantMap = std::map<std::string, CommandGrant, std::less<>>;

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionTable {
  ManifestMap manifests;
  CommandGrantMap grants;
  CommandGrantMap denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> global_scopes;
  bool app_manifest_present = true;
};

// The catalogue of all command sets and the grants resolved from the
// application's grant list, every pattern compiled. A pattern that does not
// compile fails the whole build with its parse error.
Result<PermissionTable> build_permission_table(std::string_view service_origin);

// The grants that admit a call, or none when it is refused.
std::optional<std::vector<const Grant*>> admit_call(const PermissionTable& table, std::string_view command_key,
                                                    std::string_view window_label, std::string_view webview_label,
                                                    const PageOrigin& origin);

// Rejection texts a page receives, with the command key filled in: a refused
// call, and an admitted call that no handler serves.
std::string not_allowed_text(std::string_view command_key);
std::string not_found_text(std::string_view command_key);

}  // namespace parlune
