// The program's own road for a page call, measured from the page: the real context,
// permission table and command router on the GTK backend, with `main` on a page of
// the service origin given on the command line. Beside the page bridge, main's web
// view gets one bare message handler that answers at once, so the page can time a
// bare WebKit round trip in the same run.
//
// Usage: bridge_roundtrip_bench SERVICE_ORIGIN   (main loads SERVICE_ORIGIN/bench)

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/builtin_pages.h"
#include "config/window_table.h"
#include "framework/app.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/gtk/gtk_backend_impl.h"
#include "lib/context_thread.h"
#include "lib/pending_nav.h"
#include "lib/route_command.h"

using namespace parlune;

namespace {

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "null");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SERVICE_ORIGIN\n", argv[0]);
    return 2;
  }
  const std::string origin = argv[1];
  auto owned = fw::make_gtk_backend();
  auto& backend = static_cast<fw::gtk::GtkBackend&>(*owned);

  fw::AppHandlers builder;
  builder.state->manage(std::make_shared<PendingNav>());
  builder.command_handler = route_command;
  builder.setup = [&backend, origin](const fw::App& app) -> Status {
    // The blank page first (the start page would head for the built-in service).
    WindowEntry entry = *app.config().window(kMainLabel);
    entry.url = "popup.html";
    auto made = app.window_builder(entry);
    if (!made) return made.error();
    auto main = made->build();
    if (!main) return main.error();
    fw::gtk::WindowRecord* record = backend.find_window(kMainLabel);
    webkit_user_content_manager_register_script_message_handler_with_reply(record->content.get(), "bare", nullptr);
    g_signal_connect(record->content.get(), "script-message-with-reply-received::bare", G_CALLBACK(answer_at_once),
                     nullptr);
    return main->navigate(origin + "/bench");
  };

  FixedData data = builtin_fixed_data();
  data.service_origin = origin;
  data.dev_url_text = origin + "/login?app=1";
  AppContext context = build_context_or_exit(builtin_embedded_pages(), data);
  auto outcome = fw::run_app(backend, std::move(builder), std::move(context));
  if (!outcome) {
    std::fprintf(stderr, "bench failed to start: %s\n", outcome.error_text().c_str());
    return 1;
  }
  std::fflush(nullptr);
  std::_Exit(*outcome);
}
