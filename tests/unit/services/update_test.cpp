// The update's pure pieces, its child commands against a scripted runner, and the
// replace-and-restart step against the headless application.

#include <deque>
#include <future>

#include <gtest/gtest.h>

#include "services/update.h"
#include "support/headless_app.h"
#include "support/subprocess.h"

namespace parlune {
namespace {

using platform::ChildCommand;
using platform::ChildFailure;
using platform::ChildFailureKind;
using platform::ChildOutput;
using platform::ChildResult;

// Answers each child with the next scripted result, at once; records what was asked.
class ScriptedRunner : public platform::ProcessRunner {
 public:
  std::deque<ChildResult> results;
  std::vector<ChildCommand> ran;
  std::vector<ChildCommand> detached;
  Status detached_outcome;

  void run(ChildCommand command, platform::ChildLimits limits, platform::ChildDone done) override {
    EXPECT_FALSE(limits.limit.has_value()) << "curl's own limits end it";
    ran.push_back(std::move(command));
    ChildResult result = results.empty() ? ChildResult(ChildOutput{}) : results.front();
    if (!results.empty()) results.pop_front();
    done(std::move(result));
  }
  Status start_detached(ChildCommand command) override {
    detached.push_back(std::move(command));
    return detached_outcome;
  }
};

std::string error_of(const Result<std::string>& result) { return result.ok() ? "(no error)" : result.error_text(); }

TEST(Update, ChildCommandsTakeTheirArgumentsInOrder) {
  EXPECT_EQ(version_check_command("https://talk.example/api/app-version"),
            (ChildCommand{
                "curl", {"-L", "-s", "--connect-timeout", "10", "-m", "30", "https://talk.example/api/app-version"}}));
  EXPECT_EQ(curl_download_command("/tmp/p u/Parlune_update.exe", "https://talk.example/releases/a b"),
            (ChildCommand{"curl",
                          {"-L", "-s", "--connect-timeout", "10", "-m", "120", "-o", "/tmp/p u/Parlune_update.exe",
                           "https://talk.example/releases/a b"}}));
  EXPECT_EQ(fallback_download_command("/tmp/x", "https://talk.example/releases/a"),
            (ChildCommand{"wget", {"-q", "--tries=1", "-O", "/tmp/x", "https://talk.example/releases/a"}}));
}

TEST(Update, FetchTextTurnsEachFailureOfCurlIntoItsText) {
  struct Case {
    ChildResult child;
    std::string expected;
  };
  const Case cases[] = {
      {ChildFailure{ChildFailureKind::start, "No such file or directory (os error 2)"},
       "버전 확인 실패: No such file or directory (os error 2)"},
      {ChildOutput{7, "", "refused"}, "버전 확인 실패 (서버 연결)"},
      {ChildOutput{0, "{\"a\":\"\xC3\"}", ""}, "버전 응답 해석 실패: invalid utf-8 sequence of 1 bytes from index 6"},
  };
  for (const Case& c : cases) {
    ScriptedRunner runner;
    runner.results = {c.child};
    std::optional<Result<std::string>> got;
    fetch_text(runner, "http://127.0.0.1:1/api/app-version", [&](Result<std::string> text) { got = std::move(text); });
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(error_of(*got), c.expected);
    EXPECT_EQ(runner.ran, std::vector{version_check_command("http://127.0.0.1:1/api/app-version")});
  }
  ScriptedRunner runner;
  runner.results = {ChildOutput{0, "{\"update_url\":\"x\"}", "progress on stderr"}};
  std::optional<Result<std::string>> got;
  fetch_text(runner, "a", [&](Result<std::string> text) { got = std::move(text); });
  EXPECT_EQ(got->value(), "{\"update_url\":\"x\"}");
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

TEST(Update, ReplaceAndRestartStartsTheScriptDetachedAndEndsTheProgram) {
  test::HeadlessApp app;
  ScriptedRunner runner;
  auto result =
      replace_and_restart(app.app(), runner, std::filesystem::path("/opt/it's/parlune"), "/tmp/u/Parlune_update.exe");
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(result.value()));
  EXPECT_EQ(runner.detached,
            (std::vector<ChildCommand>{
                {"/bin/sh", {"-c", restart_sh_script("/opt/it's/parlune", "/tmp/u/Parlune_update.exe")}}}));
  EXPECT_EQ(app.backend.exit_code(), 0);
}

TEST(Update, ReplaceAndRestartKeepsTheProgramRunningWhenItCannotStart) {
  {
    test::HeadlessApp app;
    ScriptedRunner runner;
    runner.detached_outcome = make_error("Permission denied (os error 13)");
    auto result = replace_and_restart(app.app(), runner, std::filesystem::path("/opt/p"), "/tmp/u");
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
