#pragma once
// The files a page may read: only those the user dropped on a window during this run.

#include <string>
#include <string_view>
#include <vector>

namespace parlune {

// How the system spells paths. On Windows a backslash separates folders as a slash
// does; elsewhere it is an ordinary character of a name, and a path is its bytes.
enum class PathStyle { posix, windows };
#ifdef _WIN32
inline constexpr PathStyle kHostPathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kHostPathStyle = PathStyle::posix;
#endif

// The dropped paths as texts for the page, in order: valid UTF-8 (anything else
// becomes U+FFFD); in the Windows style every backslash written as a forward slash.
std::vector<std::string> normalize_dropped_paths(const std::vector<std::string>& paths,
                                                 PathStyle style = kHostPathStyle);

// What a drop admits, one key per path. In the Windows style these are the texts the
// page gets. In the POSIX style they are the paths' own bytes: a path that is not
// valid UTF-8 reaches the page with U+FFFD in it, a text that may name another file.
std::vector<std::string> admission_keys(const std::vector<std::string>& paths, PathStyle style = kHostPathStyle);

// Admits the texts (keys) for reading. A set that already holds more than 200 entries is
// emptied first.
void allow_dropped_paths(const std::vector<std::string>& texts);

// The key a path, as a page asks for it, is admitted under.
std::string allowed_path_key(std::string path, PathStyle style = kHostPathStyle);

// Whether `key` was admitted, byte for byte.
bool is_allowed_path(std::string_view key);

}  // namespace parlune
