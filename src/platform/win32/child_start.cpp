/*
 * Finds a program the way the header describes, builds its UTF-16 command line (batch files run
 * through cmd.exe from the system folder) and starts it with CreateProcessW. find_program feeds
 * process_line, which feeds start_child. A failure at any step comes back as display text, and
 * nothing is started. Text goes from UTF-8 to UTF-16 only through exact_wide, so invalid UTF-8 is
 * refused rather than replaced.
 */
#include "platform/win32/child_start.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "platform/win32/command_line.h"
#include "platform/win32/error_text.h"
#include "platform/win32/wide.h"

namespace parlune::platform::win32 {

namespace {

// `text` in UTF-16, or none when it is not valid UTF-8: an argument must reach the child
// unchanged, so nothing is replaced.
std::optional<std::wstring> exact_wide(std::string_view text) {
  // Empty input returns an empty string here, because the conversion call returns 0 for zero
  // input, and 0 is read as failure below.
  if (text.empty()) return std::wstring();
  // The system call takes an int length, so longer text cannot be passed at all.
  if (text.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(text.size());
  // This first call has no buffer and only measures. MB_ERR_INVALID_CHARS makes it fail (return 0)
  // on any invalid byte sequence instead of substituting a character.
  const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
  return wide;
}

// A path counts only if it exists and is not a folder. Any attribute failure, such as a missing
// file or denied access, counts as no file.
bool is_file(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Only UNC-style paths (two leading slashes of either kind) and drive paths with a slash after the
// colon count. "C:tools" depends on that drive's current folder and is rejected, as are empty PATH
// entries.
bool is_absolute(std::wstring_view folder) {
  if (folder.size() >= 2 && (folder[0] == L'\\' || folder[0] == L'/') && (folder[1] == L'\\' || folder[1] == L'/'))
    return true;
  return folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
}

// One backslash is added unless the folder is empty or already ends in a slash, so "C:\bin" and
// "C:\bin\" both give "C:\bin\x.exe" for "x.exe".
std::wstring join(std::wstring folder, std::wstring_view name) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  folder += name;
  return folder;
}

// A folder the system reports through a call that fills a buffer of MAX_PATH or more.
template <class Call>
std::optional<std::wstring> system_folder(Call call) {
  // These calls return the length without the terminator when the folder fits, and otherwise the
  // size needed including it. A reply at or above the buffer size therefore means retry at that
  // size. Example: 260 slots, reply 300, resize to 300, reply 299, kept.
  std::wstring folder(MAX_PATH, L'\0');
  UINT length = call(folder.data(), static_cast<UINT>(folder.size()));
  if (length >= folder.size()) {
    folder.resize(length);
    length = call(folder.data(), static_cast<UINT>(folder.size()));
  }
  // Zero is the system's failure. A second reply that is still too large means the folder changed
  // between calls, and it is given up on.
  if (length == 0 || length >= folder.size()) return std::nullopt;
  folder.resize(length);
  return folder;
}

std::vector<std::wstring> search_folders() {
  std::vector<std::wstring> folders;
  // With no buffer the call returns the size PATH needs, terminator included. It returns 0 when
  // PATH is unset, which leaves only the two system folders.
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size > 0) {
    std::wstring path(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"PATH", path.data(), size);
    // A reply not below the size means PATH grew between the two calls. It is then treated as
    // empty rather than read cut short.
    path.resize(length < size ? length : 0);
    std::wstring_view rest = path;
    for (;;) {
      const std::size_t semicolon = rest.find(L';');
      std::wstring_view folder = rest.substr(0, semicolon);
      while (!folder.empty() && folder.front() == L'"') folder.remove_prefix(1);
      while (!folder.empty() && folder.back() == L'"') folder.remove_suffix(1);
      // A relative entry would make the search depend on the working folder.
      if (is_absolute(folder)) folders.emplace_back(folder);
      if (semicolon == std::wstring_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  }
  // These are added after every PATH entry, so a PATH folder holding the name wins over them.
  if (auto system = system_folder(::GetSystemDirectoryW)) folders.push_back(std::move(*system));
  if (auto windows = system_folder(::GetWindowsDirectoryW)) folders.push_back(std::move(*windows));
  return folders;
}

}  // namespace

Result<std::wstring> find_program(std::string_view program) {
  auto name = exact_wide(program);
  // Empty names and names that are not valid UTF-8 get the same error.
  if (!name || name->empty()) return make_error(error_text(ERROR_INVALID_NAME));
  // Any slash or colon marks a path the caller chose. It is returned without checking that it
  // exists, and CreateProcessW reports it if it does not.
  if (name->find_first_of(L"\\/:") != std::wstring::npos) return std::move(*name);
  // Any dot counts as an extension: "tool.v2" is sought as it stands, while "tool" is sought as
  // "tool.exe".
  if (name->find(L'.') == std::wstring::npos) *name += L".exe";
  for (const std::wstring& folder : search_folders()) {
    std::wstring candidate = join(folder, *name);
    // The first folder, in search order, that holds a file of that name wins.
    if (is_file(candidate)) return candidate;
  }
  return make_error(error_text(ERROR_FILE_NOT_FOUND));
}

Result<ProcessLine> process_line(const ChildCommand& command) {
  auto application = find_program(command.program);
  if (!application) return application.error();
  const std::string application_text = to_utf8(*application);
  std::string line;
  // The test is made on the found path, so a name given as "x.bat" is started through cmd.exe, and
  // the batch path itself goes into the command line.
  if (is_batch_script(application_text)) {
    auto interpreter = system_folder(::GetSystemDirectoryW);
    if (!interpreter) return make_error(last_error_text());
    *application = join(std::move(*interpreter), L"cmd.exe");
    auto rest = batch_command_line(application_text, command.args);
    if (!rest) return rest.error();
    // The quoted interpreter path becomes argv[0] and the batch path moves into the /c text.
    // Example: "C:\Windows\system32\cmd.exe" /d /e:on /v:off /s /c ""C:\x.cmd" "a"".
    line = "\"" + to_utf8(*application) + "\" " + *rest;
  } else {
    auto whole = program_command_line(application_text, command.args);
    if (!whole) return whole.error();
    line = std::move(*whole);
  }
  auto wide_line = exact_wide(line);
  // The builders above refuse only NUL, quotes and the batch characters. This is where invalid
  // UTF-8 in an argument is refused.
  if (!wide_line) return make_error("an argument is not valid UTF-8 and cannot reach the child unchanged");
  return ProcessLine{std::move(*application), std::move(*wide_line)};
}

Result<OwnedHandle> start_child(const ChildCommand& command, const ChildStdio& stdio, DWORD extra_flags) {
  auto line = process_line(command);
  if (!line) return line.error();

  // Only the child's own standard handles are inherited, whatever else is inheritable.
  std::vector<HANDLE> inherited;
  // Each handle is listed once, because the three may be the same handle. Example: the null device
  // given as all three gives a one-entry list.
  for (HANDLE handle : {stdio.input, stdio.output, stdio.error})
    if (std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) inherited.push_back(handle);
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return make_error(last_error_text());
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    const std::string text = last_error_text();
    ::DeleteProcThreadAttributeList(attributes);
    return make_error(text);
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdio.input;
  startup.StartupInfo.hStdOutput = stdio.output;
  startup.StartupInfo.hStdError = stdio.error;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION started{};
  // Inheritance must be on (TRUE) for the handle list to apply, and the list then narrows it to
  // the handles above. The command line is passed as a writable buffer, since CreateProcessW may
  // write into it.
  const BOOL ok = ::CreateProcessW(line->application.c_str(), line->command_line.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | extra_flags, nullptr, nullptr,
                                   &startup.StartupInfo, &started);
  // The error is read before the list is deleted, because deleting it could change the last error.
  const DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  if (!ok) return make_error(error_text(error));
  ::CloseHandle(started.hThread);
  return OwnedHandle(started.hProcess);
}

Result<OwnedHandle> open_null_device() {
  // The handle is made inheritable so it can serve as a child's standard handle.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return make_error(last_error_text());
  return OwnedHandle(handle);
}

}  // namespace parlune::platform::win32
