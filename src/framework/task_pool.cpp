#include "framework/task_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/os_error.h"

namespace parlune::fw {

namespace {

// Enough to keep blocking work moving; a flood of calls costs queue entries, not threads.
constexpr std::size_t kMaxWorkers = 4;
constexpr const char* kNoWorker = "no worker thread could be started: ";

class TaskPool {
 public:
  Status spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= queue_.size() || workers_ == kMaxWorkers) {
      ready_.notify_one();
      return {};
    }
    try {
      std::thread([this] { work(); }).detach();
      ++workers_;
    } catch (const std::system_error& error) {
      // A running worker will get to it; with none, the caller answers instead.
      if (workers_ > 0) return {};
      queue_.pop_back();
      return make_error(kNoWorker + os_error_text(error.code().value()));
    }
    return {};
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [&] { return !queue_.empty(); });
      --idle_;
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
};

TaskPool& pool() {
  // Never destroyed: the workers run until the process ends.
  static auto* instance = new TaskPool();
  return *instance;
}

}  // namespace

Status spawn_task(std::function<void()> task) { return pool().spawn(std::move(task)); }

}  // namespace parlune::fw
