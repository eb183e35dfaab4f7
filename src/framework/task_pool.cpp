#include "framework/task_pool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace parlune::fw {

namespace {

class TaskPool {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    // Each waiting worker takes one task; start a new worker when they are all spoken for.
    if (waiting_ >= queue_.size()) {
      ready_.notify_one();
      return;
    }
    lock.unlock();
    std::thread([this] { work(); }).detach();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty()) {
        ++waiting_;
        // An idle worker leaves after a while; spawn() starts a new one when needed.
        const bool has_work = ready_.wait_for(lock, std::chrono::seconds(30), [&] { return !queue_.empty(); });
        --waiting_;
        if (!has_work) return;
      }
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
  std::size_t waiting_ = 0;
};

TaskPool& pool() {
  // Never destroyed: detached workers may still be running when the process ends.
  static auto* instance = new TaskPool();
  return *instance;
}

}  // namespace

void spawn_task(std::function<void()> task) { pool().spawn(std::move(task)); }

}  // namespace parlune::fw
