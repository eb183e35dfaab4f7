#include "framework/gtk/gtk_request_checks.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/random.h"
#include "framework/gtk/gtk_window.h"
#include "framework/gtk/web_extension/request_check_protocol.h"

namespace parlune::fw::gtk {

namespace {

using request_check::Answer;
using request_check::kMaxAddress;
using request_check::Question;

// Loop thread only.
std::vector<WindowRecord*>& checked_windows() {
  static std::vector<WindowRecord*> windows;
  return windows;
}

// The window's hook decides; a page of no registered window (a pop-up) goes its way.
bool judge(std::uint64_t page, std::string_view uri) {
  for (WindowRecord* window : checked_windows())
    if (window->view && webkit_web_view_get_page_id(window->view) == page) return navigation_allowed(*window, uri);
  return true;
}

// One web process's connection: what it has sent that is not yet answered.
struct Asker {
  int fd = -1;
  std::string pending;
  std::size_t skipping = 0;  // the rest of an address too long to read
  ~Asker() { close(fd); }
};

bool answer(Asker& asker, std::uint32_t serial, bool allowed) {
  const Answer answer{serial, allowed ? 1u : 0u};
  // The asker waits for it, so its buffer has room.
  return send(asker.fd, &answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(sizeof answer);
}

// Answers every whole question received; false once the asker cannot be answered.
bool answer_pending(Asker& asker) {
  for (;;) {
    if (asker.skipping > 0) {
      const std::size_t dropped = std::min(asker.skipping, asker.pending.size());
      asker.pending.erase(0, dropped);
      asker.skipping -= dropped;
      if (asker.skipping > 0) return true;
    }
    if (asker.pending.size() < sizeof(Question)) return true;
    Question question;
    std::memcpy(&question, asker.pending.data(), sizeof question);
    if (question.length > kMaxAddress) {
      asker.pending.erase(0, sizeof question);
      asker.skipping = question.length;
      if (!answer(asker, question.serial, false)) return false;
      continue;
    }
    if (asker.pending.size() < sizeof question + question.length) return true;
    const std::string uri = asker.pending.substr(sizeof question, question.length);
    asker.pending.erase(0, sizeof question + question.length);
    if (!answer(asker, question.serial, judge(question.page, uri))) return false;
  }
}

gboolean on_question(gint fd, GIOCondition, gpointer data) {
  auto& asker = *static_cast<Asker*>(data);
  char chunk[16384];
  for (;;) {
    const ssize_t got = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got > 0) {
      asker.pending.append(chunk, std::size_t(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return G_SOURCE_REMOVE;  // the web process has gone
  }
  return answer_pending(asker) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void free_asker(gpointer data) { delete static_cast<Asker*>(data); }

// Only processes of this user may ask.
bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

gboolean on_connection(gint listener, GIOCondition, gpointer) {
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return G_SOURCE_CONTINUE;
    if (!same_user(fd)) {
      close(fd);
      continue;
    }
    auto* asker = new Asker;
    asker->fd = fd;
    g_unix_fd_add_full(G_PRIORITY_HIGH, fd, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_question, asker,
                       free_asker);
  }
}

// A listening socket in the abstract namespace under a random name, so no other
// program can take the name first; none when it cannot be made.
std::string listen_for_questions() {
  std::string name = "parlune-requests-";
  for (int i = 0; i < 2; ++i) {
    const Result<std::uint64_t> value = random_u64();
    if (!value) return {};
    name += std::to_string(*value);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {};
  const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return {};
  }
  g_unix_fd_add_full(G_PRIORITY_HIGH, fd, G_IO_IN, on_connection, nullptr, nullptr);
  return name;
}

// The extension's folder, looked up beside the running program: where it is
// installed, else where the build puts it.
std::string extension_folder() {
  g_autofree gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (!program) return {};
  g_autofree gchar* dir = g_path_get_dirname(program);
  for (const char* relative : {"../" PARLUNE_WEB_EXTENSION_DIR, PARLUNE_WEB_EXTENSION_DIR}) {
    g_autofree gchar* folder = g_build_filename(dir, relative, nullptr);
    if (g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
  }
  return {};
}

struct Setup {
  std::string folder;
  std::string socket_name;
};

void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  const auto& setup = *static_cast<const Setup*>(data);
  webkit_web_context_set_web_extensions_directory(context, setup.folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_new_string(setup.socket_name.c_str()));
}

}  // namespace

void start_request_checks(WebKitWebContext* context) {
  static bool started = false;
  if (started) return;
  started = true;
  std::string folder = extension_folder();
  if (folder.empty()) return;
  std::string name = listen_for_questions();
  if (name.empty()) return;
  auto* setup = new Setup{std::move(folder), std::move(name)};  // kept for the life of the process
  g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions), setup);
}

void check_requests_of(WindowRecord& window) { checked_windows().push_back(&window); }

void stop_checking_requests_of(WindowRecord& window) { std::erase(checked_windows(), &window); }

}  // namespace parlune::fw::gtk
