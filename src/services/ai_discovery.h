#pragma once
// Finding the AI command-line tool by its name, where users install it.
//
// On Windows the search asks `where.exe`, then the user's and the machine's stored
// search path (read through PowerShell), then the known install folders. Those tables
// and parsing rules are kept here as pure functions over injected inputs. On Linux the
// search is in-process: the folders of PATH, then a table of the folders the tool's
// installers use. No shell and no `which` take part.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_runner.h"

namespace parlune {

// An environment variable's value; none when it is not set or not valid Unicode.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
// Whether `path` names a file (links followed) that the search may answer.
using FileTest = std::function<bool(const std::string& path)>;

// --- this platform's search, as the commands use it ---

// The first hit, or none. Blocks the caller: on file tests on Linux, and on Windows also
// on `where.exe` and PowerShell, which the process runner runs (so never call it from
// the runner's own thread).
std::optional<std::string> find_ai_cli(std::string_view tool);
// The stored search path's folders (Windows); Linux keeps none apart from PATH.
std::vector<std::string> registry_path_dirs();
// The search-path folders the not-found text counts: the stored search path on Windows,
// the absolute folders of PATH on Linux, where nothing is stored apart from it.
std::vector<std::string> searched_path_dirs();
// The file paths of the known install folders that the search tests, in order.
std::vector<std::string> ai_cli_candidates(std::string_view tool);

// --- Linux search over injected inputs ---

std::vector<std::string> linux_ai_cli_candidates(std::string_view tool, const EnvLookup& env);
// The absolute folders of PATH, in order.
std::vector<std::string> linux_path_dirs(const EnvLookup& env);
// The absolute folders of PATH in order (empty and relative entries would make the
// result depend on the working folder), then the known install folders.
std::optional<std::string> linux_find_ai_cli(std::string_view tool, const EnvLookup& env, const FileTest& is_file);
// A file we may execute: not a folder, links followed.
bool executable_file(const std::string& path);

// --- Windows search over injected inputs ---

// Runs a program to its end with no time limit: its exit code and output, or none when
// it could not be started or read.
using ProgramRun = std::function<std::optional<platform::ChildOutput>(const platform::ChildCommand&)>;

struct WindowsSearch {
  ProgramRun run;
  EnvLookup env;
  FileTest is_file;  // exists and is not a folder
};

// The three `where.exe` queries for a tool, in order.
std::vector<platform::ChildCommand> where_commands(std::string_view tool);
// The first line of `where.exe` output that is not blank, trimmed.
std::optional<std::string> first_where_line(std::string_view output);
// The PowerShell run that prints the user's and the machine's stored search paths.
platform::ChildCommand stored_search_path_command();
// The folders of that output: split at every ';', trimmed, outer quotes taken off,
// empty pieces dropped; repeats kept, nothing expanded.
std::vector<std::string> parse_stored_search_path(std::string_view output);
// `folder` and `name` with one backslash between them.
std::string windows_join(std::string_view folder, std::string_view name);

std::vector<std::string> windows_registry_path_dirs(const ProgramRun& run);
std::vector<std::string> windows_ai_cli_candidates(std::string_view tool, const EnvLookup& env);
std::optional<std::string> windows_find_ai_cli(std::string_view tool, const WindowsSearch& search);

}  // namespace parlune
