#pragma once
// The permission table of the configured service origin, built once for the tests.

#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "config/permission_table.h"

namespace parlune::test {

inline const PermissionTable& permission_table() {
  static const PermissionTable t = [] {
    auto built = build_permission_table(build::kServiceOrigin);
    if (!built) ADD_FAILURE() << built.error_text();
    return built ? std::move(built).value() : PermissionTable{};
  }();
  return t;
}

}  // namespace parlune::test
