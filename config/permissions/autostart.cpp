/*
 * Declares the autostart command set: three commands, each with allow- and deny- entries, and a
 * default group that allows all three.
 */
#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

constexpr std::string_view kCommands[] = {"disable", "enable", "is_enabled"};
constexpr std::string_view kDefault[] = {"allow-enable", "allow-disable", "allow-is-enabled"};

}  // namespace

extern const CommandSet kAutostart{"autostart", kCommands, true, true, kDefault};

}  // namespace parlune::permissions
