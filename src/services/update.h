#pragma once
// Self-update: the version document, the download and its checks, replacing the
// running program and restarting it (the restarted program's greeting is the shell's).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "framework/app.h"
#include "framework/command_result.h"
#include "platform/process_runner.h"

namespace parlune {

// --- The child processes ---------------------------------------------------------

// How a download child is bounded: the body goes to `path_text`, at most `max_bytes`
// of it (a larger one ends the child), within `seconds`.
struct FetchBounds {
  std::string path_text;
  std::uint64_t max_bytes = 0;
  int seconds = 0;
};

// One curl run. The address reaches curl as one literal (no globbing) and curl follows
// no redirect: it prints the status and the address a redirect names, and the run
// follows only those on the service's origin. `curl` is the program's path; prlimit
// caps the size of what it writes, also when the server sends no length.
platform::ChildCommand curl_command(const std::string& curl, const std::string& address, const FetchBounds& bounds);
// The downloader tried when curl fails: wget, like the Windows fallback one try, and
// following no redirect.
platform::ChildCommand fallback_download_command(const std::string& wget, const std::string& address,
                                                 const FetchBounds& bounds);

// Where the search for programs (the absolute folders of PATH) finds an executable
// `name`; the error text a start would give otherwise.
Result<std::string> program_on_path(std::string_view name);

// --- The version document ---------------------------------------------------------

// The largest version document read; a larger one is refused unread.
inline constexpr std::uint64_t kLargestVersionDocument = 256 * 1024;

struct UpdateTarget {
  std::string address;
  std::string digest;  // lower case, 64 bytes; not yet known to be hexadecimal
};

// Reads the version document and tests the address against `release_prefix` and the
// digest's length; the first failure's text otherwise.
Result<UpdateTarget> read_version_document(std::string_view text, std::string_view release_prefix);

// --- The update run ----------------------------------------------------------------

// The whole download, whichever tools run it, and the largest update file taken.
inline constexpr std::chrono::seconds kDownloadLimit{120};
inline constexpr std::uint64_t kLargestUpdate = 512ull * 1024 * 1024;

struct UpdateSettings {
  std::string service_origin;
  std::shared_ptr<platform::ProcessRunner> processes;
  // The folder the run downloads into, made afresh for it; only the user may write to it.
  std::function<Result<std::filesystem::path>()> update_dir;
  // Replaces the program with the verified file at the path and ends it; called on a
  // worker thread.
  std::function<CommandResult(const std::filesystem::path&)> replace_and_restart;
  // Held by the run under way: one update at a time. Kept once the program has been
  // handed to the restart script, since it is ending.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::chrono::milliseconds download_limit = kDownloadLimit;
  std::uint64_t largest_update = kLargestUpdate;
};

// Checks, downloads and verifies the update, then hands it to `replace_and_restart`.
// Returns at once; `done` is called exactly once. A run that does not end the program
// leaves nothing of its folder behind.
void run_update(UpdateSettings settings, Completion done);

// The SHA-256 digest of the file as 64 lower-case hexadecimal digits, read in pieces;
// or the read error's display text.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

// A new folder `temp_dir`/parlune-update-XXXXXX of an unpredictable name, mode 0700: no
// one else can have made it or put anything in it.
Result<std::filesystem::path> fresh_update_dir(const std::filesystem::path& temp_dir);

// --- Replacing the program ---------------------------------------------------------

// Whether the restart script can replace `exe`: its folder and the program writable by
// this user. The error text otherwise.
Status can_replace(const std::filesystem::path& exe);

// Starts the restart script for `exe` and `update` through `runner` and asks the
// application to end with 0; the error text when the program cannot be replaced or the
// script cannot be started, and the program keeps running.
CommandResult replace_and_restart(const fw::App& app, platform::ProcessRunner& runner,
                                  const Result<std::filesystem::path>& exe, const std::filesystem::path& update);

// Every character that PowerShell reads as a single quote doubled (' and U+2018..U+201B).
std::string quote_for_powershell(std::string_view text);
// The PowerShell download used on Windows when curl fails.
std::string fallback_download_script(std::string_view address_text, std::string_view path_text);
// The PowerShell replace-and-restart script used on Windows.
std::string update_restart_script(std::string_view exe_text, std::string_view update_text);

// `text` as one single-quoted sh word.
std::string quote_for_sh(std::string_view text);
// The sh script of the same steps as the PowerShell one. It replaces the program only
// once the process `old_pid` has ended, as the Windows renames wait for it.
std::string restart_sh_script(std::string_view exe_text, std::string_view update_text, long old_pid);

}  // namespace parlune
