// Opens through GIO: the handler the user's desktop settings pick for the URL's scheme (or
// the file's type) is started directly with the target as one argument; no shell runs.
#include <gio/gio.h>

#include "platform/opener.h"

namespace parlune::platform {
namespace {

std::string message(const GError* error) { return error != nullptr ? error->message : "unknown error"; }

class GioOpener final : public Opener {
 public:
  Status open(const std::string& target) override {
    std::string uri;
    if (target.find('\0') != std::string::npos) {
      return make_error("not a URL or an absolute path: " + target);
    } else if (!target.empty() && target.front() == '/') {
      g_autoptr(GError) error = nullptr;
      g_autofree gchar* file_uri = g_filename_to_uri(target.c_str(), nullptr, &error);
      if (file_uri == nullptr) return make_error(message(error));
      uri = file_uri;
    } else if (g_autofree gchar* scheme = g_uri_parse_scheme(target.c_str()); scheme != nullptr) {
      uri = target;
    } else {
      return make_error("not a URL or an absolute path: " + target);
    }
    g_autoptr(GError) error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    // What GIO says when nothing handles the address is too vague to show as it stands.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
      return make_error("no application is set up to open " + target);
    return make_error(message(error));
  }
};

}  // namespace

std::shared_ptr<Opener> make_system_opener() { return std::make_shared<GioOpener>(); }

}  // namespace parlune::platform
