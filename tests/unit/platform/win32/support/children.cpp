/*
 * Starts helper programs that sit beside the test executable and waits for their exit code, and
 * builds names for named kernel objects that are unique per process and per call. run_child blocks
 * until the child has ended.
 */
#include "support/children.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>

#include "platform/paths.h"
#include "platform/win32/owned_handle.h"

namespace parlune::test {

unsigned long run_child(const std::wstring& name, const std::wstring& arguments) {
  auto exe = platform::current_exe();
  if (!exe) {
    ADD_FAILURE() << exe.error_text();
    // ~0ul is returned only after a test failure has been recorded, so a caller comparing exit
    // codes also fails.
    return ~0ul;
  }
  const std::wstring program = (exe->parent_path() / (name + L".exe")).wstring();
  std::wstring command_line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << std::string(program.begin(), program.end()) << ": " << ::GetLastError();
    return ~0ul;
  }
  platform::win32::OwnedHandle child(process.hProcess), thread(process.hThread);
  ::WaitForSingleObject(child.get(), INFINITE);
  DWORD code = ~0ul;
  ::GetExitCodeProcess(child.get(), &code);
  return code;
}

std::wstring unique_name(const std::wstring& base) {
  static std::atomic<int> serial{0};
  // The process id keeps concurrent test processes apart; the shared atomic serial keeps calls
  // within one process apart, even across threads.
  return base + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++serial);
}

}  // namespace parlune::test
