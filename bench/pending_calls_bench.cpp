// A flood of waiting calls: notifications that a notification service never answers, sent
// through the page bridge's notify command, and slow child processes. Prints the thread
// count and memory of this process before, at the peak and after every call has been
// answered.
//   pending_calls_bench [notifications=10000] [children=1000]
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "config/window_table.h"
#include "framework/app.h"
#include "framework/framework_commands.h"
#include "framework/headless/headless_backend.h"
#include "platform/notifier.h"
#include "platform/process_runner.h"

// environ is passed to posix_spawnp, so dbus-daemon inherits this process's environment.
extern char** environ;

namespace {

using namespace parlune;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Sample {
  long threads = 0;
  long rss_kib = 0;
};

Sample sample() {
  Sample s;
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    // substr(8) drops "Threads:", and stol skips the spaces before the number. A field missing
    // from the file leaves its value at 0.
    if (line.starts_with("Threads:")) s.threads = std::stol(line.substr(8));
    if (line.starts_with("VmRSS:")) s.rss_kib = std::stol(line.substr(6));
  }
  return s;
}

void report(const char* what, const Sample& s) {
  std::printf("  %-44s threads %5ld   RSS %8.1f MiB\n", what, s.threads, s.rss_kib / 1024.0);
  std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "pending_calls_bench: %s\n", why.c_str());
  std::exit(1);
}

// A message bus of its own that lets one connection wait for many replies.
struct PrivateBus {
  pid_t pid = -1;
  std::string address;
  fs::path dir;

  PrivateBus() {
    // mkdtemp rewrites the XXXXXX in place, so the string's buffer must be writable; the folder it
    // makes holds the config and the bus socket.
    std::string pattern = (fs::temp_directory_path() / "parlune-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temp folder");
    dir = pattern;
    // The bus listens inside the temporary folder and allows all traffic. It raises the replies
    // one connection may await to 100000 and the reply timeout to 600000 ms, so the default 10,000
    // pending notify calls on one connection fit.
    std::ofstream(dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << dir.string()
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow "
           "own=\"*\"/></policy>"
           "<limit name=\"max_replies_per_connection\">100000</limit>"
           "<limit name=\"reply_timeout\">600000</limit>"
           "</busconfig>\n";
    int out[2];
    if (::pipe(out) != 0) fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon's standard output goes into the pipe, and --print-address=1 writes the address
    // there. The child closes its copy of the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string config = "--config-file=" + (dir / "bus.conf").string();
    char* argv[] = {const_cast<char*>("dbus-daemon"), config.data(), const_cast<char*>("--nofork"),
                    const_cast<char*>("--print-address=1"), nullptr};
    if (::posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, argv, environ) != 0) fail("dbus-daemon did not start");
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The address is read one byte at a time, up to the first newline or end of output. An empty
    // result ends the program.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    if (address.empty()) fail("dbus-daemon gave no address");
  }
  // Terminates the daemon and reaps it, then removes the folder; errors from the removal are
  // ignored.
  ~PrivateBus() {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// A notification service in a process of its own that takes every call and never answers.
pid_t start_silent_service(const std::string& address) {
  // The child writes '1' only after it owns the service name. The parent blocks on that byte; if
  // the child exits first, the read returns 0, and the parent fails.
  int ready[2];
  if (::pipe(ready) != 0) fail("no pipe");
  const pid_t pid = ::fork();
  if (pid < 0) fail("no fork");
  if (pid > 0) {
    ::close(ready[1]);
    char c = 0;
    if (::read(ready[0], &c, 1) != 1 || c != '1') fail("the silent service did not start");
    ::close(ready[0]);
    return pid;
  }
  ::close(ready[0]);
  // Declares the Notify method with arguments of type susssasa{sv}i and a uint32 reply.
  static const char* kInterface =
      "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
      "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
      "</method></interface></node>";
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection == nullptr) ::_exit(1);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  // Each call is kept and never answered.
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer) { g_object_ref(invocation); },
      nullptr,
      nullptr,
      {}};
  // Exports the handler at the notification path, on the private bus's connection.
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  // Claims the name org.freedesktop.Notifications with a 5 s timeout. Without the name, the child
  // exits with status 1 before writing the ready byte.
  GVariant* owned =
      g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (owned == nullptr) ::_exit(1);
  (void)!::write(ready[1], "1", 1);
  // The loop dispatches incoming calls until main sends SIGTERM after the notification flood.
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  ::_exit(0);
}

// Counts answers and their texts, from whichever thread answers.
struct Answers {
  std::mutex mutex;
  std::map<std::string, int> texts;
  std::atomic<int> count = 0;

  // The text is counted under the mutex before `count` rises, so once wait_for sees a count, all
  // of those texts are already in the map.
  void add(const std::string& text) {
    {
      std::lock_guard lock(mutex);
      ++texts[text];
    }
    ++count;
  }
  // Polls every 20 ms, and returns only once `expected` answers have arrived.
  void wait_for(int expected) {
    while (count.load() < expected) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void print() {
    std::lock_guard lock(mutex);
    for (const auto& [text, n] : texts) std::printf("    %6d x %s\n", n, text.c_str());
  }
};

void notification_flood(int calls, const std::string& bus_address) {
  std::printf("%d notifications through the page bridge, against a service that never answers:\n", calls);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
  fw::HeadlessBackend backend;
  fw::AppHandlers handlers;
  handlers.platform.notifier = platform::make_system_notifier("Parlune");
  AppContext context;
  context.config.product_name = "Parlune";
  context.config.windows = window_table();
  auto core = std::make_shared<fw::AppCore>(backend, std::move(handlers), std::move(context));
  backend.attach(*core);
  const fw::App app = core->app();

  Answers answers;
  report("before", sample());
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    fw::Invocation call;
    call.command = "plugin:notification|notify";
    call.args = nlohmann::json{{"options", {{"title", "새 메시지"}, {"body", "메시지 " + std::to_string(i)}}}};
    call.window_label = call.webview_label = "main";
    // Success is recorded as "shown" and a failure by its error text, so print() groups identical
    // outcomes with their counts.
    call.responder = fw::Responder([&answers](bool ok, std::string text) { answers.add(ok ? "shown" : text); });
    if (!fw::handle_framework_command(app, call)) fail("notify was not handled");
  }
  const auto handed = Clock::now();
  // The peak starts from a sample taken right after hand-off. It is then raised by samples every
  // 20 ms until the first answer arrives.
  Sample peak = sample();
  // The peak is while every call waits; sample until the first answers come.
  while (answers.count.load() == 0) {
    Sample now = sample();
    if (now.threads > peak.threads) peak.threads = now.threads;
    if (now.rss_kib > peak.rss_kib) peak.rss_kib = now.rss_kib;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  report("peak (all pending)", peak);
  answers.wait_for(calls);
  const auto all = Clock::now();
  report("after every call was answered", sample());
  std::printf("  handed on in %.0f ms; all answered after %.0f ms\n",
              std::chrono::duration<double, std::milli>(handed - start).count(),
              std::chrono::duration<double, std::milli>(all - start).count());
  answers.print();
}

void children_flood(int children) {
  std::printf("%d children pending at once (each sleeps 3 s):\n", children);
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // The soft limit on open descriptors is raised to the hard limit, so that it does not limit how
  // many children run at once.
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
  auto runner = platform::make_system_process_runner();
  Answers answers;
  report("before", sample());
  const auto start = Clock::now();
  for (int i = 0; i < children; ++i) {
    // Each child runs `sleep 3` with a 60 s limit. The callback records the exit code, or the
    // failure's detail.
    runner->run({"sleep", {"3"}}, {.limit = std::chrono::seconds(60)}, [&answers](platform::ChildResult result) {
      if (const auto* out = std::get_if<platform::ChildOutput>(&result)) {
        answers.add("exit " + std::to_string(out->exit_code));
      } else {
        answers.add("failure: " + std::get<platform::ChildFailure>(result).detail);
      }
    });
  }
  report("peak (all pending)", sample());
  answers.wait_for(children);
  report("after every child was answered", sample());
  std::printf("  all answered after %.0f ms\n",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  answers.print();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which sends no calls.
  const int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int children = argc > 2 ? std::atoi(argv[2]) : 1000;
  PrivateBus bus;
  // The silent service lives only through the notification flood and is terminated before the
  // children run. The bus lasts until main returns.
  const pid_t service = start_silent_service(bus.address);
  notification_flood(calls, bus.address);
  ::kill(service, SIGTERM);
  ::waitpid(service, nullptr, 0);
  children_flood(children);
  return 0;
}
