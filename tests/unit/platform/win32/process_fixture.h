#pragma once
// What the process tests share: a private temp folder, the test children built beside
// the test program, PATH changed for one test, and a runner answer awaited against hangs.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/process_runner.h"
#include "platform/win32/wide.h"

namespace parlune::platform::win32::test {

namespace fs = std::filesystem;

// Guards against a hang only; no test depends on how fast anything is.
constexpr auto kHangGuard = std::chrono::seconds(60);

inline fs::path own_folder() {
  wchar_t module[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  return fs::path(std::wstring(module, length)).parent_path();
}

// A test child built beside the test program (see children/).
inline fs::path child_program(const std::string& name) { return own_folder() / (name + ".exe"); }

inline std::string utf8_path(const fs::path& path) { return to_utf8(path.wstring()); }

// A folder of its own under the system's temporary folder, gone with the test.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    path_ = fs::path(std::wstring(base, length)) /
            ("parlune-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++count_));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path dir(const std::string& name) const {
    fs::create_directories(path_ / name);
    return path_ / name;
  }
  fs::path write(const fs::path& relative, const std::string& bytes) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  static inline int count_ = 0;
  fs::path path_;
};

// An environment variable set for one scope, as the child search reads it.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size > 0) {
      std::wstring old(size, L'\0');
      old.resize(::GetEnvironmentVariableW(name, old.data(), size));
      old_ = old;
    }
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// `folder` first on PATH for one scope.
inline std::unique_ptr<ScopedEnv> path_first(const fs::path& folder) {
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  path.resize(size > 0 ? ::GetEnvironmentVariableW(L"PATH", path.data(), size) : 0);
  return std::make_unique<ScopedEnv>(L"PATH", folder.wstring() + L";" + path);
}

inline ChildResult run_child(ProcessRunner& runner, ChildCommand command,
                             ChildLimits limits = {.limit = std::chrono::seconds(60)}) {
  auto answer = std::make_shared<std::promise<ChildResult>>();
  auto answered = answer->get_future();
  runner.run(std::move(command), limits, [answer](ChildResult result) { answer->set_value(std::move(result)); });
  if (answered.wait_for(kHangGuard) != std::future_status::ready) throw std::runtime_error("no answer");
  return answered.get();
}

inline ChildOutput output_of(const ChildResult& result) {
  if (const auto* failure = std::get_if<ChildFailure>(&result)) {
    ADD_FAILURE() << "child failed: " << static_cast<int>(failure->kind) << " " << failure->detail;
    return {};
  }
  return std::get<ChildOutput>(result);
}

inline ChildFailure failure_of(const ChildResult& result) {
  if (std::holds_alternative<ChildOutput>(result)) {
    ADD_FAILURE() << "child ended normally: " << std::get<ChildOutput>(result).out;
    return {};
  }
  return std::get<ChildFailure>(result);
}

// Each text as hex of its bytes, one a line, as the test child prints its arguments.
inline std::string hex_lines(const std::vector<std::string>& texts) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const std::string& text : texts) {
    for (const unsigned char c : text) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    out += '\n';
  }
  return out;
}

}  // namespace parlune::platform::win32::test
