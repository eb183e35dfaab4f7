#pragma once
// The files a page may read: only those the user dropped on a window during this run.

#include <string>
#include <string_view>
#include <vector>

namespace parlune {

// The dropped paths as texts, in order: valid UTF-8 (anything else becomes U+FFFD),
// every backslash written as a forward slash.
std::vector<std::string> normalize_dropped_paths(const std::vector<std::string>& paths);

// Admits the texts for reading. A set that already holds more than 200 entries is
// emptied first.
void allow_dropped_paths(const std::vector<std::string>& texts);

// Whether `key` was admitted, byte for byte.
bool is_allowed_path(std::string_view key);

}  // namespace parlune
