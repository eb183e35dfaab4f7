// The yardstick for start-up and memory: a bare WebKitGTK program with one window on
// one page from a custom scheme. Like the program's start page, the page heads for
// the service's login page 300 ms after it has loaded.
//
// Usage: bare_webkit SERVICE_ORIGIN

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

std::string g_page;

void answer(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* body = g_memory_input_stream_new_from_data(g_page.data(), static_cast<gssize>(g_page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(g_page.size()), "text/html");
  g_object_unref(body);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SERVICE_ORIGIN\n", argv[0]);
    return 2;
  }
  g_page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><p>start</p><script>"
      "setTimeout(function(){location.href='" +
      std::string(argv[1]) +
      "/login?app=1';},300);"
      "</script></body></html>";
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", answer, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 700);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app.localhost/index.html");
  gtk_main();
  return 0;
}
