/*
 * Checks run_on_thread and the context-building helpers. The named context thread must get an 8
 * MiB stack that can really be used, and a thread that cannot start must be an error carrying the
 * OS error. A bad fixed-data version must yield no context and one stderr line, and
 * context_or_exit must turn any exception from a build into a fatal report and exit code 101.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <functional>
#include <new>

#include <nlohmann/json.hpp>

#include "lib/context_thread.h"
#include "support/no_pages.h"

namespace parlune {
namespace {

using test::NoPages;

// Touches `bytes` of stack below the caller, so an undersized stack would fault.
__attribute__((noinline)) int use_stack(std::size_t bytes) {
  // alloca plus volatile writes, one per 4096-byte page, make the stack really be touched down to
  // bytes below the caller; the function returns the 1 from the first write.
  volatile char* block = static_cast<volatile char*>(__builtin_alloca(bytes));
  for (std::size_t i = 0; i < bytes; i += 4096) block[i] = 1;
  return block[0];
}

TEST(ContextThread, HasAnEightMebibyteStackAndItsName) {
  std::size_t stack_size = 0;
  char name[32] = {};
  int touched = 0;
  auto started = run_on_thread(kContextThreadName, kContextThreadStack, [&] {
    pthread_attr_t attr;
    // An ASSERT here only returns from the lambda; the outer checks then see the unchanged zero
    // values.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Far more than a default 1 MiB reserve, well inside 8 MiB.
    touched = use_stack(7 * 1024 * 1024);
  });
  ASSERT_TRUE(started.ok()) << started.error_text();
  // 8388608 is 8 * 1024 * 1024.
  EXPECT_EQ(stack_size, 8388608u);
  EXPECT_STREQ(name, "create-context");
  EXPECT_EQ(touched, 1);
}

TEST(ContextThread, AThreadThatCannotStartIsAnError) {
  // A stack far beyond the address space cannot be had.
  auto started = run_on_thread("too-big", std::size_t(1) << 62, [] {});
  ASSERT_FALSE(started.ok());
  // The error text includes the OS error number in parentheses.
  EXPECT_NE(started.error_text().find("(os error "), std::string::npos);
}

TEST(ContextThread, BuildsTheContextOrReportsTheFailedParse) {
  std::optional<AppContext> good;
  ASSERT_TRUE(run_on_thread(kContextThreadName, kContextThreadStack, [&] {
                good = build_app_context_thread(std::make_unique<NoPages>(), builtin_fixed_data());
              }).ok());
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->config.windows.size(), 7u);

  FixedData bad = builtin_fixed_data();
  bad.version_text = "two";
  // Starting with a value proves the failed build really resets it to empty.
  std::optional<AppContext> none = AppContext{};
  testing::internal::CaptureStderr();
  ASSERT_TRUE(run_on_thread(kContextThreadName, kContextThreadStack, [&] {
                none = build_app_context_thread(std::make_unique<NoPages>(), bad);
              }).ok());
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(none.has_value());
  EXPECT_TRUE(report.starts_with("thread 'create-context' failed at config/context_builder.cpp:")) << report;
  EXPECT_NE(report.find("invalid version \"two\""), std::string::npos) << report;
  // The whole report is a single line ending in a newline.
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);
}

// A build that fails any other way still gets the thread's report, then the exit line
// and code 101, never an abort.
TEST(ContextThreadDeathTest, AnyExceptionOfTheBuildEndsWithTheFatalReportAndCode101) {
  // Each case runs context_or_exit in a child process. The expected output is the thread report
  // for that exception kind, then the exit line, and nothing more.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::function<AppContext()> build;
    const char* report;
  };
  const Case cases[] = {
      {[]() -> AppContext { throw std::bad_alloc(); }, "failed at .*context_thread.cpp:[0-9]+:[0-9]+: std::bad_alloc"},
      {[]() -> AppContext { throw nlohmann::json::parse_error::create(101, 1, "bad", nullptr); },
       "failed at .*: \\[json.exception.parse_error.101\\]"},
      {[]() -> AppContext { throw 7; }, "failed at .*: unknown exception"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(context_or_exit(c.build), testing::ExitedWithCode(101),
                std::string("^thread 'create-context' ") + c.report +
                    "[^\n]*\nthe application context failed during its creation\n$");
  }
}

}  // namespace
}  // namespace parlune
