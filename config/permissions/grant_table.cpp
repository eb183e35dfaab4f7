#include "config/permissions/grant_table.h"

#include <map>
#include <optional>

#include "config/permissions/catalogue.h"

namespace parlune::permissions {

namespace {

// Besides the application's own commands: the framework's default command
// sets, the window commands the pages use on their own window, start at
// log-on, notifications and opening a URL. Five permissions are named a
// second time on their own; their commands hold two equal pairs.
constexpr std::string_view kFrameworkGrants[] = {
    "core:default",
    "core:window:allow-hide",
    "core:window:allow-minimize",
    "core:window:allow-set-focus",
    "core:window:allow-show",
    "core:window:allow-toggle-maximize",
    "autostart:default",
    "notification:default",
    "shell:allow-open",
    "core:event:allow-emit-to",
    "core:event:allow-listen",
    "notification:allow-is-permission-granted",
    "notification:allow-notify",
    "notification:allow-request-permission",
};

// How many times each command key is reached.
using ReachCount = std::map<std::string, unsigned, std::less<>>;

struct Reaches {
  ReachCount allow;
  ReachCount deny;
};

class Resolver {
 public:
  explicit Resolver(const ManifestMap& manifests) : manifests_(manifests) {}

  // `owner` is the manifest a bare identifier belongs to (empty at the top level).
  Status reach(std::string_view owner, std::string_view reference) {
    std::string_view manifest_key = owner;
    std::string_view identifier = reference;
    if (const auto colon = reference.rfind(':'); colon != std::string_view::npos) {
      manifest_key = reference.substr(0, colon);
      identifier = reference.substr(colon + 1);
    }
    const auto manifest = manifests_.find(manifest_key);
    if (manifest == manifests_.end()) {
      return make_error("unknown permission manifest in \"" + std::string(reference) + "\"");
    }
    const PermissionManifest& m = manifest->second;
    const std::string qualified = m.key + ":" + std::string(identifier);

    const PermissionGroup* group = nullptr;
    if (m.default_group && m.default_group->identifier == identifier) {
      group = &*m.default_group;
    } else if (const auto g = m.groups.find(identifier); g != m.groups.end()) {
      group = &g->second;
    }
    if (group) {
      for (const std::string& open : open_groups_) {
        if (open == qualified) return make_error("permission group \"" + qualified + "\" contains itself");
      }
      open_groups_.push_back(qualified);
      for (const std::string& member : group->permissions) {
        if (Status s = reach(m.key, member); !s) return s;
      }
      open_groups_.pop_back();
      return {};
    }

    const auto entry = m.permissions.find(identifier);
    if (entry == m.permissions.end()) return make_error("unknown permission \"" + qualified + "\"");
    for (const std::string& command : entry->second.allow_commands) ++reaches_.allow[command_key(m.key, command)];
    for (const std::string& command : entry->second.deny_commands) ++reaches_.deny[command_key(m.key, command)];
    return {};
  }

  Reaches take() { return std::move(reaches_); }

 private:
  const ManifestMap& manifests_;
  std::vector<std::string> open_groups_;
  Reaches reaches_;
};

// One grant for the given windows; `url_pattern` none for the embedded pages.
Result<Grant> make_grant(const std::optional<std::string>& url_pattern, std::span<const std::string> window_labels) {
  Grant grant;
  if (url_pattern) {
    auto pattern = url::UrlPattern::compile(*url_pattern);
    if (!pattern) return pattern.error();
    grant.grant_context.remote = std::move(pattern).value();
  }
  grant.window_patterns.reserve(window_labels.size());
  for (const std::string& label : window_labels) {
    auto pattern = LabelPattern::compile(label);
    if (!pattern) return pattern.error();
    grant.window_patterns.push_back(std::move(pattern).value());
  }
  return grant;
}

// Each key's list complete, pair by pair, before it goes into the map. Every pair is
// the same local+remote pair, compiled once and copied from there.
Result<CommandGrantMap> make_grants(const ReachCount& reaches, std::span<const std::string> window_labels,
                                    const std::string& url_pattern) {
  CommandGrantMap map;
  if (reaches.empty()) return map;
  auto local = make_grant(std::nullopt, window_labels);
  if (!local) return local.error();
  auto remote = make_grant(url_pattern, window_labels);
  if (!remote) return remote.error();
  for (const auto& [key, count] : reaches) {
    CommandGrant list;
    list.reserve(2 * count);
    for (unsigned pair = 0; pair < count; ++pair) {
      list.push_back(local.value());
      list.push_back(remote.value());
    }
    map.emplace(key, std::move(list));
  }
  return map;
}

}  // namespace

std::vector<std::string> application_grant_list() {
  std::vector<std::string> list;
  for (std::string_view command : kAppAcl.commands) {
    list.push_back(std::string(kAppManifestKey) + ":" + permission_identifier("allow-", command));
  }
  list.insert(list.end(), std::begin(kFrameworkGrants), std::end(kFrameworkGrants));
  return list;
}

Result<ResolvedGrants> resolve_grants(const ManifestMap& manifests, std::span<const std::string> grant_list,
                                      std::span<const std::string> window_labels, std::string_view service_origin) {
  Resolver resolver(manifests);
  for (const std::string& reference : grant_list) {
    if (Status s = resolver.reach({}, reference); !s) return s.error();
  }
  const Reaches reaches = resolver.take();

  // Every page of the service origin, whatever its path, query and fragment.
  const std::string url_pattern = std::string(service_origin) + "/*";
  ResolvedGrants resolved;
  auto grants = make_grants(reaches.allow, window_labels, url_pattern);
  if (!grants) return grants.error();
  resolved.grants = std::move(grants).value();
  auto denied = make_grants(reaches.deny, window_labels, url_pattern);
  if (!denied) return denied.error();
  resolved.denied = std::move(denied).value();
  return resolved;
}

}  // namespace parlune::permissions
