/*
 * Builds command-line text. append_quoted does the C runtime escaping, and quote_argument applies
 * it only where needed. program_command_line puts a quoted program name in front of the arguments.
 * batch_command_line wraps the script and its arguments in cmd.exe's /s /c quoting, after refusing
 * characters cmd.exe would alter.
 */
#include "platform/win32/command_line.h"

namespace parlune::platform::win32 {

namespace {

bool needs_quotes(std::string_view argument) {
  // An empty argument must be written as "" or it would vanish from the line. A vertical tab also
  // counts as a blank.
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// `argument` between quotes, each run of backslashes before a quote or the end doubled
// and each quote escaped, as the C runtime reads it back.
void append_quoted(std::string& line, std::string_view argument) {
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line.append(backslashes * 2 + 1, '\\');
    } else {
      line.append(backslashes, '\\');
    }
    backslashes = 0;
    line += c;
  }
  // Backslashes at the end sit just before the closing quote, so they are doubled as well.
  line.append(backslashes * 2, '\\');
  line += '"';
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    // Only the text is lowered, and only ASCII letters, so the suffix must be given in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::string quote_argument(std::string_view argument) {
  if (!needs_quotes(argument)) return std::string(argument);
  std::string quoted;
  append_quoted(quoted, argument);
  return quoted;
}

Result<std::string> program_command_line(std::string_view program, const std::vector<std::string>& args) {
  if (program.empty() || holds_nul(program) || program.find('"') != std::string_view::npos)
    return make_error("the program name \"" + std::string(program) + "\" cannot be put on a command line");
  // The program name is quoted but never escaped, which is why a quote inside it is refused above.
  std::string line = "\"" + std::string(program) + "\"";
  for (const std::string& arg : args) {
    if (holds_nul(arg)) return make_error("an argument holds a NUL character, which no command line can carry");
    line += ' ';
    line += quote_argument(arg);
  }
  return line;
}

bool is_batch_script(std::string_view path) {
  return ends_with_ignoring_case(path, ".cmd") || ends_with_ignoring_case(path, ".bat");
}

Result<std::string> batch_command_line(std::string_view script, const std::vector<std::string>& args) {
  // The explicit length of 5 makes the trailing NUL part of the set; built from the literal alone,
  // the view would stop before it.
  constexpr std::string_view kUnsafe{"%\"\r\n\0", 5};
  if (script.find_first_of(kUnsafe) != std::string_view::npos)
    return make_error("the batch file path \"" + std::string(script) + "\" holds a character cmd.exe would change");
  std::string line = "/d /e:on /v:off /s /c \"\"" + std::string(script) + "\"";
  for (const std::string& arg : args) {
    if (arg.find_first_of(kUnsafe) != std::string::npos)
      return make_error("a batch file cannot be given an argument with %, a quote or a line break unchanged");
    line += ' ';
    append_quoted(line, arg);
  }
  // This closes the outer pair of quotes that /s tells cmd.exe to strip.
  line += '"';
  return line;
}

}  // namespace parlune::platform::win32
