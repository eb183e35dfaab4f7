#pragma once
// What the processes a test started left behind: members of a process group still
// running, and this process's open descriptors.

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace parlune::test {

// A process as /proc shows it: its state letter, parent and process group.
struct ProcessEntry {
  pid_t pid = 0;
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

// Every process on the machine; one that ends during the listing is left out.
std::vector<ProcessEntry> list_processes();

// Processes of the group `group` that have not ended (zombies excluded: an orphan's
// reaping is not ours to wait for).
std::vector<pid_t> live_group_members(pid_t group);

// Waits until the group has no live member; false if some are still there after
// `guard` (which only guards against a hang).
bool group_ends(pid_t group, std::chrono::seconds guard = std::chrono::seconds(60));

// The number of descriptors this process holds open.
int open_descriptor_count();

}  // namespace parlune::test
