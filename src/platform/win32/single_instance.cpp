// The named mutex and the named event are Win32 kernel objects. Their names carry no
// namespace prefix, so they live in the namespace of the user's session: starts in
// other sessions never see them.
#include "platform/single_instance.h"

#include <windows.h>

#include "platform/win32/error_text.h"
#include "platform/win32/owned_handle.h"
#include "platform/win32/wide.h"

namespace parlune::platform {
namespace {

using win32::OwnedHandle;

// A name with a backslash would pick a namespace of its own.
Status check_name(std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return make_error("not a usable object name: " + std::string(name));
  return {};
}

// Owned from creation; the system frees it when the process ends, however it ends.
class KernelMutex final : public NamedMutex {
 public:
  explicit KernelMutex(HANDLE handle) : handle_(handle) {}

 private:
  OwnedHandle handle_;
};

// Manual reset: the listener resets the event after each wake-up, so signals that come
// before the reset merge into that one wake-up.
class KernelEvent final : public NamedEvent {
 public:
  explicit KernelEvent(HANDLE handle) : handle_(handle) {}

  Status wait() override {
    for (;;) {
      const DWORD outcome = ::WaitForSingleObject(handle_.get(), INFINITE);
      if (outcome == WAIT_OBJECT_0) break;
      // Waiting on our own handle fails only when it has become unusable; it would fail
      // again at once, so the listener is told instead of spinning.
      if (outcome == WAIT_FAILED) return make_error(win32::last_error_text());
    }
    if (!::ResetEvent(handle_.get())) return make_error(win32::last_error_text());
    return {};
  }

 private:
  OwnedHandle handle_;
};

}  // namespace

MutexOutcome create_named_mutex(std::string_view name) {
  MutexOutcome outcome;
  if (auto valid = check_name(name); !valid) {
    outcome.error = valid.error_text();
    return outcome;
  }
  const std::wstring wide = win32::to_wide(name);
  HANDLE handle = ::CreateMutexW(nullptr, TRUE, wide.c_str());
  const DWORD error = ::GetLastError();
  if (handle != nullptr && error == ERROR_ALREADY_EXISTS) {
    // Another process made it first and keeps it; this handle is not needed.
    ::CloseHandle(handle);
    outcome.already_exists = true;
  } else if (handle != nullptr) {
    outcome.handle = std::make_unique<KernelMutex>(handle);
  } else if (error == ERROR_ACCESS_DENIED) {
    // It exists, made by a process whose security keeps us from opening it.
    outcome.already_exists = true;
  } else {
    outcome.error = "the mutex " + std::string(name) + " could not be created: " + win32::error_text(error);
  }
  return outcome;
}

Result<std::unique_ptr<NamedEvent>> create_named_event(std::string_view name) {
  if (auto valid = check_name(name); !valid) return valid.error();
  const std::wstring wide = win32::to_wide(name);
  HANDLE handle = ::CreateEventW(nullptr, TRUE, FALSE, wide.c_str());
  if (handle == nullptr) return make_error(win32::last_error_text());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(handle);
    return make_error("the event " + std::string(name) + " already has a listener");
  }
  return std::unique_ptr<NamedEvent>(std::make_unique<KernelEvent>(handle));
}

bool signal_named_event(std::string_view name) {
  if (!check_name(name)) return false;
  const std::wstring wide = win32::to_wide(name);
  // The right to signal it and nothing more; not inherited by children.
  HANDLE handle = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, wide.c_str());
  if (handle == nullptr) return false;
  const bool signalled = ::SetEvent(handle) != 0;
  ::CloseHandle(handle);
  return signalled;
}

}  // namespace parlune::platform
