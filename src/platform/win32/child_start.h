#pragma once
// Starting one child with CreateProcessW: the program found on the search path, the
// command line built from the argument vector (batch files through cmd.exe), no console
// window, and only the three given standard handles inherited.

#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/process_runner.h"
#include "platform/win32/owned_handle.h"

namespace parlune::platform::win32 {

// The file a program name stands for. A name with a folder in it is taken as it is; a
// bare name (".exe" added when it has no extension) is sought in the folders of PATH,
// then the system folder and the Windows folder. Unlike CreateProcessW's own search,
// neither the working folder nor this program's folder is tried: a file dropped there
// must not take a system program's place.
Result<std::wstring> find_program(std::string_view program);

// The application and the command line CreateProcessW gets for `command`.
struct ProcessLine {
  std::wstring application;
  std::wstring command_line;
};
Result<ProcessLine> process_line(const ChildCommand& command);

// Standard handles of a child; each must be inheritable. The same handle may stand for
// several of them.
struct ChildStdio {
  HANDLE input;
  HANDLE output;
  HANDLE error;
};

// Starts `command` with CREATE_NO_WINDOW and `extra_flags`; its process handle, or the
// system's display text.
Result<OwnedHandle> start_child(const ChildCommand& command, const ChildStdio& stdio, DWORD extra_flags);

// The null device, open for reading and writing, inheritable by a child.
Result<OwnedHandle> open_null_device();

}  // namespace parlune::platform::win32
