/*
 * Keeps one process-wide set of path keys that dropped files admit, guarded by a mutex, and tests
 * later read requests against it byte for byte. A drop's paths go through admission_keys into
 * allow_dropped_paths, and a request's path goes through allowed_path_key into is_allowed_path, so
 * in the Windows style both sides turn backslashes into slashes the same way.
 */
#include "services/dropped_files.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "base/utf8.h"

namespace parlune {

namespace {

constexpr std::size_t kMostAllowedBeforeReset = 200;

struct AllowedPaths {
  std::mutex mutex;
  std::set<std::string, std::less<>> paths;
};

AllowedPaths& allowed_paths() {
  static AllowedPaths set;
  return set;
}

}  // namespace

std::vector<std::string> normalize_dropped_paths(const std::vector<std::string>& paths, PathStyle style) {
  std::vector<std::string> texts;
  texts.reserve(paths.size());
  for (const auto& path : paths) texts.push_back(allowed_path_key(utf8::decode_lossy(path), style));
  return texts;
}

std::vector<std::string> admission_keys(const std::vector<std::string>& paths, PathStyle style) {
  return style == PathStyle::windows ? normalize_dropped_paths(paths, style) : paths;
}

void allow_dropped_paths(const std::vector<std::string>& texts) {
  auto& allowed = allowed_paths();
  std::lock_guard lock(allowed.mutex);
  // Once the set holds more than 200 keys it is emptied before this drop's keys go in, so earlier
  // drops stop being readable.
  if (allowed.paths.size() > kMostAllowedBeforeReset) allowed.paths.clear();
  allowed.paths.insert(texts.begin(), texts.end());
}

std::string allowed_path_key(std::string path, PathStyle style) {
  // Only backslashes change; case is kept, so "C:\A" and "c:/a" are different keys.
  if (style == PathStyle::windows) std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool is_allowed_path(std::string_view key) {
  auto& allowed = allowed_paths();
  std::lock_guard lock(allowed.mutex);
  return allowed.paths.contains(key);
}

}  // namespace parlune
