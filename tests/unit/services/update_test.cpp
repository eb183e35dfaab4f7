// The update's pure pieces, its child commands against a scripted runner, and the
// replace-and-restart step against the headless application.

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <future>

#include <gtest/gtest.h>

#include "services/update.h"
#include "services/update_fetch.h"
#include "support/headless_app.h"
#include "support/subprocess.h"
#include "support/temp_env.h"

namespace parlune {
namespace {

namespace fs = std::filesystem;
using platform::ChildCommand;
using platform::ChildFailure;
using platform::ChildFailureKind;
using platform::ChildOutput;
using platform::ChildResult;

// A scripted child's answer, and the body it writes to the file after "-o".
struct Scripted {
  ChildResult result;
  std::optional<std::string> body = {};
};

// Answers each child with the next scripted result, at once, or holds its answer
// until `release`; records what was asked.
class ScriptedRunner : public platform::ProcessRunner {
 public:
  std::deque<Scripted> results;
  std::vector<ChildCommand> ran;
  std::vector<ChildCommand> detached;
  Status detached_outcome;
  bool hold = false;
  platform::ChildDone held;

  void run(ChildCommand command, platform::ChildLimits limits, platform::ChildDone done) override {
    EXPECT_TRUE(limits.limit.has_value()) << "every child of an update is bounded in time";
    Scripted next = results.empty() ? Scripted{ChildOutput{}} : results.front();
    if (!results.empty()) results.pop_front();
    const auto out = std::find(command.args.begin(), command.args.end(), "-o");
    if (next.body && out != command.args.end() && out + 1 != command.args.end()) test::write_file(out[1], *next.body);
    ran.push_back(std::move(command));
    if (hold) {
      held = std::move(done);
      return;
    }
    done(std::move(next.result));
  }
  Status start_detached(ChildCommand command) override {
    detached.push_back(std::move(command));
    return detached_outcome;
  }
};

std::string error_of(const Result<std::string>& result) { return result.ok() ? "(no error)" : result.error_text(); }

// The curl at the start of the search path, as the update finds it.
std::string found_curl() { return program_on_path("curl").value(); }

TEST(Update, ChildCommandsTakeTheirArgumentsInOrder) {
  EXPECT_EQ(curl_command("/usr/bin/curl", "https://talk.example/releases/{a,b}[1-3]",
                         {"/tmp/p u/Parlune_update.exe", 536870912, 117}),
            (ChildCommand{"prlimit",
                          {"--fsize=536870912", "--core=0", "--", "/usr/bin/curl", "-g", "-s", "--connect-timeout",
                           "10", "-m", "117", "--max-filesize", "536870912", "-o", "/tmp/p u/Parlune_update.exe", "-w",
                           "%{http_code} %{redirect_url}", "https://talk.example/releases/{a,b}[1-3]"}}));
  EXPECT_EQ(fallback_download_command("/usr/bin/wget", "https://talk.example/releases/a", {"/tmp/x", 1000, 0}),
            (ChildCommand{"prlimit",
                          {"--fsize=1000", "--core=0", "--", "/usr/bin/wget", "-q", "--tries=1", "--max-redirect=0",
                           "-O", "/tmp/x", "https://talk.example/releases/a"}}));
}

TEST(Update, ProgramsAreFoundInTheAbsoluteFoldersOfTheSearchPath) {
  test::TempTree tree;
  const auto bin = tree.dir("bin");
  const auto other = tree.dir("other");
  test::write_file(bin / "tool", "#!/bin/sh\n");
  test::write_file(other / "tool", "#!/bin/sh\n");
  ::chmod((other / "tool").c_str(), 0755);
  test::ScopedEnv env({{"PATH", "relative:" + bin.string() + "::" + other.string()}});
  EXPECT_EQ(program_on_path("tool").value(), (other / "tool").string()) << "the first is not executable";
  EXPECT_EQ(program_on_path("missing").error_text(), "No such file or directory (os error 2)");
}

TEST(Update, VersionCheckTurnsEachEndOfCurlIntoItsText) {
  const std::string origin = "http://127.0.0.1:1";
  const std::string too_big = "버전 정보를 읽지 못했습니다: version document larger than 262144 bytes";
  struct Case {
    std::vector<Scripted> children;
    std::string expected;
    std::size_t runs = 1;
  };
  const std::string redirect = "302 " + origin + "/api/moved";
  const Case cases[] = {
      {{{ChildFailure{ChildFailureKind::start, "No such file or directory (os error 2)"}}},
       "버전 확인 실패: No such file or directory (os error 2)"},
      {{{ChildOutput{7, "000 ", ""}}}, "버전 확인 실패 (서버 연결)"},
      {{{ChildFailure{ChildFailureKind::timeout, ""}}}, "버전 확인 실패 (서버 연결)"},
      {{{ChildOutput{0, "200 ", ""}, "{\"a\":\"\xC3\"}"}},
       "버전 응답 해석 실패: invalid utf-8 sequence of 1 bytes from index 6"},
      // A stated length over the bound, and a body that passed it as it came.
      {{{ChildOutput{63, "200 ", ""}}}, too_big},
      {{{ChildOutput{128 + 25, "", ""}, std::string(262144, ' ')}}, too_big},
      {{{ChildOutput{0, "200 ", ""}, std::string(262145, ' ')}}, too_big},
      {{{ChildOutput{0, "302 http://127.0.0.1:2/api/app-version", ""}}},
       "버전 확인 실패: redirected off the service origin"},
      {{{ChildOutput{0, "302 " + origin + "evil.example/", ""}}}, "버전 확인 실패: redirected off the service origin"},
      {{{ChildOutput{0, redirect, ""}}, {ChildOutput{0, "200 ", ""}, "{\"update_url\":\"x\"}"}}, "(no error)", 2},
      {std::vector<Scripted>(6, {ChildOutput{0, redirect, ""}}), "버전 확인 실패 (서버 연결)", 6},
  };
  for (const Case& c : cases) {
    test::TempTree tree;
    ScriptedRunner runner;
    runner.results.assign(c.children.begin(), c.children.end());
    std::optional<Result<std::string>> got;
    fetch_version_document(runner, origin, tree.root(), [&](Result<std::string> text) { got = std::move(text); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(error_of(*got), c.expected) << c.children.front().body.value_or("").size();
    ASSERT_EQ(runner.ran.size(), c.runs);
    EXPECT_EQ(runner.ran[0], curl_command(found_curl(), origin + "/api/app-version",
                                          {(tree.root() / "app-version.json").string(), 262144, 30}));
    if (c.runs > 1) {
      EXPECT_EQ(runner.ran[1].args.back(), origin + "/api/moved");
    }
    EXPECT_TRUE(fs::is_empty(tree.root())) << "the document's file is removed";
  }
}

TEST(Update, ASecondCallWhileOneRunsIsRefusedAndChangesNothing) {
  test::TempTree tree;
  auto runner = std::make_shared<ScriptedRunner>();
  runner->hold = true;
  auto running = std::make_shared<std::atomic<bool>>(false);
  int folders = 0;
  const auto settings = [&] {
    return UpdateSettings{
        .service_origin = "http://127.0.0.1:1",
        .processes = runner,
        .update_dir = [&]() -> Result<fs::path> { return tree.dir("run" + std::to_string(++folders)); },
        .replace_and_restart = [](const fs::path&) { return CommandResult(CommandValue{}); },
        .running = running,
    };
  };
  std::vector<std::string> answers;
  const auto answer = [&](CommandResult result) { answers.push_back(result.ok() ? "null" : result.error_text()); };
  run_update(settings(), answer);
  ASSERT_EQ(runner->ran.size(), 1u);
  run_update(settings(), answer);
  run_update(settings(), answer);
  EXPECT_EQ(answers, (std::vector<std::string>{"업데이트가 이미 진행 중입니다", "업데이트가 이미 진행 중입니다"}));
  EXPECT_EQ(runner->ran.size(), 1u);
  EXPECT_EQ(folders, 1);

  // Once the first has answered, its folder is gone and the next may run.
  runner->held(ChildOutput{7, "", ""});
  EXPECT_EQ(answers.back(), "버전 확인 실패 (서버 연결)");
  EXPECT_FALSE(fs::exists(tree.root() / "run1"));
  run_update(settings(), answer);
  EXPECT_EQ(runner->ran.size(), 2u);
  runner->held(ChildOutput{7, "", ""});
  EXPECT_EQ(answers.size(), 4u);
}

TEST(Update, VersionDocumentIsReadAsTheServiceWroteIt) {
  const std::string prefix = "https://talk.example/releases/";
  const std::string digest(64, 'a');
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  struct Case {
    std::string document;
    std::string address_or_error;
    std::string digest = {};
  };
  const Case cases[] = {
      {R"({"update_url":"https://talk.example/releases/p.exe","update_sha256":")" + digest + R"("})", prefix + "p.exe",
       digest},
      {R"({"update_url":null,"download_url":"https://talk.example/releases/d.exe","update_sha256":")" + upper + R"("})",
       prefix + "d.exe", "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
      {R"({"download_url":"https://talk.example/releases/","update_sha256":")" + digest + R"("})", prefix, digest},
      // Lower-cased before its length is tested: the Kelvin sign (3 bytes) becomes "k".
      {R"({"update_url":"https://talk.example/releases/k","update_sha256":")" + digest.substr(1) + "\u212A\"}",
       prefix + "k", digest.substr(1) + "k"},
      // An empty update_url still counts, and fails the address test.
      {R"({"update_url":"","download_url":"https://talk.example/releases/d.exe"})",
       "허용되지 않은 업데이트 주소입니다"},
      {R"({"update_url":"https://TALK.example/releases/p.exe"})", "허용되지 않은 업데이트 주소입니다"},
      {R"({"update_url":"https://talk.example/releasesX/p.exe","update_sha256":")" + digest + R"("})",
       "허용되지 않은 업데이트 주소입니다"},
      {R"({"update_url":"https://talk.example/releases/p.exe"})", "서버가 업데이트 파일 해시를 주지 않았습니다"},
      {R"({"update_url":"https://talk.example/releases/p.exe","update_sha256":5})",
       "서버가 업데이트 파일 해시를 주지 않았습니다"},
      {R"({"update_url":"https://talk.example/releases/p.exe","update_sha256":")" + digest.substr(1) + R"("})",
       "서버가 업데이트 파일 해시를 주지 않았습니다"},
      {R"({"update_url":5,"download_url":false})", "서버에 업데이트 주소가 없습니다"},
      {R"(["https://talk.example/releases/p.exe"])", "서버에 업데이트 주소가 없습니다"},
      {"{}", "서버에 업데이트 주소가 없습니다"},
  };
  for (const Case& c : cases) {
    auto target = read_version_document(c.document, prefix);
    if (target) {
      EXPECT_EQ(target->address, c.address_or_error) << c.document;
      EXPECT_EQ(target->digest, c.digest) << c.document;
    } else {
      EXPECT_EQ(target.error_text(), c.address_or_error) << c.document;
    }
  }
  auto broken = read_version_document("<html>404</html>", prefix);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error_text(),
            "버전 정보를 읽지 못했습니다: [json.exception.parse_error.101] parse error at line 1, column 1: syntax "
            "error while parsing value - invalid literal; last read: '<'");
}

TEST(Update, PowerShellQuotingDoublesEverySingleQuote) {
  EXPECT_EQ(quote_for_powershell("C:\\Users\\O'Neil\\a‘b’c‚d‛e\"f“g”"), "C:\\Users\\O''Neil\\a‘‘b’’c‚‚d‛‛e\"f“g”");
  EXPECT_EQ(quote_for_powershell("''"), "''''");
  EXPECT_EQ(quote_for_powershell("사용자"), "사용자");
  EXPECT_EQ(fallback_download_script("https://t/releases/a'b", "C:\\T\\Parlune_update.exe"),
            "[Net.ServicePointManager]::SecurityProtocol=[Net.SecurityProtocolType]::Tls12;(New-Object "
            "Net.WebClient).DownloadFile('https://t/releases/a''b','C:\\T\\Parlune_update.exe')");
  EXPECT_EQ(update_restart_script("C:\\Users\\O’Neil\\Parlune.exe", "C:\\T\\Parlune_update.exe"),
            "Start-Sleep -Seconds 3;$d='C:\\Users\\O’’Neil\\Parlune.exe';$b=$d+'.bak';Remove-Item $b -Force "
            "-ErrorAction SilentlyContinue;$ok=$false;for($i=0;$i -lt 15;$i++){try{Rename-Item $d $b -Force "
            "-ErrorAction Stop;$ok=$true;break}catch{Start-Sleep -Seconds 1}};if($ok){Copy-Item "
            "'C:\\T\\Parlune_update.exe' $d -Force;Start-Process $d -ArgumentList '--updated'}");
}

TEST(Update, ShQuotingGivesShEveryTextAsOneLiteral) {
  const std::string texts[] = {
      "plain",   "it's here", "'", "''a'", "$HOME `id` $(id) \\ \" * ? ~ ; & | < >", "line\nbreak\ttab",
      "한글 ‘’", "-n",        ""};
  std::string script = "for a in";
  for (const auto& text : texts) script += " " + quote_for_sh(text);
  script += "; do printf '[%s]' \"$a\"; done";
  std::string expected;
  for (const auto& text : texts) expected += "[" + text + "]";
  EXPECT_EQ(test::run_process({"/bin/sh", "-c", script}).out, expected);
}

// An installation the test can make unwritable for this user: by its mode, or, for root,
// whom modes do not stop, by the immutable attribute. Undone when it goes.
class Installation {
 public:
  Installation() : exe_(tree_.dir("it's here") / "parlune") { test::write_file(exe_, "#!/bin/sh\n"); }
  ~Installation() {
    for (const auto& path : locked_) test::run_process({"/usr/bin/chattr", "-i", path.string()});
    ::chmod(exe_.parent_path().c_str(), 0700);
  }
  const fs::path& exe() const { return exe_; }
  // False when this machine cannot make it so.
  bool lock(const fs::path& path) {
    if (::geteuid() != 0) return ::chmod(path.c_str(), fs::is_directory(path) ? 0555 : 0444) == 0;
    if (test::run_process({"/usr/bin/chattr", "+i", path.string()}).exit_code != 0) return false;
    locked_.push_back(path);
    return true;
  }

 private:
  test::TempTree tree_;
  fs::path exe_;
  std::vector<fs::path> locked_;
};

TEST(Update, ReplaceAndRestartStartsTheScriptDetachedAndEndsTheProgram) {
  test::HeadlessApp app;
  ScriptedRunner runner;
  Installation installed;
  auto result = replace_and_restart(app.app(), runner, installed.exe(), "/tmp/u/Parlune_update.exe");
  ASSERT_TRUE(result.ok()) << result.error_text();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(result.value()));
  EXPECT_EQ(
      runner.detached,
      (std::vector<ChildCommand>{
          {"/bin/sh", {"-c", restart_sh_script(installed.exe().string(), "/tmp/u/Parlune_update.exe", ::getpid())}}}));
  EXPECT_EQ(app.backend.exit_code(), 0);
}

TEST(Update, ReplaceAndRestartKeepsTheProgramRunningWhenItCannotReplaceIt) {
  struct Case {
    const char* name;
    bool lock_folder;
    bool lock_program;
  };
  for (const Case& c : {Case{"folder", true, false}, Case{"program", false, true}}) {
    SCOPED_TRACE(c.name);
    test::HeadlessApp app;
    ScriptedRunner runner;
    Installation installed;
    const fs::path locked = c.lock_folder ? installed.exe().parent_path() : installed.exe();
    if (!installed.lock(locked)) GTEST_SKIP() << "cannot make a file unwritable here";
    auto result = replace_and_restart(app.app(), runner, installed.exe(), "/tmp/u");
    const std::string why =
        ::geteuid() == 0 ? "Operation not permitted (os error 1)" : "Permission denied (os error 13)";
    EXPECT_EQ(result.error_text(),
              "프로그램 폴더에 쓸 수 없어 업데이트할 수 없습니다: " + locked.string() + ": " + why);
    EXPECT_TRUE(runner.detached.empty());
    EXPECT_EQ(app.backend.exit_code(), std::nullopt);
  }
}

TEST(Update, ReplaceAndRestartKeepsTheProgramRunningWhenItCannotStart) {
  {
    test::HeadlessApp app;
    ScriptedRunner runner;
    Installation installed;
    runner.detached_outcome = make_error("Permission denied (os error 13)");
    auto result = replace_and_restart(app.app(), runner, installed.exe(), "/tmp/u");
    EXPECT_EQ(result.error_text(), "업데이트 스크립트 실패: Permission denied (os error 13)");
    EXPECT_EQ(app.backend.exit_code(), std::nullopt);
  }
  {
    test::HeadlessApp app;
    ScriptedRunner runner;
    auto result = replace_and_restart(app.app(), runner, make_error("No such file or directory (os error 2)"), "/u");
    EXPECT_EQ(result.error_text(), "No such file or directory (os error 2)");
    EXPECT_TRUE(runner.detached.empty());
    EXPECT_EQ(app.backend.exit_code(), std::nullopt);
  }
}

}  // namespace
}  // namespace parlune
