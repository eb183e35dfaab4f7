// The update run with the real curl and wget against loopback HTTP servers of the
// test's own: every failure it can meet before the program is replaced, and the bounds
// on what a server can make it do.

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "loopback_server.h"
#include "services/update.h"
#include "support/temp_env.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;
using pages_test::HttpRequest;
using pages_test::HttpResponse;
using pages_test::LoopbackServer;

// Each byte goes through unsigned char first, because std::toupper is undefined for negative
// values other than EOF; the result lets a test check that an upper-case digest is still accepted.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Deterministic, non-repeating test bytes: each is the low byte of (i*131) ^ (i>>9), so i=1 gives
// 131 and i=512 gives 67072 ^ 1, whose low byte is 1.
std::string payload(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

std::string hex_digest(const std::string& bytes) { return to_hex(sha256(bytes)); }

// A server that writes its answers itself, as slowly or as long as it likes: `answer`
// gets the request's target and the connection, and returns when done or when writing
// fails (the client has gone). Ends its connections when it goes.
class StreamServer {
 public:
  using Answer = std::function<void(const std::string& target, int fd)>;
  // Binds port 0 on loopback so the kernel picks a free port, which getsockname then reads back.
  // The acceptor loops until accept4 fails, which the destructor causes by shutting the listener
  // down. Each connection gets its own worker, and its descriptor is recorded under the mutex so
  // the destructor can cut it.
  explicit StreamServer(Answer answer) : answer_(std::move(answer)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listen_fd_, 16), 0);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mutex_);
        connections_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
      }
    });
  }
  // The order matters. Shutting the listener ends the acceptor, and joining it means no worker is
  // added later. Shutting each connection makes a worker blocked in send or recv fail, so endless
  // answers stop. Descriptors are closed only after every worker has joined, so no worker can
  // write to a reused descriptor number.
  ~StreamServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.join();
    for (int fd : connections_) ::close(fd);
    ::close(listen_fd_);
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Writes all of `bytes`; false once the client has gone.
  static bool send_all(int fd, std::string_view bytes) {
    // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the whole test process, and 0 or -1
    // both count as the client having gone.
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  // Reads only up to the end of the headers; a client that closes first gets no answer. The target
  // is the text between the first two spaces of the request line, so "GET /releases/drip HTTP/1.1"
  // gives "/releases/drip". The shutdown afterwards marks the end of answers that carry no length.
  void serve(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      request.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t start = request.find(' ') + 1;
    answer_(request.substr(start, request.find(' ', start) - start), fd);
    ::shutdown(fd, SHUT_RDWR);
  }

  Answer answer_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  // Guards connections_ and workers_ while the acceptor adds to them and the destructor reads
  // them.
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> workers_;
};

std::string whole_answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Every test gets a fresh temporary root. PATH is saved because curl_that_cannot_download and
// no_curl change it for the whole process, and TearDown puts it back.
class UpdateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "update_run_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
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

  // Puts a curl first on the search path that fails every download of the update but
  // passes the version check on to the real one; or a search path without curl.
  void curl_that_cannot_download() {
    const fs::path bin = root_ / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "curl") << "#!/bin/sh\nfor a; do case \"$a\" in */Parlune_update.exe) exit 22;; esac; "
                                   "done\nexec /usr/bin/curl \"$@\"\n";
    fs::permissions(bin / "curl", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
  }
  // Leaves PATH holding only an empty folder, so no downloader can be found by name.
  void no_curl() {
    fs::create_directories(root_ / "empty");
    ::setenv("PATH", (root_ / "empty").c_str(), 1);
  }

  // Runs the update to its answer. The replacing step only records the file.
  CommandResult run(std::string origin = {}) {
    // Cleared so that a failed run cannot appear to have replaced the program with an earlier
    // run's file.
    replaced_.reset();
    UpdateSettings settings{
        .service_origin = origin.empty() ? server_.origin() : origin,
        .processes = platform::make_system_process_runner(),
        .update_dir =
            [this] {
              // Records each folder that is made, so tests can check the folder's mode afterwards
              // or confirm it is gone.
              auto made = fresh_update_dir(root_);
              if (made) made_ = *made;
              return made;
            },
        .replace_and_restart =
            [this](const fs::path& update) {
              replaced_ = update;
              return CommandResult(CommandValue{});
            },
        .download_limit = download_limit_,
        .largest_update = largest_update_,
    };
    // Shared ownership keeps the promise and counter alive even if the callback runs after run
    // returns. Only the first call sets the value, because a second set_value would throw; the
    // count then shows whether the answer came more than once.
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

  fs::path update_file() const { return made_ / "Parlune_update.exe"; }
  // Whether a run has left anything in the temporary folder of the test.
  bool left_nothing() const {
    // Any entry whose name starts with parlune-update- counts as something left behind, whether it
    // is a file or a folder.
    for (const auto& entry : fs::directory_iterator(root_))
      if (entry.path().filename().string().starts_with("parlune-update-")) return false;
    return true;
  }

  fs::path root_;
  std::string saved_path_;
  std::string document_;
  std::optional<std::string> release_;
  // Maps a request target to the Location of a 302, and is checked before any other target.
  std::map<std::string, std::string> redirects_;
  std::optional<fs::path> replaced_;
  fs::path made_;
  // These default to the library's bounds; the bounds test lowers them before it runs.
  std::chrono::milliseconds download_limit_ = kDownloadLimit;
  std::uint64_t largest_update_ = kLargestUpdate;
  // Declared last, so it is built after, and destroyed before, the fields its handler reads. A
  // release is served only while release_ holds one; every other target gets a 404.
  LoopbackServer server_{0, [this](const HttpRequest& request) {
                           if (auto to = redirects_.find(request.target); to != redirects_.end())
                             return HttpResponse{302, {{"Location", to->second}}, ""};
                           if (request.target == "/api/app-version") return HttpResponse{200, {}, document_};
                           if (request.target == "/releases/app" && release_) return HttpResponse{200, {}, *release_};
                           return HttpResponse{404, {}, "not found"};
                         }};
};

std::string error_of(const CommandResult& result) { return result.ok() ? "(no error)" : result.error_text(); }

// Builds the version document with its version, update_url and update_sha256 fields.
std::string document(const std::string& address, const std::string& digest) {
  return R"({"version":"9.9.9","update_url":")" + address + R"(","update_sha256":")" + digest + R"("})";
}

TEST_F(UpdateRun, VerifiedDownloadIsHandedOnWithAnUpperCaseDigest) {
  const std::string bytes = payload(1'000'000);
  serve(document(release_address(), upper(hex_digest(bytes))), bytes);
  const auto result = run();
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(result.value()));
  // The update must sit in the folder this run made, be byte-for-byte the release, and that folder
  // must have mode 0700 when checked through lstat, which does not follow a symlink.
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
  // Always changes the first hex digit. The other two digests are 64 non-hex characters and 63
  // valid ones ending in a dash, and all three must fail the same way.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  for (const std::string& digest : {wrong, std::string(64, 'z'), std::string(63, 'a') + "-"}) {
    serve(document(release_address(), digest), bytes);
    EXPECT_EQ(error_of(run()), "업데이트 파일 무결성 검증 실패") << digest;
    EXPECT_TRUE(left_nothing());
    EXPECT_FALSE(replaced_);
  }
}

// Each run has a folder of its own: a failed one leaves nothing for a later one to
// meet, so nothing of it stays.
TEST_F(UpdateRun, FileBelowTheSmallestSizeIsReportedAndRemoved) {
  // One byte below the 1,000,000 that the first test accepts.
  const std::string bytes = payload(999'999);
  serve(document(release_address(), hex_digest(bytes)), bytes);
  EXPECT_EQ(error_of(run()), "다운로드 파일 크기 이상: 999999bytes");
  EXPECT_TRUE(left_nothing());
  EXPECT_FALSE(replaced_);
}

TEST_F(UpdateRun, FailedCurlDownloadFallsBackToWget) {
  curl_that_cannot_download();
  const std::string bytes = payload(1'200'000);
  serve(document(release_address(), hex_digest(bytes)), bytes);
  const auto result = run();
  EXPECT_TRUE(result.ok()) << result.error_text();
  EXPECT_EQ(replaced_, update_file());

  // Both downloaders now get a 404, and the folder made for the failed download must not remain.
  serve(document(server_.origin() + "/releases/missing", hex_digest(bytes)), std::nullopt);
  EXPECT_EQ(error_of(run()), "다운로드 실패 (curl/PowerShell)");
  EXPECT_FALSE(fs::exists(made_));
}

TEST_F(UpdateRun, VersionCheckFailuresEndTheRunBeforeAnyDownload) {
  const std::string bytes = payload(1'000'000);
  serve(document(release_address(), hex_digest(bytes)), bytes);

  // Nothing listens on a port whose listener has just closed.
  std::string closed;
  {
    // Built and destroyed in the block, so its port is closed by the time run uses it.
    LoopbackServer gone(0, [](const HttpRequest&) { return HttpResponse{}; });
    closed = gone.origin();
  }
  EXPECT_EQ(error_of(run(closed)), "버전 확인 실패 (서버 연결)");

  serve("{\"update_url\":\"\xFF\"}", bytes);
  // The bad byte follows the 15 characters of {"update_url":", which is why the reported index is
  // 15.
  EXPECT_EQ(error_of(run()), "버전 응답 해석 실패: invalid utf-8 sequence of 1 bytes from index 15");

  // An error page reaches the JSON reader: curl ends with 0 on it.
  EXPECT_TRUE(error_of(run(server_.origin() + "/nowhere")).starts_with("버전 정보를 읽지 못했습니다: "));

  // Both documents carry a download_url, yet neither run goes on: one lacks update_sha256 and the
  // other has an empty update_url.
  serve(R"({"update_url":null,"download_url":")" + release_address() + "\"}", bytes);
  EXPECT_EQ(error_of(run()), "서버가 업데이트 파일 해시를 주지 않았습니다");
  serve(R"({"update_url":"","download_url":")" + release_address() + "\"}", bytes);
  EXPECT_EQ(error_of(run()), "허용되지 않은 업데이트 주소입니다");

  no_curl();
  EXPECT_EQ(error_of(run()), "버전 확인 실패: No such file or directory (os error 2)");

  EXPECT_TRUE(left_nothing());
  for (const auto& request : server_.requests()) EXPECT_NE(request.target, "/releases/app");
}

TEST_F(UpdateRun, EachRunMakesAFolderNobodyElseCouldHavePlanted) {
  // What another user could put at a name known in advance stops nothing.
  const fs::path old_name = root_ / ("parlune-update-" + std::to_string(::geteuid()));
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", old_name);
  test::write_file(root_ / "parlune-update-XXXXXX", "planted");
  const std::string bytes = payload(1'000'000);
  serve(document(release_address(), hex_digest(bytes)), bytes);
  ASSERT_TRUE(run().ok());
  const fs::path first = made_;
  ASSERT_TRUE(run().ok());
  EXPECT_NE(made_, first);
  for (const fs::path& folder : {first, made_}) {
    struct stat metadata {};
    ASSERT_EQ(::lstat(folder.c_str(), &metadata), 0);
    EXPECT_TRUE(S_ISDIR(metadata.st_mode));
    EXPECT_EQ(metadata.st_mode & 07777, 0700u);
    EXPECT_EQ(folder.parent_path(), root_);
  }
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));

  // A missing parent folder is reported with its path and the operating system's message.
  EXPECT_EQ(
      fresh_update_dir(root_ / "missing").error_text(),
      "업데이트 폴더를 쓸 수 없습니다: " + (root_ / "missing").string() + ": No such file or directory (os error 2)");
}

TEST_F(UpdateRun, RedirectsAreFollowedOnlyOnTheServiceOrigin) {
  const std::string bytes = payload(1'000'000);
  LoopbackServer elsewhere(0, [&](const HttpRequest&) { return HttpResponse{200, {}, bytes}; });

  // On the origin: followed, relative or whole.
  redirects_ = {{"/releases/moved", "/releases/again"}, {"/releases/again", server_.origin() + "/releases/app"}};
  // The chain goes through a relative Location and then a full one on the same origin, and it must
  // end in a good download.
  serve(document(server_.origin() + "/releases/moved", hex_digest(bytes)), bytes);
  ASSERT_TRUE(run().ok());

  // Off it, the download and the version check alike stop there.
  redirects_ = {{"/releases/moved", elsewhere.origin() + "/releases/app"}};
  // An off-origin Location on the release stops the run before any folder is kept, and one on the
  // version document gives its own error. In neither case is the other server ever contacted.
  EXPECT_EQ(error_of(run()), "허용되지 않은 업데이트 주소입니다");
  EXPECT_FALSE(fs::exists(made_));
  redirects_ = {{"/api/app-version", elsewhere.origin() + "/api/app-version"}};
  EXPECT_EQ(error_of(run()), "버전 확인 실패: redirected off the service origin");
  EXPECT_FALSE(fs::exists(made_));
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(UpdateRun, AnAddressReachesCurlAsOneLiteral) {
  const std::string bytes = payload(1'000'000);
  // Braces and brackets must reach the server as written. The 404 body "not found" is 9 bytes,
  // which the size check then rejects.
  serve(document(server_.origin() + "/releases/{a,b}[1-3]", hex_digest(bytes)), bytes);
  EXPECT_EQ(error_of(run()), "다운로드 파일 크기 이상: 9bytes");
  std::vector<std::string> targets;
  for (const auto& request : server_.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/api/app-version", "/releases/{a,b}[1-3]"}));
  EXPECT_TRUE(left_nothing());
}

// The bounds a server cannot push the run past: the version document's size, the
// update's size and the whole download's time, whichever downloader runs.
TEST_F(UpdateRun, ServersCannotPushTheRunPastItsBounds) {
  download_limit_ = std::chrono::seconds(3);
  // 4 << 20 is 4,194,304 bytes, the number shown in the too_big message.
  largest_update_ = 4 << 20;
  // Atomic because worker threads read it while the test thread sets it.
  std::atomic<bool> endless_document = false;
  StreamServer stream([&](const std::string& target, int fd) {
    if (target == "/api/app-version" && endless_document) {
      // No length: the client cannot know the size in advance.
      if (!StreamServer::send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"update_url\":\"")) return;
      // Goes on until the client closes, so only the client's own size limit can end this
      // download.
      while (StreamServer::send_all(fd, std::string(65536, 'a'))) {
      }
    } else if (target == "/api/app-version") {
      StreamServer::send_all(fd, whole_answer(document_));
    } else if (target == "/releases/endless") {
      if (!StreamServer::send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")) return;
      while (StreamServer::send_all(fd, std::string(65536, 'x'))) {
      }
    } else if (target == "/releases/stated") {
      // Claims 5,000,000 bytes, more than the bound, but sends no body; the stated length alone
      // must be enough to stop the run.
      StreamServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n");
    } else if (target == "/releases/drip") {
      // Declares 2,000,000 bytes but sends one byte every 200 ms, about 15 bytes in 3 s, so only
      // the time limit can end it.
      if (!StreamServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n")) return;
      while (StreamServer::send_all(fd, "x")) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  // Never compared with anything, because every case fails before the digest is checked.
  const std::string digest(64, 'a');
  const std::string too_big = "다운로드 파일 크기 이상: 4194304bytes 초과";
  struct Case {
    std::string release;
    bool curl_fails;
    std::string expected;
  };
  const Case cases[] = {
      {"endless", false, too_big},
      {"stated", false, too_big},
      {"drip", false, "다운로드 시간 초과 (3초)"},
      {"endless", true, too_big},
      {"drip", true, "다운로드 시간 초과 (3초)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release + (c.curl_fails ? " by wget" : " by curl"));
    // Once installed, the failing curl stays on PATH for the later cases, which is why the wget
    // cases come last.
    if (c.curl_fails) curl_that_cannot_download();
    document_ = document(stream.origin() + "/releases/" + c.release, digest);
    EXPECT_EQ(error_of(run(stream.origin())), c.expected);
    EXPECT_TRUE(left_nothing());
  }

  // A version document past its bound, with its length stated or not.
  document_ = "{\"update_url\":\"" + std::string(300 * 1024, 'a') + "\"}";
  // The document is 307,200 bytes, above the 262,144 bound. It is served first with its length
  // stated, then through the other server, then endlessly with no length at all.
  const std::string unreadable = "버전 정보를 읽지 못했습니다: version document larger than 262144 bytes";
  EXPECT_EQ(error_of(run(stream.origin())), unreadable);
  serve(document_, std::nullopt);
  EXPECT_EQ(error_of(run()), unreadable);
  endless_document = true;
  EXPECT_EQ(error_of(run(stream.origin())), unreadable);
  EXPECT_TRUE(left_nothing());
}

}  // namespace
}  // namespace parlune
