/*
 * Resolves the user's folders on a POSIX desktop. Base folders come from the XDG_* variables when
 * they hold absolute paths, else from fixed names under home. Named user folders come from
 * user-dirs.dirs in the config folder, else from a conventional name under home. Home itself is
 * $HOME when absolute, else the root folder, with no account lookup here. Only the runtime folder
 * can fail, since it has no fallback.
 */
#include "platform/folders.h"

#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;

// Relative values are ignored, as the base-directory rules ask.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

fs::path home() {
  if (auto h = absolute_env("HOME")) return *h;
  return "/";
}

// For example, with XDG_CACHE_HOME unset and HOME=/home/u, base("XDG_CACHE_HOME", ".cache") gives
// /home/u/.cache.
fs::path base(const char* variable, const char* fallback) {
  if (auto v = absolute_env(variable)) return *v;
  return home() / fallback;
}

// A user folder from user-dirs.dirs ("XDG_DESKTOP_DIR=\"$HOME/Desktop\""), else the
// conventional name under home.
fs::path user_dir(std::string_view key, const char* fallback) {
  // A missing or unreadable file makes the first getline fail, so the conventional name is used.
  std::ifstream file(base("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
  std::string line;
  const std::string prefix = "XDG_" + std::string(key) + "_DIR=\"";
  while (std::getline(file, line)) {
    // The value must be closed by a quote that ends the line; for XDG_DESKTOP_DIR="$HOME/Desktop"
    // the next line takes $HOME/Desktop.
    if (!line.starts_with(prefix) || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // Only values relative to $HOME and absolute values are taken; any other form is skipped and
    // later lines are still searched.
    if (value.starts_with("$HOME/")) return home() / value.substr(6);
    if (value == "$HOME") return home();
    if (value.starts_with('/')) return fs::path(value);
  }
  return home() / fallback;
}

}  // namespace

Result<fs::path> user_folder(UserFolder kind) {
  switch (kind) {
    case UserFolder::home: return home();
    case UserFolder::config: return base("XDG_CONFIG_HOME", ".config");
    case UserFolder::data:
    case UserFolder::local_data: return base("XDG_DATA_HOME", ".local/share");
    case UserFolder::cache: return base("XDG_CACHE_HOME", ".cache");
    case UserFolder::runtime:
      if (auto v = absolute_env("XDG_RUNTIME_DIR")) return *v;
      return make_error("the system has no runtime folder for this user");
    case UserFolder::temp: return temp_dir();
    case UserFolder::font: return base("XDG_DATA_HOME", ".local/share") / "fonts";
    case UserFolder::desktop: return user_dir("DESKTOP", "Desktop");
    case UserFolder::document: return user_dir("DOCUMENTS", "Documents");
    case UserFolder::download: return user_dir("DOWNLOAD", "Downloads");
    case UserFolder::picture: return user_dir("PICTURES", "Pictures");
    case UserFolder::audio: return user_dir("MUSIC", "Music");
    case UserFolder::video: return user_dir("VIDEOS", "Videos");
    case UserFolder::public_share: return user_dir("PUBLICSHARE", "Public");
    case UserFolder::template_: return user_dir("TEMPLATES", "Templates");
  }
  return make_error("unknown folder");
}

}  // namespace parlune::platform
