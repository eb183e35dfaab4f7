/*
 * Runs one lazily started background thread that iterates a GLib main context forever, and queues
 * work onto it. The first call to runtime_context creates the context and the thread, under a
 * mutex so concurrent first calls share one. run_on_runtime hands each piece of work to that
 * context, and a thread-local flag tells that thread apart.
 */
#include "platform/posix/runtime_loop.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "base/os_error.h"

namespace parlune::platform::posix {

namespace {

// Set only by the loop thread, before it starts iterating.
thread_local bool is_runtime_thread = false;

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // One-shot: the source is removed after one run, which then calls drop_work to free the heap
  // copy of the work.
  return G_SOURCE_REMOVE;
}

void drop_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

Result<GMainContext*> runtime_context() {
  static std::mutex mutex;
  // Never released: the thread runs until the process ends.
  static GMainContext* context = nullptr;
  std::lock_guard lock(mutex);
  // If starting the thread failed, this stays null and `fresh` is freed, so the next call tries
  // again.
  if (context != nullptr) return context;
  g_autoptr(GMainContext) fresh = g_main_context_new();
  try {
    std::thread([context = fresh] {
      is_runtime_thread = true;
      // Makes the context this thread's default, so sources the work attaches to the default
      // context run here.
      g_main_context_push_thread_default(context);
      for (;;) g_main_context_iteration(context, TRUE);
    }).detach();
  } catch (const std::system_error& error) {
    return make_error(os_error_text(error.code().value()));
  }
  // Ownership moves to the static only after the thread started.
  context = static_cast<GMainContext*>(g_steal_pointer(&fresh));
  return context;
}

Status run_on_runtime(std::function<void()> work) {
  auto context = runtime_context();
  if (!context) return context.error();
  // GLib runs the work at once when the calling thread already owns the context; otherwise it is
  // queued as a source.
  g_main_context_invoke_full(*context, G_PRIORITY_DEFAULT, run_work, new std::function<void()>(std::move(work)),
                             drop_work);
  return {};
}

bool on_runtime_thread() { return is_runtime_thread; }

}  // namespace parlune::platform::posix
