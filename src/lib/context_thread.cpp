/*
 * Builds the application context on a separately created pthread with a chosen stack size, then
 * joins it. run_on_thread hands thread_main a pointer to a ThreadJob on its own stack frame, which
 * stays valid because the thread is joined before that frame ends. guarded_context_build turns
 * anything the builder throws into a failure report and an empty result. context_or_exit runs the
 * guarded build on that thread and calls fatal_exit when the thread cannot start or no context
 * comes back.
 */
#include "lib/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "base/os_error.h"
#include "lib/fatal.h"

namespace parlune {

namespace {

struct ThreadJob {
  const char* name;
  std::function<void()> body;
};

void* thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  pthread_setname_np(pthread_self(), job->name);
  job->body();
  return nullptr;
}

}  // namespace

Status run_on_thread(const char* name, std::size_t stack_size, std::function<void()> body) {
  ThreadJob job{name, std::move(body)};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A failed stack-size setting leaves rc non-zero, so no thread is created and the same error
  // path reports it; the attribute is destroyed either way.
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error(os_error_text(rc));
  // The caller blocks here, which is what lets the body's by-reference captures and the
  // stack-resident job outlive the thread's use of them.
  pthread_join(thread, nullptr);
  return {};
}

std::optional<AppContext> guarded_context_build(const std::function<AppContext()>& build) {
  // Whatever ends the build (an allocation failure, a JSON error) is the thread's fatal
  // error: left to escape, it would end the process through std::terminate instead.
  try {
    return build();
  } catch (const ContextBuildFailed&) {
    return std::nullopt;  // the builder has written its report
  } catch (const std::exception& e) {
    report_context_failure(e.what());
  } catch (...) {
    report_context_failure("unknown exception");
  }
  return std::nullopt;
}

std::optional<AppContext> build_app_context_thread(std::unique_ptr<const EmbeddedPages> pages, const FixedData& data) {
  // The lambda captures `pages` by reference and moves from it, so it must run at most once,
  // within this call.
  return guarded_context_build([&] { return build_app_context(std::move(pages), data); });
}

AppContext context_or_exit(const std::function<AppContext()>& build) {
  std::optional<AppContext> context;
  auto started =
      run_on_thread(kContextThreadName, kContextThreadStack, [&] { context = guarded_context_build(build); });
  // The message's 8MiB is the value of kContextThreadStack, 8 × 1024 × 1024 bytes.
  if (!started) fatal_exit("unable to create thread with 8MiB stack: " + started.error_text());
  if (!context) fatal_exit("the application context failed during its creation");
  return std::move(*context);
}

AppContext build_context_or_exit(std::unique_ptr<const EmbeddedPages> pages, const FixedData& data) {
  return context_or_exit([&] { return build_app_context(std::move(pages), data); });
}

}  // namespace parlune
