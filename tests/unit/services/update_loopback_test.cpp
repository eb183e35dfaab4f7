// The update run with the real curl and wget against a loopback HTTP server of the
// test's own: every failure it can meet before the program is replaced.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "loopback_server.h"
#include "services/update.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;
using pages_test::HttpRequest;
using pages_test::HttpResponse;
using pages_test::LoopbackServer;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

std::string hex_digest(const std::string& bytes) { return to_hex(sha256(bytes)); }

class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "update_run_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    saved_path_ = ::getenv("PATH");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(root_);
  }

  // Serves `document` as the version document and `release` under /releases/app.
  void serve(std::string document, std::optional<std::string> release) {
    document_ = std::move(document);
    release_ = std::move(release);
  }
  std::string release_address() const { return server_.origin() + "/releases/app"; }

  // Puts a curl first on the search path that fails every download but passes the
  // version check on to the real one; or, with `none`, a search path without curl.
  void curl_that_cannot_download() {
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "curl") << "#!/bin/sh\nfor a; do [ \"$a\" = -o ] && exit 22; done\nexec /usr/bin/curl \"$@\"\n";
    fs::permissions(bin / "curl", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
  }
  void no_curl() {
    fs::create_directories(root_ / "empty");
    ::setenv("PATH", (root_ / "empty").c_str(), 1);
  }

  // Runs the update to its answer. The replacing step only records the file.
  CommandResult run(std::string origin = {}) {
    UpdateSettings settings{
        .service_origin = origin.empty() ? server_.origin() : origin,
        .processes = platform::make_system_process_runner(),
        .update_dir = [this] { return private_update_dir(root_); },
        .replace_and_restart =
            [this](const fs::path& update) {
              replaced_ = update;
              return CommandResult(CommandValue{});
            },
    };
    auto answered = std::make_shared<std::promise<CommandResult>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    run_update(std::move(settings), [answered, calls](CommandResult result) {
      if (calls->fetch_add(1) == 0) answered->set_value(std::move(result));
    });
    auto future = answered->get_future();
    EXPECT_EQ(future.wait_for(std::chrono::minutes(3)), std::future_status::ready);
    CommandResult result = future.get();
    EXPECT_EQ(calls->load(), 1);
    return result;
  }

  fs::path update_file() const {
    return root_ / ("parlune-update-" + std::to_string(::geteuid())) / "Parlune_update.exe";
  }

  fs::path root_;
  std::string saved_path_;
  std::string document_;
  std::optional<std::string> release_;
  std::optional<fs::path> replaced_;
  LoopbackServer server_{0, [this](const HttpRequest& request) {
                           if (request.target == "/api/app-version") return HttpResponse{200, {}, document_};
                           if (request.target == "/releases/app" && release_) return HttpResponse{200, {}, *release_};
                           return HttpResponse{404, {}, "not found"};
                         }};
};

std::string error_of(const CommandResult& result) { return result.ok() ? "(no error)" : result.error_text(); }

std::string document(const std::string& address, const std::string& digest) {
  return R"({"version":"9.9.9","update_url":")" + address + R"(","update_sha256":")" + digest + R"("})";
}

TEST_F(UpdateRun, VerifiedDownloadIsHandedOnWithAnUpperCaseDigest) {
  const std::string bytes = payload(1'000'000);
  serve(document(release_address(), upper(hex_digest(bytes))), bytes);
  const auto result = run();
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(result.value()));
  ASSERT_EQ(replaced_, update_file());
  std::ifstream in(*replaced_, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
  struct stat folder {};
  ASSERT_EQ(::lstat(update_file().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);

  std::vector<std::string> targets;
  for (const auto& request : server_.requests()) targets.push_back(request.method + " " + request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"GET /api/app-version", "GET /releases/app"}));
}

TEST_F(UpdateRun, DigestThatDiffersDeletesTheDownload) {
  const std::string bytes = payload(1'000'000);
  std::string wrong = hex_digest(bytes);
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  for (const std::string& digest : {wrong, std::string(64, 'z'), std::string(63, 'a') + "-"}) {
    serve(document(release_address(), digest), bytes);
    EXPECT_EQ(error_of(run()), "업데이트 파일 무결성 검증 실패") << digest;
    EXPECT_FALSE(fs::exists(update_file()));
    EXPECT_FALSE(replaced_);
  }
}

TEST_F(UpdateRun, FileBelowTheSmallestSizeStaysAndIsReported) {
  const std::string bytes = payload(999'999);
  serve(document(release_address(), hex_digest(bytes)), bytes);
  EXPECT_EQ(error_of(run()), "다운로드 파일 크기 이상: 999999bytes");
  EXPECT_EQ(fs::file_size(update_file()), 999'999u);
  EXPECT_FALSE(replaced_);
}

TEST_F(UpdateRun, FailedCurlDownloadFallsBackToWget) {
  curl_that_cannot_download();
  const std::string bytes = payload(1'200'000);
  serve(document(release_address(), hex_digest(bytes)), bytes);
  const auto result = run();
  EXPECT_TRUE(result.ok()) << result.error_text();
  EXPECT_EQ(replaced_, update_file());

  serve(document(server_.origin() + "/releases/missing", hex_digest(bytes)), std::nullopt);
  EXPECT_EQ(error_of(run()), "다운로드 실패 (curl/PowerShell)");
}

TEST_F(UpdateRun, VersionCheckFailuresEndTheRunBeforeAnyDownload) {
  const std::string bytes = payload(1'000'000);
  serve(document(release_address(), hex_digest(bytes)), bytes);

  // Nothing listens on a port whose listener has just closed.
  std::string closed;
  {
    LoopbackServer gone(0, [](const HttpRequest&) { return HttpResponse{}; });
    closed = gone.origin();
  }
  EXPECT_EQ(error_of(run(closed)), "버전 확인 실패 (서버 연결)");

  serve("{\"update_url\":\"\xFF\"}", bytes);
  EXPECT_EQ(error_of(run()), "버전 응답 해석 실패: invalid utf-8 sequence of 1 bytes from index 15");

  // An error page reaches the JSON reader: curl ends with 0 on it.
  EXPECT_TRUE(error_of(run(server_.origin() + "/nowhere")).starts_with("버전 정보를 읽지 못했습니다: "));

  serve(R"({"update_url":null,"download_url":")" + release_address() + "\"}", bytes);
  EXPECT_EQ(error_of(run()), "서버가 업데이트 파일 해시를 주지 않았습니다");
  serve(R"({"update_url":"","download_url":")" + release_address() + "\"}", bytes);
  EXPECT_EQ(error_of(run()), "허용되지 않은 업데이트 주소입니다");

  no_curl();
  EXPECT_EQ(error_of(run()), "버전 확인 실패: No such file or directory (os error 2)");

  EXPECT_FALSE(fs::exists(update_file()));
  for (const auto& request : server_.requests()) EXPECT_NE(request.target, "/releases/app");
}

TEST_F(UpdateRun, UpdateFolderMustBeTheUsersOwnAndPrivate) {
  const fs::path folder = root_ / ("parlune-update-" + std::to_string(::geteuid()));
  ASSERT_TRUE(private_update_dir(root_).ok());
  fs::permissions(folder, fs::perms::owner_all | fs::perms::others_write);
  EXPECT_EQ(private_update_dir(root_).error_text(),
            "업데이트 폴더를 쓸 수 없습니다: " + folder.string() + ": open to other users");
  fs::remove(folder);
  fs::create_directory(root_ / "elsewhere");
  fs::permissions(root_ / "elsewhere", fs::perms::owner_all);
  fs::create_directory_symlink(root_ / "elsewhere", folder);
  EXPECT_EQ(private_update_dir(root_).error_text(),
            "업데이트 폴더를 쓸 수 없습니다: " + folder.string() + ": not a folder");
  fs::remove(folder);
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  if (::chown(folder.c_str(), 12345, 12345) != 0) GTEST_SKIP() << "only root can give a folder to another user";
  EXPECT_EQ(private_update_dir(root_).error_text(),
            "업데이트 폴더를 쓸 수 없습니다: " + folder.string() + ": owned by another user");
}

}  // namespace
}  // namespace parlune
