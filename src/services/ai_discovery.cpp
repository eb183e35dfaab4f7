/*
 * Finds the AI command-line tool by name through separate Linux and Windows searches, each built
 * from injected environment lookups, file tests and program runs, so both can be driven without
 * the real system. On Linux, linux_find_ai_cli tests each absolute PATH folder, then a fixed list
 * of install folders under HOME and /usr/local/bin. On Windows, windows_find_ai_cli asks where.exe
 * three ways, then tries four extensions in every folder of the stored search path read through
 * PowerShell, then the known install folders. The unprefixed functions at each platform switch
 * bind the real environment, file tests and process runner, and the first hit in that order wins.
 */
#include "services/ai_discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "base/utf8.h"
#include "platform/program_search.h"

namespace parlune {

namespace {

// Adds a slash only when the folder lacks one, so "/usr/bin/" and "/usr/bin" both give
// "/usr/bin/tool", and an empty folder gives "/tool".
std::string posix_join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Applies windows_join once per component, so "C:\x" with {"a", "b"} gives "C:\x\a\b".
std::string windows_join_all(std::string folder, std::initializer_list<std::string_view> components) {
  for (std::string_view component : components) folder = windows_join(folder, component);
  return folder;
}

// An entry such as `" "` names no folder.
bool only_blanks_and_quotes(std::string_view piece) {
  // Every quote is removed, not only the outer ones, so a piece made of quotes and spaces in any
  // order counts as blank.
  std::string unquoted(piece);
  std::erase(unquoted, '"');
  return utf8::trim_white_space(unquoted).empty();
}

}  // namespace

// --- Linux ---

std::vector<std::string> linux_ai_cli_candidates(std::string_view tool, const EnvLookup& env) {
  const std::string dot_tool = "." + std::string(tool);
  std::vector<std::string> folders;
  // HOME must be set, non-empty and absolute, otherwise all home-relative folders are skipped and
  // the list holds only /usr/local/bin.
  if (const auto home = env("HOME"); home && !home->empty() && home->front() == '/') {
    for (const std::string& below :
         {std::string(".local/bin"), dot_tool + "/local", dot_tool + "/bin", std::string(".npm-global/bin"),
          std::string(".yarn/bin"), std::string(".local/share/pnpm"), std::string("bin")})
      folders.push_back(posix_join(*home, below));
  }
  // Added whether or not HOME is usable, so the candidate list is never empty.
  folders.emplace_back("/usr/local/bin");
  std::vector<std::string> paths;
  // The tool name goes onto each folder, for example "/home/u/.local/bin/tool".
  for (const std::string& folder : folders) paths.push_back(posix_join(folder, tool));
  return paths;
}

// An unset PATH gives no folders.
std::vector<std::string> linux_path_dirs(const EnvLookup& env) {
  std::vector<std::string> folders;
  const auto path = env("PATH");
  if (!path) return folders;
  std::string_view rest = *path;
  for (;;) {
    // Splits at every colon and the last piece runs to the end: "/a::b:/c" yields "/a" and "/c",
    // with the empty piece and the relative "b" dropped, and a trailing colon adds only an empty
    // piece that is dropped too.
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return folders;
}

std::optional<std::string> linux_find_ai_cli(std::string_view tool, const EnvLookup& env, const FileTest& is_file) {
  // PATH folders come before the install table, so a copy the user put on PATH wins; a folder on
  // both lists is simply tested twice.
  for (const std::string& folder : linux_path_dirs(env)) {
    std::string candidate = posix_join(folder, tool);
    if (is_file(candidate)) return candidate;
  }
  for (std::string& candidate : linux_ai_cli_candidates(tool, env))
    if (is_file(candidate)) return std::move(candidate);
  return std::nullopt;
}

bool executable_file(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link is judged by its target; folders are refused first because
  // access with X_OK succeeds on a searchable folder.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

#ifndef _WIN32

std::optional<std::string> find_ai_cli(std::string_view tool) {
  return linux_find_ai_cli(tool, platform::environment_variable, executable_file);
}

// Nothing is kept apart from PATH here, so the stored list is empty.
std::vector<std::string> registry_path_dirs() { return {}; }

std::vector<std::string> searched_path_dirs() { return linux_path_dirs(platform::environment_variable); }

std::vector<std::string> ai_cli_candidates(std::string_view tool) {
  return linux_ai_cli_candidates(tool, platform::environment_variable);
}

#endif

// --- Windows ---

std::vector<platform::ChildCommand> where_commands(std::string_view tool) {
  const std::string name(tool);
  std::vector<platform::ChildCommand> commands;
  // Order matters: windows_find_ai_cli takes the first query that succeeds, so a .cmd hit anywhere
  // wins over a .exe.
  for (const std::string& query : {name + ".cmd", name + ".exe", name})
    commands.push_back(platform::ChildCommand{"where.exe", {query}});
  return commands;
}

std::optional<std::string> first_where_line(std::string_view output) {
  // Output is decoded lossily before splitting at '\n'; lines that trim to nothing are skipped,
  // and output with only blank lines gives none.
  const std::string text = utf8::decode_lossy(output);
  std::string_view rest = text;
  for (;;) {
    const std::size_t feed = rest.find('\n');
    const std::string_view line = utf8::trim_white_space(rest.substr(0, feed));
    if (!line.empty()) return std::string(line);
    if (feed == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(feed + 1);
  }
}

platform::ChildCommand stored_search_path_command() {
  // The user's path comes first, so its folders are searched before the machine's; if one side is
  // empty the joined text just has an empty piece, which the parser drops.
  return platform::ChildCommand{"powershell",
                                {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                 "[Environment]::GetEnvironmentVariable('Path','User') + ';' + "
                                 "[Environment]::GetEnvironmentVariable('Path','Machine')"}};
}

std::vector<std::string> parse_stored_search_path(std::string_view output) {
  const std::string text = utf8::decode_lossy(output);
  std::vector<std::string> folders;
  std::string_view rest = text;
  for (;;) {
    const std::size_t semicolon = rest.find(';');
    // Trim, then strip quotes at both ends, then drop blank pieces: ' "C:\a b" ;;C:\c' gives "C:\a
    // b" and "C:\c".
    std::string_view piece = utf8::trim_white_space(rest.substr(0, semicolon));
    while (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
    if (!only_blanks_and_quotes(piece)) folders.emplace_back(piece);
    if (semicolon == std::string_view::npos) return folders;
    rest.remove_prefix(semicolon + 1);
  }
}

std::string windows_join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // No separator is added to an empty folder or one already ending in either slash, so "C:\x" with
  // "tool.cmd" gives "C:\x\tool.cmd".
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

std::vector<std::string> windows_registry_path_dirs(const ProgramRun& run) {
  const auto output = run(stored_search_path_command());
  // A failed start or non-zero exit gives no folders instead of an error, so the search moves on
  // to the install folders.
  if (!output || output->exit_code != 0) return {};
  return parse_stored_search_path(output->out);
}

std::vector<std::string> windows_ai_cli_candidates(std::string_view tool, const EnvLookup& env) {
  const auto appdata = env("APPDATA");
  const auto local = env("LOCALAPPDATA");
  const auto profile = env("USERPROFILE");
  const auto program_files = env("ProgramFiles");
  const std::string dot_tool = "." + std::string(tool);
  std::vector<std::string> folders;
  // Each root is used only when its variable is set; an unset one drops just its own folders.
  if (appdata) folders.push_back(windows_join_all(*appdata, {"npm"}));
  if (local) {
    folders.push_back(windows_join_all(*local, {"Programs", tool}));
    folders.push_back(windows_join_all(*local, {tool, "bin"}));
    folders.push_back(windows_join_all(*local, {"Yarn", "bin"}));
    folders.push_back(windows_join_all(*local, {"pnpm"}));
  }
  if (profile) {
    folders.push_back(windows_join_all(*profile, {".local", "bin"}));
    folders.push_back(windows_join_all(*profile, {dot_tool, "local"}));
    folders.push_back(windows_join_all(*profile, {dot_tool, "bin"}));
    folders.push_back(windows_join_all(*profile, {"bin"}));
    folders.push_back(windows_join_all(*profile, {"scoop", "shims"}));
    folders.push_back(windows_join_all(*profile, {"AppData", "Roaming", "npm"}));
  }
  if (program_files) folders.push_back(windows_join_all(*program_files, {"nodejs"}));
  std::vector<std::string> paths;
  // Every folder gets the extensions cmd, exe, ps1, bat in that order, so with all four variables
  // set, 12 folders give 48 paths.
  for (const std::string& folder : folders)
    for (const char* extension : {"cmd", "exe", "ps1", "bat"})
      paths.push_back(windows_join(folder, std::string(tool) + "." + extension));
  return paths;
}

#ifdef _WIN32

namespace {

// The search as the system runs it: `where.exe` and PowerShell started by the runner and
// waited for here, the process's own environment and real file tests.
WindowsSearch system_search() {
  // The runner is captured by shared pointer, so it stays alive for every command the returned
  // search runs.
  std::shared_ptr<platform::ProcessRunner> runner = platform::make_system_process_runner();
  return WindowsSearch{
      .run = [runner](const platform::ChildCommand& command) { return platform::run_to_end(*runner, command); },
      .env = platform::environment_variable,
      .is_file = platform::names_file,
  };
}

}  // namespace

std::optional<std::string> find_ai_cli(std::string_view tool) { return windows_find_ai_cli(tool, system_search()); }

std::vector<std::string> registry_path_dirs() { return windows_registry_path_dirs(system_search().run); }

// Each call builds a new runner and runs PowerShell again, since nothing is cached.
std::vector<std::string> searched_path_dirs() { return registry_path_dirs(); }

std::vector<std::string> ai_cli_candidates(std::string_view tool) {
  return windows_ai_cli_candidates(tool, platform::environment_variable);
}

#endif

std::optional<std::string> windows_find_ai_cli(std::string_view tool, const WindowsSearch& search) {
  for (const platform::ChildCommand& query : where_commands(tool)) {
    const auto output = search.run(query);
    // A query that could not run, exited non-zero or printed only blank lines falls through to the
    // next query.
    if (!output || output->exit_code != 0) continue;
    if (auto line = first_where_line(output->out)) return line;
  }
  for (const std::string& folder : windows_registry_path_dirs(search.run)) {
    // Within each stored folder bat is tried before ps1, the reverse of the install-folder order.
    for (const char* extension : {"cmd", "exe", "bat", "ps1"}) {
      std::string path = windows_join(folder, std::string(tool) + "." + extension);
      if (search.is_file(path)) return path;
    }
  }
  // The candidate list is a temporary, so a hit is moved out rather than copied.
  for (std::string& path : windows_ai_cli_candidates(tool, search.env))
    if (search.is_file(path)) return std::move(path);
  return std::nullopt;
}

}  // namespace parlune
