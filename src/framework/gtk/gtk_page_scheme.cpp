/*
 * Serves the application's embedded pages to the web views over a custom scheme.
 * register_page_scheme hooks answer to the context with the backend as data. answer accepts only
 * local-page addresses, asks serve_page for the path under the configured policy, and finishes
 * each request with the page's bytes, MIME type and policy header, or with an error.
 */
#include "framework/gtk/gtk_page_scheme.h"

#include "framework/page_origin.h"
#include "framework/page_server.h"

namespace parlune::fw::gtk {

namespace {

GQuark page_error_quark() { return g_quark_from_static_string("parlune-page-error"); }

// Every failure carries this domain and code 404; only the text tells the causes apart.
void fail(WebKitURISchemeRequest* request, const std::string& text) {
  g_autoptr(GError) error = g_error_new_literal(page_error_quark(), 404, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
}

// Only the embedded pages are ever answered: no path reaches the file system.
void answer(WebKitURISchemeRequest* request, gpointer data) {
  auto* backend = static_cast<GtkBackend*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto address = url::parse(uri ? uri : "");
  if (!address || !is_local_page(*address)) return fail(request, "not a page of the local page origin");
  // A backend without a core, or a core without embedded pages, fails the request instead of
  // serving anything.
  const AppContext* context = backend->core() ? &backend->core()->context() : nullptr;
  if (!context || !context->embedded_pages) return fail(request, "no embedded pages");
  auto page = serve_page(*context->embedded_pages, context->config.csp, address->path_view());
  if (!page) return fail(request, page.error_text());

  // The body moves to the heap and the GBytes frees it, so the stream can read it after answer
  // returns, without a copy.
  auto* body = new std::string(std::move(page->body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, page->mime_type.c_str());
  g_autoptr(SoupMessageHeaders) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (page->content_security_policy)
    soup_message_headers_append(headers, "Content-Security-Policy", page->content_security_policy->c_str());
  // The response takes the header set over, so the pointer is stolen from g_autoptr.
  webkit_uri_scheme_response_set_http_headers(response, g_steal_pointer(&headers));
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_page_scheme(GtkBackend& backend, WebKitWebContext* context) {
  const std::string scheme(kPageScheme);
  // The backend is passed raw with no destroy notify, so it must outlive the context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer, &backend, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        scheme.c_str());
}

}  // namespace parlune::fw::gtk
