#pragma once
// Self-update: the version document, the download and its checks, replacing the
// running program and restarting it (the restarted program's greeting is the shell's).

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

// The version check: curl's standard output as text, or the error text of the command.
void fetch_text(platform::ProcessRunner& runner, const std::string& address,
                std::function<void(Result<std::string>)> done);
platform::ChildCommand version_check_command(const std::string& address);
platform::ChildCommand curl_download_command(const std::string& path_text, const std::string& address);
// The downloader tried when curl fails.
platform::ChildCommand fallback_download_command(const std::string& path_text, const std::string& address);

// --- The version document ---------------------------------------------------------

struct UpdateTarget {
  std::string address;
  std::string digest;  // lower case, 64 bytes; not yet known to be hexadecimal
};

// Reads the version document and tests the address against `release_prefix` and the
// digest's length; the first failure's text otherwise.
Result<UpdateTarget> read_version_document(std::string_view text, std::string_view release_prefix);

// --- The update run ----------------------------------------------------------------

struct UpdateSettings {
  std::string service_origin;
  std::shared_ptr<platform::ProcessRunner> processes;
  // The folder the update file is downloaded to; only the user may write to it.
  std::function<Result<std::filesystem::path>()> update_dir;
  // Replaces the program with the verified file at the path and ends it; called on a
  // worker thread.
  std::function<CommandResult(const std::filesystem::path&)> replace_and_restart;
};

// Checks, downloads and verifies the update, then hands it to `replace_and_restart`.
// Returns at once; `done` is called exactly once.
void run_update(UpdateSettings settings, Completion done);

// The SHA-256 digest of the file as 64 lower-case hexadecimal digits, read in pieces;
// or the read error's display text.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

// The folder `temp_dir`/parlune-update-<uid>: made with mode 0700 when missing; an
// existing one must be a folder of the user's own, not a link, that nobody else may
// write to.
Result<std::filesystem::path> private_update_dir(const std::filesystem::path& temp_dir);

// --- Replacing the program ---------------------------------------------------------

// Starts the restart script for `exe` and `update` through `runner` and asks the
// application to end with 0; the error text when the script cannot be started.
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
// The sh script of the same steps as the PowerShell one.
std::string restart_sh_script(std::string_view exe_text, std::string_view update_text);

}  // namespace parlune
