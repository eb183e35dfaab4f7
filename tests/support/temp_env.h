#pragma once
// A private temporary tree, files read and written whole, and environment changes that
// are undone.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace parlune::test {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // A folder under the root, made with `mode` (0700 by default).
  std::filesystem::path dir(const std::string& name, mode_t mode = 0700) const;

 private:
  std::filesystem::path root_;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Writes `content` as the whole file.
void write_file(const std::filesystem::path& path, const std::string& content);

// Sets (or, with nullopt, removes) environment variables until it goes out of scope.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace parlune::test
