// Paths for pages: the user's folders by number, and text operations on POSIX paths.
// Nothing here touches the file system except the working folder for resolve.

#include <array>
#include <filesystem>

#include "framework/commands/command_kit.h"
#include "platform/folders.h"
#include "platform/paths.h"

namespace parlune::fw::commands {

namespace {

namespace fs = std::filesystem;
using platform::UserFolder;

// The folder numbers a page sends; the page API reference lists them.
enum class Folder : std::uint32_t {
  // Numbers start at 1 and follow the order of the members, so 0 is refused and adding a member
  // anywhere but the end shifts every later number pages send.
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  template_,
};
// The upper bound of the check in resolve_directory; it must name the last member, or valid higher
// numbers are refused.
constexpr std::uint32_t kLastFolder = static_cast<std::uint32_t>(Folder::template_);

constexpr std::string_view kUnknownFolder = "unknown folder number";

Result<fs::path> user(UserFolder kind) { return platform::user_folder(kind); }

// Appends the app's identifier to the user folder and, when given, one folder below it; app_log,
// for example, is the data folder, then the identifier, then "logs".
Result<fs::path> in_app(const App& app, UserFolder kind, const char* below = nullptr) {
  auto root = user(kind);
  if (!root) return root;
  fs::path folder = *root / app.config().identifier;
  if (below) folder /= below;
  return folder;
}

Result<fs::path> folder_path(const App& app, Folder folder) {
  switch (folder) {
    case Folder::audio: return user(UserFolder::audio);
    case Folder::cache: return user(UserFolder::cache);
    case Folder::config: return user(UserFolder::config);
    case Folder::data: return user(UserFolder::data);
    case Folder::local_data: return user(UserFolder::local_data);
    case Folder::document: return user(UserFolder::document);
    case Folder::download: return user(UserFolder::download);
    case Folder::picture: return user(UserFolder::picture);
    case Folder::public_share: return user(UserFolder::public_share);
    case Folder::video: return user(UserFolder::video);
    case Folder::temp: return user(UserFolder::temp);
    case Folder::desktop: return user(UserFolder::desktop);
    case Folder::font: return user(UserFolder::font);
    case Folder::home: return user(UserFolder::home);
    case Folder::runtime: return user(UserFolder::runtime);
    case Folder::template_: return user(UserFolder::template_);
    case Folder::app_config: return in_app(app, UserFolder::config);
    case Folder::app_data: return in_app(app, UserFolder::data);
    case Folder::app_local_data: return in_app(app, UserFolder::local_data);
    case Folder::app_cache: return in_app(app, UserFolder::cache);
    case Folder::app_log: return in_app(app, UserFolder::data, "logs");
    // Both numbers give the folder holding the running executable.
    case Folder::resource:
    case Folder::executable: {
      auto exe = platform::current_exe();
      if (!exe) return exe.error();
      return exe->parent_path();
    }
  }
  // Reached only for a number outside the enum, which the range check in path_command already
  // stops.
  return make_error(std::string(kUnknownFolder));
}

// Lexically normal, without a trailing separator (except the root), "." for nothing.
std::string normal(const fs::path& path) {
  // Dots and double dots collapse, so "a/./b/../c/" becomes "a/c/" before the loop trims it to
  // "a/c"; the size check keeps a lone "/".
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

// The path without its trailing separators, as the last part is read.
fs::path trimmed(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // Without the trimming, "a/b/" would have an empty last part instead of "b".
  return fs::path(text);
}

}  // namespace

bool path_command(const Call& c) {
  const auto& n = c.name;
  auto args = c.args();
  if (n == "resolve_directory") {
    auto number = args.count("directory");
    if (failed(c, number)) return true;
    auto below = args.optional_text("path");
    if (failed(c, below)) return true;
    // Checked before the cast so the switch only ever sees a listed member.
    if (*number == 0 || *number > kLastFolder) return c.reject(std::string(kUnknownFolder)), true;
    auto folder = folder_path(c.app, static_cast<Folder>(*number));
    if (failed(c, folder)) return true;
    // With std::filesystem's operator/, an absolute `path` replaces the folder rather than going
    // below it.
    c.resolve(normal(below->has_value() ? *folder / **below : *folder));
  } else if (n == "join" || n == "resolve") {
    auto parts = args.texts("paths");
    if (failed(c, parts)) return true;
    fs::path joined;
    if (n == "resolve") {
      std::error_code ec;
      // If the working folder can't be read, the error code leaves `joined` empty and the parts
      // are joined from nothing; an absolute part replaces everything joined before it.
      joined = fs::current_path(ec);
    }
    for (const auto& part : *parts) joined /= part;
    c.resolve(normal(joined));
  } else if (n == "normalize") {
    auto path = args.text("path");
    if (failed(c, path)) return true;
    c.resolve(normal(*path));
  } else if (n == "basename") {
    auto path = args.text("path");
    if (failed(c, path)) return true;
    auto ext = args.optional_text("ext");
    if (failed(c, ext)) return true;
    std::string name = trimmed(*path).filename().string();
    // The suffix is cut only when something is left: "file.txt" with ".txt" gives "file", but
    // ".txt" stays ".txt".
    if (ext->has_value() && name.ends_with(**ext) && name.size() > (*ext)->size())
      name.resize(name.size() - (*ext)->size());
    c.resolve(name);
  } else if (n == "dirname") {
    auto path = args.text("path");
    if (failed(c, path)) return true;
    const fs::path parent = trimmed(*path).parent_path();
    // "a" has an empty parent and gives "."; "/a" gives "/".
    c.resolve(parent.empty() ? std::string(".") : parent.string());
  } else if (n == "extname") {
    auto path = args.text("path");
    if (failed(c, path)) return true;
    std::string ext = trimmed(*path).extension().string();
    // The dot is dropped: "b.tar.gz" gives "gz", while ".bashrc" has no extension under
    // std::filesystem and gives "".
    c.resolve(ext.empty() ? ext : ext.substr(1));
  } else if (n == "is_absolute") {
    auto path = args.text("path");
    if (failed(c, path)) return true;
    // Judged by the host's path rules, with no normalising first.
    c.resolve(fs::path(*path).is_absolute());
  } else {
    // False means the name is not one of these commands; true means the call was handled,
    // including a rejection.
    return false;
  }
  return true;
}

}  // namespace parlune::fw::commands
