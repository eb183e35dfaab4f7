// Notifications against a real private message bus, with a stand-in notification service.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/notifier.h"
#include "platform_fixture.h"
#include "support/thread_limit.h"

namespace parlune::platform {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::PrivateBus;
using test::ScopedEnv;
using test::TempTree;

// What one Notify call carried; actions and hints are kept only as counts.
struct ReceivedCall {
  std::string app_name;
  guint32 replaces_id;
  std::string icon;
  std::string summary;
  std::string body;
  size_t actions;
  size_t hints;
  gint32 timeout;
};

// Owns the service's name on the bus and records each Notify; a silent one never answers.
class StandInService {
 public:
  // The constructor blocks on the future until run() reports, so capturing ready by reference is
  // sound. On failure it quits the loop, which run() stores before reporting, joins the thread and
  // throws.
  StandInService(const std::string& address, bool answers) : answers_(answers) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] { run(address, ready); });
    if (!started.get()) {
      g_main_loop_quit(loop_);
      thread_.join();
      throw std::runtime_error("the stand-in service did not start");
    }
  }
  // Quits the service's loop and joins; run() releases the connection and any unanswered calls
  // after the loop ends.
  ~StandInService() {
    while (loop_ == nullptr) std::this_thread::yield();
    g_main_loop_quit(loop_);
    thread_.join();
  }

  std::vector<ReceivedCall> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  // Declares one Notify method with eight inputs and a uint output, the signature the notifier
  // calls.
  static constexpr const char* kInterface =
      "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
      "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
      "</method></interface></node>";

  // Runs on the service thread. The "&s" strings are borrowed from parameters and copied into the
  // record; "@as" and "@a{sv}" return new references, released after counting. A silent service
  // keeps the invocation without replying, so the caller times out.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self_pointer) {
    auto* self = static_cast<StandInService*>(self_pointer);
    const gchar *app_name, *icon, *summary, *body;
    guint32 replaces_id;
    GVariant *actions, *hints;
    gint32 timeout;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces_id, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    {
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back({app_name, replaces_id, icon, summary, body, g_variant_n_children(actions),
                              g_variant_n_children(hints), timeout});
    }
    g_variant_unref(actions);
    g_variant_unref(hints);
    if (self->answers_) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    } else {
      self->unanswered_.push_back(invocation);
    }
  }

  // Makes a fresh context this thread's default so that the connection dispatches on this thread's
  // loop. It then connects as a bus client, exports the object and asks the bus for the well-known
  // name; ok is true only if every step succeeded.
  void run(const std::string& address, std::promise<bool>& ready) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
    bool ok = connection != nullptr &&
              g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                                &vtable, this, nullptr, nullptr) != 0;
    if (ok) {
      GVariant* owned = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, nullptr);
      ok = owned != nullptr;
      if (owned) g_variant_unref(owned);
    }
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    // Stored before ready is set, so the constructor's failure path and the destructor always find
    // a loop to quit.
    loop_ = loop;
    ready.set_value(ok);
    g_main_loop_run(loop);
    // Releases the held invocations of a silent service once the loop has stopped.
    for (GDBusMethodInvocation* invocation : unanswered_) g_object_unref(invocation);
    g_main_loop_unref(loop);
    g_dbus_node_info_unref(node);
    if (connection) g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  bool answers_;
  std::thread thread_;
  // Atomic because the service thread writes it and the test thread reads it.
  std::atomic<GMainLoop*> loop_ = nullptr;
  std::mutex mutex_;
  std::vector<ReceivedCall> calls_;
  std::vector<GDBusMethodInvocation*> unanswered_;
};

// Members initialize in order: the private bus, then the environment pointing the session bus at
// it, and only then the notifier, so the notifier sees this bus.
class NotifierTest : public ::testing::Test {
 protected:
  TempTree tree;
  PrivateBus bus{tree, "bus"};
  ScopedEnv env{{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}, {"XDG_RUNTIME_DIR", tree.dir("run").string()}}};
  std::shared_ptr<Notifier> notifier = make_system_notifier("Parlune");

  // Waits for the outcome (a generous limit guards against a hang only).
  static Status show(Notifier& notifier, const Notification& notification) {
    // The promise sits in a shared_ptr so that a callback firing after show() has thrown still
    // writes into live memory.
    auto answer = std::make_shared<std::promise<Status>>();
    auto answered = answer->get_future();
    notifier.notify(notification, [answer](Status shown) { answer->set_value(std::move(shown)); });
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) throw std::runtime_error("no answer");
    return answered.get();
  }
  Status show(const Notification& notification) { return show(*notifier, notification); }
};

// Checks the fields the notifier fixes: its app name, replaces id 0, empty icon, no actions or
// hints, timeout -1. A missing body arrives empty, and the invalid byte and the embedded NUL each
// arrive as the replacement character.
TEST_F(NotifierTest, NotificationReachesTheService) {
  StandInService service(bus.address(), true);
  ASSERT_TRUE(show({"새 메시지", "안녕하세요"}));
  ASSERT_TRUE(show({"title only", std::nullopt}));
  // Bytes that are not UTF-8 cannot go on the bus as they are; they arrive replaced.
  ASSERT_TRUE(show({"bad \xff byte", std::string("nul\0inside", 10)}));

  auto calls = service.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].app_name, "Parlune");
  EXPECT_EQ(calls[0].replaces_id, 0u);
  EXPECT_EQ(calls[0].icon, "");
  EXPECT_EQ(calls[0].summary, "새 메시지");
  EXPECT_EQ(calls[0].body, "안녕하세요");
  EXPECT_EQ(calls[0].actions, 0u);
  EXPECT_EQ(calls[0].hints, 0u);
  EXPECT_EQ(calls[0].timeout, -1);
  EXPECT_EQ(calls[1].body, "");
  EXPECT_EQ(calls[2].summary, "bad \xef\xbf\xbd byte");
  EXPECT_EQ(calls[2].body, "nul\xef\xbf\xbdinside");
}

// With no process owning the name, the bus's own error text follows the fixed prefix.
TEST_F(NotifierTest, MissingServiceIsAnError) {
  auto shown = show({"title", "body"});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error_text(),
            "desktop notifications unavailable: The name org.freedesktop.Notifications was not provided by any "
            ".service files");
}

// The call reached the service once; the failure comes from the missing reply.
TEST_F(NotifierTest, ServiceThatNeverAnswersIsAnError) {
  StandInService silent(bus.address(), false);
  auto shown = show({"title", "body"});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error_text(), "desktop notifications unavailable: Timeout was reached");
  EXPECT_EQ(silent.calls().size(), 1u);
}

TEST_F(NotifierTest, PendingNotificationsHoldNoThreadAndEachIsAnsweredOnce) {
  constexpr int kCalls = 100;  // under the bus's own limit of pending replies per connection
  {
    StandInService first(bus.address(), true);
    // A first notification runs before threads_before is counted, so whatever the notifier sets up
    // on its first use is already in that count.
    ASSERT_TRUE(show({"connect", "first"}));
  }
  StandInService silent(bus.address(), false);
  const int threads_before = test::thread_count();
  std::mutex mutex;
  std::vector<std::vector<std::string>> answers(kCalls);
  std::atomic<int> answered = 0;
  for (int i = 0; i < kCalls; ++i) {
    // The callbacks may run on another thread: answers is guarded by the mutex and answered is
    // atomic.
    notifier->notify({"title", std::to_string(i)}, [&, i](Status shown) {
      std::lock_guard lock(mutex);
      answers[i].push_back(shown ? "shown" : shown.error_text());
      ++answered;
    });
  }
  // Every call is on its way to the service before any has been answered.
  while (silent.calls().size() < kCalls && answered.load() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // An unchanged thread count shows that 100 pending calls took no thread each.
  EXPECT_EQ(test::thread_count(), threads_before);
  while (answered.load() < kCalls) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::lock_guard lock(mutex);
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(answers[i], std::vector<std::string>{"desktop notifications unavailable: Timeout was reached"}) << i;
  }
}

// With the address unset, a freshly made notifier reports that there is no session bus.
TEST_F(NotifierTest, NoSessionBusIsAnError) {
  ScopedEnv no_bus{{{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}}};
  auto shown = show(*make_system_notifier("Parlune"), {"title", "body"});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error_text(), "desktop notifications unavailable: no session bus");
}

// After the bus stops, a notification fails; once a new bus exists at a new address, the same
// notifier delivers again, and only the later call reaches the new service.
TEST_F(NotifierTest, ReconnectsAfterTheBusWasRestarted) {
  {
    StandInService service(bus.address(), true);
    ASSERT_TRUE(show({"before", "restart"}));
  }
  bus.stop();
  EXPECT_FALSE(show({"while", "down"}));

  PrivateBus restarted(tree, "bus2");
  ScopedEnv new_address{{{"DBUS_SESSION_BUS_ADDRESS", restarted.address()}}};
  StandInService service(restarted.address(), true);
  ASSERT_TRUE(show({"after", "restart"}));
  ASSERT_EQ(service.calls().size(), 1u);
  EXPECT_EQ(service.calls()[0].summary, "after");
}

}  // namespace
}  // namespace parlune::platform
