/*
 * Makes a private temporary folder tree that is removed with all its contents on destruction,
 * reads and writes whole files in binary, and sets or unsets environment variables for a scope,
 * restoring their earlier values when the scope ends.
 */
#include "support/temp_env.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace parlune::test {

namespace fs = std::filesystem;

TempTree::TempTree() {
  std::string pattern = (fs::temp_directory_path() / "parlune-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder; on failure the constructor
  // throws, so no TempTree exists without a root.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code ignored;
  // The error_code overload keeps removal failures from throwing out of the destructor.
  fs::remove_all(root_, ignored);
}

fs::path TempTree::dir(const std::string& name, mode_t mode) const {
  fs::path path = root_ / name;
  fs::create_directories(path);
  ::chmod(path.c_str(), mode);
  return path;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
  for (const auto& [name, value] : values) {
    const char* old = ::getenv(name.c_str());
    // A variable that was unset is saved as nullopt, so the destructor unsets it again rather than
    // setting it empty.
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

}  // namespace parlune::test
