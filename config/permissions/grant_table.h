#pragma once
// Resolves the application's grant list into the command grants.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/permission_table.h"

namespace parlune::permissions {

// The application's grant list, fixed in the program: references of the form
// "<manifest key>:<identifier>", each naming a permission or a group.
std::vector<std::string> application_grant_list();

struct ResolvedGrants {
  CommandGrantMap grants;
  CommandGrantMap denied;
};

// Every reference of the list is granted to all `window_labels`, for the
// embedded pages and for the pages of `service_origin`: for each command that
// a permission so reached allows (a group standing for its members, a group
// inside a group for its members in turn), one local+remote pair of grants is
// added to the command's list after the pairs it already holds. Equal pairs
// are not merged. Commands a reached permission denies get their pairs in
// `denied` the same way.
//
// Fails on a reference to a missing manifest, permission or group, on a group
// that contains itself, and on a pattern that does not compile.
Result<ResolvedGrants> resolve_grants(const ManifestMap& manifests, std::span<const std::string> grant_list,
                                      std::span<const std::string> window_labels, std::string_view service_origin);

}  // namespace parlune::permissions
