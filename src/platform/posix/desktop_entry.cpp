/*
 * Writes and reads freedesktop autostart entries using GLib's key-file parser. exec_value quotes
 * the program and each argument by the Exec key's rules, and autostart_entry puts that line into a
 * Desktop Entry group with the type, name and enabled flag. entry_switched_on decides whether an
 * existing entry's text leaves it active.
 */
#include "platform/posix/desktop_entry.h"

#include <glib.h>

#include <optional>

namespace parlune::platform::posix {
namespace {

constexpr const char* kGroup = "Desktop Entry";
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// Quotes only an empty argument or one containing a reserved character, and escapes quote,
// backtick, dollar and backslash inside the quotes. A percent sign is always doubled: `a b`
// becomes `"a b"` and `50%` becomes `50%%`.
std::string quote_argument(std::string_view argument) {
  std::string out;
  bool needs_quotes = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  if (needs_quotes) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";
      continue;
    }
    if (needs_quotes && kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  if (needs_quotes) out += '"';
  return out;
}

// The raw value of a key of the main group, blanks around it dropped; none when absent.
std::optional<std::string> raw_value(GKeyFile* file, const char* key) {
  // get_value returns the stored text without key-file unescaping; g_strstrip trims it in place.
  g_autofree gchar* value = g_key_file_get_value(file, kGroup, key, nullptr);
  if (value == nullptr) return std::nullopt;
  return std::string(g_strstrip(value));
}

}  // namespace

std::string exec_value(std::string_view program, const std::vector<std::string>& arguments) {
  std::string line = quote_argument(program);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += quote_argument(argument);
  }
  return line;
}

std::string autostart_entry(const std::string& name, const std::string& exec) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_string(file, kGroup, "Type", "Application");
  g_key_file_set_string(file, kGroup, "Name", name.c_str());
  // set_string adds the key file's own escaping on top of the Exec quoting, so a backslash from
  // quote_argument is written doubled.
  g_key_file_set_string(file, kGroup, "Exec", exec.c_str());
  g_key_file_set_boolean(file, kGroup, "Terminal", FALSE);
  g_key_file_set_boolean(file, kGroup, "X-GNOME-Autostart-enabled", TRUE);
  gsize size = 0;
  g_autofree gchar* data = g_key_file_to_data(file, &size, nullptr);
  return std::string(data, size);
}

bool entry_switched_on(std::string_view content) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  // Text that does not parse as a key file counts as switched off.
  if (!g_key_file_load_from_data(file, content.data(), content.size(), G_KEY_FILE_NONE, nullptr)) return false;
  // Compared as written, as the desktop's session starter does.
  const bool hidden = raw_value(file, "Hidden") == "true";
  // An absent key yields nullopt, which differs from "false", so the entry counts as enabled
  // unless the key is written as exactly false.
  const bool enabled = raw_value(file, "X-GNOME-Autostart-enabled") != "false";
  return !hidden && enabled;
}

}  // namespace parlune::platform::posix
