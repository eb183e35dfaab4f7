/*
 * Declares the notification command set: sixteen commands, each with allow- and deny- entries, and
 * a default group that allows all sixteen.
 */
#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

constexpr std::string_view kCommands[] = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};

// A grant of notification:default reaches each of these; naming one of them again on its own, as
// with allow-notify, adds a second reach and so a second pair of grants for that command.
constexpr std::string_view kDefault[] = {
    "allow-is-permission-granted",
    "allow-request-permission",
    "allow-notify",
    "allow-register-action-types",
    "allow-register-listener",
    "allow-cancel",
    "allow-get-pending",
    "allow-remove-active",
    "allow-get-active",
    "allow-check-permissions",
    "allow-show",
    "allow-batch",
    "allow-list-channels",
    "allow-delete-channel",
    "allow-create-channel",
    "allow-permission-state",
};

}  // namespace

extern const CommandSet kNotification{"notification", kCommands, true, true, kDefault};

}  // namespace parlune::permissions
