// A child the process tests start; its first argument says what it does:
//   args A...          prints each following argument as hex of its UTF-8, one a line,
//                      as it reads them from its own command line
//   flood N CODE       writes N bytes to standard output and N to standard error, in
//                      turns, then exits with CODE
//   sleep MS [FILE]    writes its process id to FILE, sleeps MS milliseconds, exits 0
//   stdin              prints "eof" once standard input has ended, with what it read
//   probe HANDLE NAME  prints "inherited" when the handle value names, in this process,
//                      an open file whose path ends in NAME, else "not inherited"
//   touch FILE         writes "started" to FILE
//   leave FILE         starts "sleep 300000 FILE" with its own standard output and error,
//                      waits until FILE is written, prints "answer" and exits 0 while
//                      that one holds them
//   endless            writes to standard output without end
// Copied under another name it stands in for a system program: it appends its arguments
// (hex, one a line, then a blank line) to <name>.log beside itself, prints <name>.out
// and exits with the number in <name>.code (0 when there is none).
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* wide) {
  const int needed = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), needed, nullptr, nullptr);
  text.resize(text.size() - 1);
  return text;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void write_all(HANDLE handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr)) return;
    done += wrote;
  }
}

void print(const std::string& text) { write_all(::GetStdHandle(STD_OUTPUT_HANDLE), text); }

std::string read_file(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int stand_in(const std::vector<std::string>& args, std::wstring self) {
  self.erase(self.rfind(L'.'));
  std::string log;
  for (std::size_t i = 1; i < args.size(); ++i) log += hex(args[i]) + "\n";
  std::ofstream(std::filesystem::path(self + L".log"), std::ios::binary | std::ios::app) << log << "\n";
  print(read_file(self + L".out"));
  const std::string code = read_file(self + L".code");
  return code.empty() ? 0 : std::stoi(code);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(utf8(wide[i]));
  std::vector<std::wstring> wide_args(wide, wide + count);
  ::LocalFree(wide);

  wchar_t module[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  const std::wstring self(module, length);
  const std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
  if (::lstrcmpiW(name.c_str(), L"process_child.exe") != 0) return stand_in(args, self);

  const std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "args") {
    std::string out;
    for (std::size_t i = 2; i < args.size(); ++i) out += hex(args[i]) + "\n";
    print(out);
    return 0;
  }
  if (mode == "flood" && args.size() == 4) {
    const std::size_t total = std::stoul(args[2]);
    const std::string chunk(4096, 'o');
    std::string err_chunk(4096, 'e');
    for (std::size_t done = 0; done < total;) {
      const std::size_t size = std::min(chunk.size(), total - done);
      write_all(::GetStdHandle(STD_OUTPUT_HANDLE), chunk.substr(0, size));
      write_all(::GetStdHandle(STD_ERROR_HANDLE), err_chunk.substr(0, size));
      done += size;
    }
    return std::stoi(args[3]);
  }
  if (mode == "sleep" && args.size() >= 3) {
    if (args.size() == 4) std::ofstream(std::filesystem::path(wide_args[3])) << ::GetCurrentProcessId();
    ::Sleep(static_cast<DWORD>(std::stoul(args[2])));
    return 0;
  }
  if (mode == "stdin") {
    std::string got;
    char buffer[256];
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) && read > 0)
      got.append(buffer, read);
    print("eof" + got);
    return 0;
  }
  if (mode == "probe" && args.size() == 4) {
    const auto value = static_cast<std::uintptr_t>(std::stoull(args[2]));
    wchar_t path[MAX_PATH * 2];
    const DWORD got = ::GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(value), path, MAX_PATH * 2, 0);
    const std::wstring found(path, got < MAX_PATH * 2 ? got : 0);
    const std::wstring& name = wide_args[3];
    const bool same =
        found.size() >= name.size() && ::lstrcmpiW(found.substr(found.size() - name.size()).c_str(), name.c_str()) == 0;
    print(same ? "inherited" : "not inherited");
    return 0;
  }
  if (mode == "touch" && args.size() == 3) {
    std::ofstream(std::filesystem::path(wide_args[2])) << "started";
    return 0;
  }
  if (mode == "leave" && args.size() == 3) {
    std::wstring line = L"\"" + self + L"\" sleep 300000 \"" + wide_args[2] + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &started))
      return 4;
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    // Only once the one it left runs for sure.
    for (int tries = 0; tries < 6000 && read_file(wide_args[2]).empty(); ++tries) ::Sleep(10);
    print("answer");
    return 0;
  }
  if (mode == "endless") {
    const std::string chunk(65536, 'x');
    for (;;) write_all(::GetStdHandle(STD_OUTPUT_HANDLE), chunk);
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
