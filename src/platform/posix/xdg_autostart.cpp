/*
 * Turns start at log-on on and off by writing, reading or deleting an XDG desktop entry in the
 * user's config home. Every operation first works out the entry path from the identifier, then
 * reads it and judges its switches (is_enabled), writes it whole (enable), or unlinks it
 * (disable). GLib file errors are mapped back to system error numbers, so every failure carries
 * the system's text. make_system_autostart fills in the executable and a display name before
 * building the object.
 */
#include "platform/posix/xdg_autostart.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <glib.h>

#include "base/os_error.h"
#include "platform/paths.h"
#include "platform/posix/desktop_entry.h"
#include "platform/posix/unique_fd.h"

namespace parlune::platform {
namespace posix {
namespace {

namespace fs = std::filesystem;

// Reported by disable when the entry file does not exist.
constexpr const char* kNoEntryText = "there is no autostart entry to remove";

bool valid_utf8(const std::string& text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// GLib's file errors are the system's error numbers by another name; the texts stay the
// system's own.
int error_number(const GError* error) {
  // Errors outside the file domain carry no system number, so they become a generic I/O error.
  if (error->domain != G_FILE_ERROR) return EIO;
  switch (static_cast<GFileError>(error->code)) {
    case G_FILE_ERROR_EXIST: return EEXIST;
    case G_FILE_ERROR_ISDIR: return EISDIR;
    case G_FILE_ERROR_ACCES: return EACCES;
    case G_FILE_ERROR_NAMETOOLONG: return ENAMETOOLONG;
    case G_FILE_ERROR_NOENT: return ENOENT;
    case G_FILE_ERROR_NOTDIR: return ENOTDIR;
    case G_FILE_ERROR_NXIO: return ENXIO;
    case G_FILE_ERROR_NODEV: return ENODEV;
    case G_FILE_ERROR_ROFS: return EROFS;
    case G_FILE_ERROR_TXTBSY: return ETXTBSY;
    case G_FILE_ERROR_FAULT: return EFAULT;
    case G_FILE_ERROR_LOOP: return ELOOP;
    case G_FILE_ERROR_NOSPC: return ENOSPC;
    case G_FILE_ERROR_NOMEM: return ENOMEM;
    case G_FILE_ERROR_MFILE: return EMFILE;
    case G_FILE_ERROR_NFILE: return ENFILE;
    case G_FILE_ERROR_BADF: return EBADF;
    case G_FILE_ERROR_INVAL: return EINVAL;
    case G_FILE_ERROR_PIPE: return EPIPE;
    case G_FILE_ERROR_AGAIN: return EAGAIN;
    case G_FILE_ERROR_INTR: return EINTR;
    case G_FILE_ERROR_IO: return EIO;
    case G_FILE_ERROR_PERM: return EPERM;
    case G_FILE_ERROR_NOSYS: return ENOSYS;
    case G_FILE_ERROR_FAILED: return EIO;
  }
  // Reached for codes outside the enumeration.
  return EIO;
}

// Replaces the file in one step, so a reader sees the old entry or the new one, whole.
Status replace_file(const fs::path& path, const std::string& content) {
  g_autoptr(GError) error = nullptr;
  // With the consistent flag, GLib writes a temporary file and renames it over the target; the
  // entry gets mode 0644.
  if (!g_file_set_contents_full(path.c_str(), content.data(), static_cast<gssize>(content.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error))
    return make_error(os_error_text(error_number(error)));
  return {};
}

}  // namespace

XdgAutostart::XdgAutostart(std::string identifier, std::string app_name, fs::path executable,
                           std::vector<std::string> arguments)
    : identifier_(std::move(identifier)),
      app_name_(std::move(app_name)),
      executable_(std::move(executable)),
      arguments_(std::move(arguments)) {}

Result<fs::path> XdgAutostart::entry_path() const {
  // Keeps the file inside the autostart folder: "a/b" has a slash, and "..x" or ".x" start with a
  // dot, so each is rejected.
  if (identifier_.empty() || identifier_.front() == '.' || identifier_.find('/') != std::string::npos) {
    return make_error("invalid autostart identifier: \"" + identifier_ + "\"");
  }
  // Looked up at each call, so a changed setting is picked up.
  auto config = roaming_app_data_dir();
  if (!config) return config.error();
  return *config / "autostart" / (identifier_ + ".desktop");
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return path.error();
  UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    // A missing entry means off, not an error.
    if (errno == ENOENT) return false;
    return make_error(os_error_text(errno));
  }
  std::string content;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    // An interrupted read is retried, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(os_error_text(errno));
    if (n == 0) break;
    content.append(chunk, static_cast<size_t>(n));
  }
  // The whole text is read before the entry's switches are judged.
  return entry_switched_on(content);
}

Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return path.error();
  // Empty when make_system_autostart could not find the running program.
  if (executable_.empty()) return make_error("the program's own path is unknown");
  // The entry format is UTF-8 text; other bytes would make an entry nobody can start.
  bool representable = valid_utf8(executable_.string()) && valid_utf8(app_name_);
  // Every argument must pass; one bad argument makes the entry unrepresentable.
  for (const std::string& argument : arguments_) representable = representable && valid_utf8(argument);
  if (!representable)
    return make_error("the program's path or arguments are not UTF-8 text and cannot go into an autostart entry");

  std::error_code error;
  // Creates the autostart folder and its parents; an existing folder is not an error.
  fs::create_directories(path->parent_path(), error);
  if (error) return make_error(os_error_text(error.value()));
  return replace_file(*path, autostart_entry(app_name_, exec_value(executable_.string(), arguments_)));
}

Status XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return path.error();
  if (::unlink(path->c_str()) == 0) return {};
  // Removing an entry that is not there is reported with its own text.
  if (errno == ENOENT) return make_error(kNoEntryText);
  return make_error(os_error_text(errno));
}

}  // namespace posix

std::shared_ptr<Autostart> make_system_autostart(std::string identifier, std::vector<std::string> args,
                                                 std::string app_name) {
  auto executable = current_exe();
  // A failed lookup leaves the path empty, which enable later refuses.
  std::filesystem::path program = executable ? *executable : std::filesystem::path();
  if (app_name.empty()) app_name = program.filename().string();
  // Name fallbacks: "/usr/bin/tool" gives "tool"; an empty path gives the identifier.
  if (app_name.empty()) app_name = identifier;
  return std::make_shared<posix::XdgAutostart>(std::move(identifier), std::move(app_name), std::move(program),
                                               std::move(args));
}

}  // namespace parlune::platform
