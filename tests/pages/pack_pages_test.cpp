// The page packer as the build runs it: what it refuses to store.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using parlune::test::run_process;

// Passes every check of the packer: the doctype first, a UTF-8 charset, a style with the nonce
// placeholder, and one inline script holding the origin placeholder.
const std::string kGoodPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"UTF-8\"><style nonce=\"__PARLUNE_STYLE_NONCE__\">p{}</style>"
    "</head><body><script>const SERVER_URL = '__PARLUNE_SERVICE_ORIGIN__';</script></body></html>\n";

class PackPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so runs and tests never share page
    // or output files.
    dir_ = fs::temp_directory_path() / ("pack-pages-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes `page` as page.html and runs the packer binary to store it under /page.html with
  // `origin`, writing out.cpp in the same folder. It answers the exit code and the error output.
  parlune::test::ProcessResult pack(const std::string& page, const std::string& origin) {
    const fs::path file = dir_ / "page.html";
    std::ofstream(file, std::ios::binary) << page;
    return run_process({PARLUNE_PACK_PAGES, "--origin", origin, "--out", (dir_ / "out.cpp").string(), "--page",
                        "/page.html=" + file.string()});
  }

  fs::path dir_;
};

TEST_F(PackPages, WritesTheOriginAndHashesTheStoredScript) {
  const auto result = pack(kGoodPage, "http://127.0.0.1:8765");
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::ifstream in(dir_ / "out.cpp");
  const std::string generated((std::istreambuf_iterator<char>(in)), {});
  // The generated source must hold a sha256 script hash and the table row binding /page.html to
  // its body and hashes.
  EXPECT_NE(generated.find("{HashKind::script, \"'sha256-"), std::string::npos);
  EXPECT_NE(generated.find("{\"/page.html\", kPage0, kPage0Hashes}"), std::string::npos);
}

TEST_F(PackPages, RefusesWhatItMustNotStore) {
  // Replaces only the first occurrence of `from` in the good page, so each case breaks exactly one
  // thing.
  auto with = [](const std::string& from, const std::string& to) {
    std::string page = kGoodPage;
    page.replace(page.find(from), from.size(), to);
    return page;
  };
  // Each case gives a page, an origin and a piece of the expected error text. The first four keep
  // the good page and pass origins the packer refuses; the rest keep a valid origin and alter the
  // page.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {kGoodPage, "https://x.example';alert(1);'", "is not a service origin"},
      {kGoodPage, "https://talk.example.com/", "is not a service origin"},
      {kGoodPage, "http://talk.example.com", "is not a service origin"},
      {kGoodPage, "https://Talk.example.com", "is not a service origin"},
      {with("<!DOCTYPE html>", "<html>"), "https://a.example", "must begin with <!DOCTYPE html>"},
      {with("<meta charset=\"UTF-8\">", ""), "https://a.example", "must declare <meta charset=\"UTF-8\">"},
      {with(" nonce=\"__PARLUNE_STYLE_NONCE__\"", ""), "https://a.example", "a <style> element lacks"},
      {with("p{}", "p{content:'__PARLUNE_STYLE_NONCE__'}"), "https://a.example", "style-nonce placeholder"},
      {with("<script>", "<script src=\"x.js\">"), "https://a.example", "pages load no external script"},
      {with("<script>", "<script nonce=\"1\">"), "https://a.example", "scripts are admitted by hash"},
      {with("</script>", ""), "https://a.example", "without its end tag"},
  };
  // Every refusal must exit with 1, name its reason on the error output, and leave no out.cpp
  // behind.
  for (const auto& [page, origin, message] : cases) {
    const auto result = pack(page, origin);
    EXPECT_EQ(result.exit_code, 1) << message;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.cpp")) << message;
  }
}

}  // namespace
