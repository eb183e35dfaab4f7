#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "services/commands.h"
#include "services/dropped_files.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;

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
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    allow_dropped_paths({path});
    return path;
  }
  // A file of `size` zero bytes that takes no room on disk, admitted as a drop.
  std::string sparse(const std::string& name, off_t size) {
    const std::string path = (dir_ / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    allow_dropped_paths({path});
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
  auto with_backslashes = path;
  std::replace(with_backslashes.begin(), with_backslashes.end(), '/', '\\');
  std::string upper = path;
  upper.back() = 'T';  // a.txT

  EXPECT_EQ(file_of(read_file_base64(path)).base64, "eA==");
  // The backslash form is the same key; the system then looks for that name as given.
  EXPECT_EQ(error_of(read_file_base64(with_backslashes)), "No such file or directory (os error 2)");
  for (const std::string& refused : {upper, dir + "/../" + dir_.filename().string() + "/a.txt", dir + "/./a.txt",
                                     dir + "//a.txt", path + "/", std::string("a.txt")})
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
        std::_Exit(!result.ok() && result.error_text() == "허용되지 않은 경로입니다" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ReadFile, SystemErrorsCarryTheSystemText) {
  const std::string gone = dropped("gone.txt", "x");
  fs::remove(gone);
  EXPECT_EQ(error_of(read_file_base64(gone)), "No such file or directory (os error 2)");

  const std::string folder = (dir_ / "folder").string();
  fs::create_directory(folder);
  allow_dropped_paths({folder});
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

}  // namespace
}  // namespace parlune
