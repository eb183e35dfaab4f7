// Loaded into each web process of the program. Before a page's top frame sends a
// document request to a web address (a navigation, or each hop of its redirects), it
// asks the program whether the request may go, and fails it when the answer is no.
// It judges nothing itself: the program decides with the window's navigation hook.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "framework/gtk/web_extension/request_check_protocol.h"

namespace {

using parlune::fw::gtk::request_check::Answer;
using parlune::fw::gtk::request_check::Question;

// How long a question waits. The program answers from its event loop, which never
// waits long; past this the request is dropped.
constexpr int kPatienceMs = 10000;

// Where a refused request is sent instead: nowhere.
constexpr char kRefused[] = "parlune-refused:";

int channel = -1;  // to the program; -1: nobody to ask
std::uint32_t last_serial = 0;

void close_channel() {
  close(channel);
  channel = -1;
}

bool write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = send(channel, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= std::size_t(written);
  }
  return true;
}

// The program's answer to question `serial`; no answer counts as no. Answers to
// questions given up on before are passed over.
bool answer_to(std::uint32_t serial) {
  Answer answer{};
  std::size_t got = 0;
  for (;;) {
    pollfd ready{channel, POLLIN, 0};
    const int polled = poll(&ready, 1, kPatienceMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t read_now = recv(channel, reinterpret_cast<char*>(&answer) + got, sizeof answer - got, 0);
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now <= 0) {
      close_channel();
      return false;
    }
    got += std::size_t(read_now);
    if (got < sizeof answer) continue;
    got = 0;
    if (answer.serial == serial) return answer.allowed == 1;
  }
}

bool allowed(std::uint64_t page, std::string_view uri) {
  if (uri.size() > parlune::fw::gtk::request_check::kMaxAddress) return false;
  const Question question{++last_serial, std::uint32_t(uri.size()), page};
  if (!write_all(reinterpret_cast<const char*>(&question), sizeof question) || !write_all(uri.data(), uri.size())) {
    close_channel();
    return false;
  }
  return answer_to(question.serial);
}

// The engine does not say which frame a request is for. The page's address is its top
// frame's, the provisional one while a load is under way (after each redirect hop it
// has taken), so a document request of the top frame is the one for that address, or
// the next hop from it. A request the engine marks as for another destination (a
// frame's) is never the top frame's.
bool for_top_document(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected) {
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request))
    if (const char* destination = soup_message_headers_get_one(headers, "Sec-Fetch-Dest"))
      if (std::strcmp(destination, "document") != 0) return false;
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* uri = redirected ? webkit_uri_response_get_uri(redirected) : webkit_uri_request_get_uri(request);
  return page_uri && uri && std::strcmp(page_uri, uri) == 0;
}

// Only web addresses are asked about: the program decides every other address when
// the navigation is proposed, before any request exists.
gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected, gpointer) {
  if (channel < 0) return FALSE;
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || !(g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:"))) return FALSE;
  if (!for_top_document(page, request, redirected)) return FALSE;
  // Dropping the request (returning TRUE) would have the frame show an empty document
  // in place of the page; an address of no scheme the engine knows fails the load
  // instead, before anything is sent, and the page stays as it was.
  if (!allowed(webkit_web_page_get_id(page), uri)) webkit_uri_request_set_uri(request, kRefused);
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

// The program's listening socket, by its name in the abstract namespace.
int connect_to(std::string_view name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.empty() || name.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The program hands over the name of its socket. Without it, or when it cannot be
// reached, nothing is asked.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* name = const_cast<GVariant*>(data);
  if (!name || !g_variant_is_of_type(name, G_VARIANT_TYPE_STRING)) return;
  gsize length = 0;
  const char* text = g_variant_get_string(name, &length);
  channel = connect_to(std::string_view(text, length));
  if (channel >= 0) g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
