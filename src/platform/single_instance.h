#pragma once
// One running instance per user session: a named mutex held for the life of the
// process, and a named event through which a later start wakes the first one.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace parlune::platform {

class NamedMutex {
 public:
  virtual ~NamedMutex() = default;
};

struct MutexOutcome {
  std::unique_ptr<NamedMutex> handle;  // null: not taken
  bool already_exists = false;         // another process of this user holds it
  std::string error;                   // neither taken nor held elsewhere: why
};

// Creates and takes the named mutex; the handle keeps it for as long as it lives. Only
// a mutex another process holds counts as existing; any other failure is an error.
MutexOutcome create_named_mutex(std::string_view name);

// The listening side of a named event. Signals that arrive together merge into one wake-up.
class NamedEvent {
 public:
  virtual ~NamedEvent() = default;
  // Blocks until the event is signalled; an error when waiting is no longer possible.
  virtual Status wait() = 0;
};

// Creates the event and makes this process its one listener: an error when another
// listener already has it or it cannot be created. Signals sent before it exists are lost.
Result<std::unique_ptr<NamedEvent>> create_named_event(std::string_view name);

// Opens the named event and signals it; false when it does not exist (yet).
bool signal_named_event(std::string_view name);

}  // namespace parlune::platform
