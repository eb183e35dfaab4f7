#pragma once
// The permission catalogue as compact data: one table per command set. The
// manifests are expanded from these tables by catalogue.cpp.

#include <span>
#include <string_view>

namespace parlune::permissions {

struct CommandSet {
  std::string_view key;                        // the manifest key
  std::span<const std::string_view> commands;  // each gets "allow-<dashed>" (and "deny-<dashed>")
  bool deny_entries;                           // false: the set has allow- entries only
  bool has_default_group;
  // Members of the default group in the group's own order: an identifier of
  // this set, or "<manifest key>:<identifier>" naming another manifest's.
  std::span<const std::string_view> default_members;
};

extern const CommandSet kAppAcl;  // the application's own sixteen commands
extern const CommandSet kAutostart;
extern const CommandSet kClipboardManager;
extern const CommandSet kCore;  // no commands: its default group gathers the other core groups
extern const CommandSet kCoreApp;
extern const CommandSet kCoreEvent;
extern const CommandSet kCoreImage;
extern const CommandSet kCoreMenu;
extern const CommandSet kCorePath;
extern const CommandSet kCoreResources;
extern const CommandSet kCoreTray;
extern const CommandSet kCoreWebview;
extern const CommandSet kCoreWindow;
extern const CommandSet kNotification;
extern const CommandSet kShell;

}  // namespace parlune::permissions
