/*
 * Declares the core event and image command sets; each default group allows every command of its
 * set, in the group's own order.
 */
#include "config/permissions/command_set.h"

namespace parlune::permissions {

namespace {

// Commands are kept sorted; the default group lists the same four in a different order, which the
// group keeps.
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kEventDefault[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kImageDefault[] = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                              "allow-size"};

}  // namespace

extern const CommandSet kCoreEvent{"core:event", kEventCommands, true, true, kEventDefault};
extern const CommandSet kCoreImage{"core:image", kImageCommands, true, true, kImageDefault};

}  // namespace parlune::permissions
