/*
 * Declares the core path and resources command sets; both default groups allow every command of
 * their set.
 */
#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

constexpr std::string_view kPathCommands[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};
// The group order differs from the sorted command list but holds the same eight identifiers.
constexpr std::string_view kPathDefault[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute",
};

// A single command, close, gives this manifest just allow-close and deny-close.
constexpr std::string_view kResourcesCommands[] = {"close"};
constexpr std::string_view kResourcesDefault[] = {"allow-close"};

}  // namespace

extern const CommandSet kCorePath{"core:path", kPathCommands, true, true, kPathDefault};
extern const CommandSet kCoreResources{"core:resources", kResourcesCommands, true, true, kResourcesDefault};

}  // namespace parlune::permissions
