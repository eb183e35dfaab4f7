#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "services/commands.h"
#include "services/dropped_files.h"
#include "services/read_file.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kRead = 3 * (1u << 16);  // what the reader takes at a time

class ReadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "read_file_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file of these bytes, admitted as a drop; its path.
  std::string dropped(const std::string& name, const std::string& bytes) {
    const std::string path = write(name, bytes);
    drop(path);
    return path;
  }
  // A file of these bytes, not dropped; its path.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Admits `path` as a drop of it does.
  static void drop(const std::string& path) { allow_dropped_paths(admission_keys({path})); }
  // A file of `size` zero bytes that takes no room on disk, admitted as a drop.
  std::string sparse(const std::string& name, off_t size) {
    const std::string path = (dir_ / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    drop(path);
    return path;
  }

  fs::path dir_;
};

FileReadResult file_of(CommandResult result) {
  EXPECT_TRUE(result.ok()) << result.error_text();
  return result.ok() ? std::get<FileReadResult>(std::move(result).value()) : FileReadResult{};
}

std::string error_of(const CommandResult& result) { return result.ok() ? "(no error)" : result.error_text(); }

TEST_F(ReadFile, EncodesWithPaddingAndGivesNameAndSize) {
  struct Case {
    std::string bytes, base64;
  };
  for (const Case& c : {Case{"", ""}, Case{"A", "QQ=="}, Case{"AB", "QUI="}, Case{"ABC", "QUJD"},
                        Case{std::string("\0\xff\xfe\x80", 4), "AP/+gA=="}}) {
    const auto file = file_of(read_file_base64(dropped("보고서 " + std::to_string(c.bytes.size()) + ".bin", c.bytes)));
    EXPECT_EQ(file.base64, c.base64);
    EXPECT_EQ(file.name, "보고서 " + std::to_string(c.bytes.size()) + ".bin");
    EXPECT_EQ(file.size, c.bytes.size());
  }
}

TEST_F(ReadFile, FileLongerThanOneReadIsEncodedAsOneWhole) {
  std::string bytes(3 * (1u << 20) * 2 + 2, '\0');
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<char>(random());
  const auto file = file_of(read_file_base64(dropped("big.bin", bytes)));
  EXPECT_EQ(file.size, bytes.size());
  EXPECT_TRUE(file.base64 == base64_encode(bytes));
}

TEST_F(ReadFile, OnlyTheDroppedPathItselfIsAdmitted) {
  const std::string path = dropped("a.txt", "x");
  const std::string dir = dir_.string();
  std::string upper = path;
  upper.back() = 'T';  // a.txT

  EXPECT_EQ(file_of(read_file_base64(path)).base64, "eA==");
  for (const std::string& refused : {upper, dir + "/../" + dir_.filename().string() + "/a.txt", dir + "/./a.txt",
                                     dir + "//a.txt", path + "/", std::string("a.txt"), dir + "\\a.txt"})
    EXPECT_EQ(error_of(read_file_base64(refused)), "허용되지 않은 경로입니다") << refused;
}

// A backslash is part of a name here: each dropped file is read as the bytes of its own
// path, and no spelling reaches a file beside it that was not dropped.
TEST_F(ReadFile, OnPosixADroppedNameIsReadAsItsOwnBytesAndNothingElse) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "a");
  const std::string dir = dir_.string();
  write("secret", "not dropped");
  write("a/b.txt", "not dropped");
  write("in/secret", "not dropped");
  write("n\xEF\xBF\xBD.txt", "not dropped");  // the text the page gets for the name below
  struct Case {
    std::string name, bytes;
  };
  const std::vector<Case> cases = {
      {"in/..\\secret", "dotdot"}, {"a\\b.txt", "backslash"}, {"in\\", "trailing"}, {"n\xFF.txt", "not utf-8"}};
  for (const auto& c : cases) {
    const auto file = file_of(read_file_base64(dropped(c.name, c.bytes)));
    EXPECT_EQ(file.base64, base64_encode(c.bytes)) << c.name;
  }
  EXPECT_EQ(file_of(read_file_base64(dir + "/a\\b.txt")).name, "a\\b.txt");
  for (const std::string& refused :
       {dir + "/secret", dir + "/in/../secret", dir + "/in//..\\secret", dir + "/in/..\\secret/",
        dir + "/in/./..\\secret", dir + "/in/../in/..\\secret", dir + "/a/b.txt", dir + "//a\\b.txt", dir + "/in",
        dir + "/in/", dir + "/in\\/", dir + "/n\xEF\xBF\xBD.txt", dir + "/in/secret"})
    EXPECT_EQ(error_of(read_file_base64(refused)), "허용되지 않은 경로입니다") << refused;
}

TEST_F(ReadFile, BeforeAnyDropEveryPathIsRefused) {
  // A process of its own that runs only this test, so nothing has been dropped there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = (dir_ / "early.txt").string();
  std::ofstream(path) << "x";
  EXPECT_EXIT(
      {
        const auto result = read_file_base64(path);
        const bool refused = !result.ok() && result.error_text() == "허용되지 않은 경로입니다";
        // That process made a folder of its own in SetUp, and _Exit skips TearDown.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        std::_Exit(refused ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ReadFile, SystemErrorsCarryTheSystemText) {
  const std::string gone = dropped("gone.txt", "x");
  fs::remove(gone);
  EXPECT_EQ(error_of(read_file_base64(gone)), "No such file or directory (os error 2)");

  const std::string folder = (dir_ / "folder").string();
  fs::create_directory(folder);
  drop(folder);
  EXPECT_EQ(error_of(read_file_base64(folder)), "Is a directory (os error 21)");
}

TEST_F(ReadFile, ThreeHundredMebibytesAreReadAndOneByteMoreIsRefused) {
  const auto limit = 314'572'800;
  EXPECT_EQ(error_of(read_file_base64(sparse("over.bin", limit + 1))), "파일이 너무 큽니다 (최대 300MB)");

  const auto file = file_of(read_file_base64(sparse("limit.bin", limit)));
  EXPECT_EQ(file.size, static_cast<std::uint64_t>(limit));
  EXPECT_EQ(file.base64.size(), 419'430'400u);
  EXPECT_EQ(file.base64.find_first_not_of('A'), std::string::npos);
}

// Special files are refused at once, without blocking the loop or reading without end;
// a link is taken for what it leads to.
TEST_F(ReadFile, WhatIsNotARegularFileIsRefused) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (dir_ / "link to fifo").string();
  fs::create_symlink(fifo, link);
  const std::string socket_path = (dir_ / "socket").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  const std::string zero_link = (dir_ / "link to zero").string();
  fs::create_symlink("/dev/zero", zero_link);

  for (const std::string& special : {fifo, link, socket_path, zero_link, std::string("/dev/zero"),
                                     std::string("/dev/null"), std::string("/dev/urandom")}) {
    drop(special);
    EXPECT_EQ(error_of(read_file_base64(special)), "일반 파일이 아닙니다") << special;
  }
  ::close(listener);
}

// A file under /proc says it is empty and is not; it is read as far as it goes, and no
// further than the limit, whatever its metadata said.
TEST_F(ReadFile, AFileLargerThanItsMetadataSaysIsReadUpToTheLimitOnly) {
  const std::string proc = "/proc/self/cmdline";
  struct stat metadata {};
  ASSERT_EQ(::stat(proc.c_str(), &metadata), 0);
  ASSERT_EQ(metadata.st_size, 0);
  std::ifstream in(proc, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(bytes.size(), 4u);
  drop(proc);

  const auto file = file_of(read_file_base64(proc));
  EXPECT_EQ(file.base64, base64_encode(bytes));
  EXPECT_EQ(file.size, bytes.size());
  EXPECT_EQ(file.name, "cmdline");
  EXPECT_EQ(file_of(read_file_base64(proc, bytes.size())).size, bytes.size());
  EXPECT_EQ(error_of(read_file_base64(proc, bytes.size() - 1)), "파일이 너무 큽니다 (최대 300MB)");
  EXPECT_EQ(error_of(read_file_base64(proc, 0)), "파일이 너무 큽니다 (최대 300MB)");
}

// The limit holds wherever it falls against the reads: within the first, at the end of
// one, or one byte into the next. A large file that says it is empty shows it.
TEST_F(ReadFile, TheLimitHoldsWhereverItFallsInAFileOfUnknownSize) {
  const std::string symbols = "/proc/kallsyms";
  std::ifstream in(symbols, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  struct stat metadata {};
  if (bytes.size() < 4 * kRead || ::stat(symbols.c_str(), &metadata) != 0 || metadata.st_size != 0)
    GTEST_SKIP() << symbols << " cannot show it here";
  drop(symbols);
  for (std::uint64_t limit : {std::uint64_t(7), kRead - 1, kRead, kRead + 1, 2 * kRead, 3 * kRead + 2})
    EXPECT_EQ(error_of(read_file_base64(symbols, limit)), "파일이 너무 큽니다 (최대 300MB)") << limit;
  EXPECT_EQ(file_of(read_file_base64(symbols)).size, bytes.size());
}

}  // namespace
}  // namespace parlune
