// The workers for blocking work: a few threads, any number of tasks.
#include "framework/task_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/thread_limit.h"

namespace parlune::fw {
namespace {

// Every one of the 2000 tasks must run exactly once, and while they run the process may grow by at
// most four threads over its starting count.
TEST(TaskPool, AFloodOfTasksRunsOnAFewThreadsEachOnce) {
  constexpr int kTasks = 2000;
  const int threads_before = test::thread_count();
  std::mutex mutex;
  std::vector<int> runs(kTasks, 0);
  int most_threads = 0;
  std::promise<void> all_done;
  std::atomic<int> left = kTasks;
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(spawn_task([&, i] {
      {
        std::lock_guard lock(mutex);
        ++runs[i];
        most_threads = std::max(most_threads, test::thread_count());
      }
      // The atomic decrement lets exactly one task, the last to finish, fulfil the promise.
      if (--left == 0) all_done.set_value();
    }));
  }
  all_done.get_future().wait();
  std::lock_guard lock(mutex);
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[i], 1) << i;
  EXPECT_LE(most_threads, threads_before + 4);
}

TEST(TaskPool, NoWorkerThatCanStartIsAnErrorNotAnEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a re-executed child where new threads are forbidden, spawn_task must return the EAGAIN
  // error text without the task running. Exit codes 2 and 3 mark a failed setup or a task that
  // ran.
  EXPECT_EXIT(
      {
        if (!test::forbid_new_threads()) ::_exit(2);
        bool ran = false;
        auto queued = spawn_task([&] { ran = true; });
        std::fprintf(stderr, "[%s]\n", queued ? "queued" : queued.error_text().c_str());
        ::_exit(ran ? 3 : 0);
      },
      ::testing::ExitedWithCode(0),
      "\\[no worker thread could be started: Resource temporarily unavailable \\(os error 11\\)\\]");
}

}  // namespace
}  // namespace parlune::fw
