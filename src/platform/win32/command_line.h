#pragma once
// Windows hands a child one command-line string, which the child splits into its
// arguments itself. These build that string from an argument vector so that every
// argument comes back unchanged: by the Microsoft C runtime's rules (the ones
// CommandLineToArgvW follows) for programs, and through cmd.exe for batch files.
// Pure text work on UTF-8; the caller turns the result into UTF-16.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace parlune::platform::win32 {

// One argument as the C runtime reads it back: left bare when it has no blank, tab,
// line break or quote and is not empty; otherwise in double quotes, with each quote
// escaped by a backslash and the backslashes before a quote or the closing quote doubled.
std::string quote_argument(std::string_view argument);

// The command line of `program` (the child's argv[0], in quotes, since the runtime
// reads the first word without escapes) followed by `args`. An error when the program
// name holds a quote, or anything holds a NUL, which no command line can carry.
Result<std::string> program_command_line(std::string_view program, const std::vector<std::string>& args);

// Whether Windows runs `path` through cmd.exe: its name ends in ".cmd" or ".bat", in
// any letter case.
bool is_batch_script(std::string_view path);

// What follows `cmd.exe` to run batch file `script` with `args`:
//   /d /e:on /v:off /s /c ""script" "arg" ..."
// No AutoRun commands, no delayed `!` expansion, and /s makes cmd.exe take off only the
// outer pair of quotes. Every argument is quoted, so & | < > ^ ( ) , ; = and blanks are
// plain text to cmd.exe and the script gets each as one argument; backslashes at its end
// are doubled so that the program the script hands its arguments on to reads them back
// unchanged. Refused, since cmd.exe would change them or leave the quoted text whatever
// the quoting: `%` (variables are expanded even inside quotes), a quote, carriage return
// and line feed (they end the command), and NUL.
Result<std::string> batch_command_line(std::string_view script, const std::vector<std::string>& args);

}  // namespace parlune::platform::win32
