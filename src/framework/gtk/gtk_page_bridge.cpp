#include "framework/gtk/gtk_page_bridge.h"

#include <jsc/jsc.h>

#include <memory>
#include <span>

#include "config/page_api_scripts.h"
#include "framework/call_payload.h"
#include "framework/page_origin.h"

namespace parlune::fw::gtk {

namespace {

// What a page call carries from the bridge script: {c: command, j: JSON text} or
// {c: command, b: base64 of the bytes} (typed arrays do not survive the trip as such).
// Nothing else in the message is read: the caller's window and origin come from the web view.

// Shared: the loader that reads a call's arguments is copyable.
using JscValue = std::shared_ptr<JSCValue>;

JscValue property(JSCValue* object, const char* name) {
  return JscValue(jsc_value_object_get_property(object, name), Releaser<g_object_unref>());
}

// All bytes of a string, NULs included.
std::string string_bytes(JSCValue* value) {
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return std::string(data ? data : "", size);
}

// The argument text is left in the message until the call is admitted.
ArgsLoader args_loader(JscValue text, PayloadForm form) {
  return [text = std::move(text), form]() -> Result<Payload> {
    gsize size = 0;
    g_autofree char* data = static_cast<char*>(g_bytes_unref_to_data(jsc_value_to_string_as_bytes(text.get()), &size));
    return read_call_payload(form, std::span<char>(data, size));
  };
}

Status read_call(JSCValue* message, Invocation& call) {
  if (!jsc_value_is_object(message)) return malformed_call();
  const JscValue command = property(message, "c");
  if (!jsc_value_is_string(command.get())) return malformed_call();
  call.command = string_bytes(command.get());
  if (JscValue bytes = property(message, "b"); jsc_value_is_string(bytes.get())) {
    call.load_args = args_loader(std::move(bytes), PayloadForm::base64);
  } else if (JscValue json = property(message, "j"); jsc_value_is_string(json.get())) {
    call.load_args = args_loader(std::move(json), PayloadForm::json);
  } else {
    return malformed_call();
  }
  return {};
}

// The page's promise, held until the call is answered; answered on the loop thread,
// where its references are let go.
struct PendingReply {
  GtkBackend* backend;
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

using OwnedReply = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// The text is handed over, not copied (a file's reply is up to 400 MiB), and freed as
// soon as the page's string is made from it.
JSCValue* page_string(JSCContext* js, std::string text) {
  auto* owned = new std::string(std::move(text));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer held) { delete static_cast<std::string*>(held); }, owned);
  return jsc_value_new_string_from_bytes(js, bytes);
}

// Both answers travel as values, whole (an error text may hold a NUL): the JSON text
// as a string, which the bridge script parses; an error text as {e: text}.
void deliver(PendingReply pending, bool ok, std::string text) {
  const OwnedReply reply(pending.reply);
  g_autoptr(JSCContext) js = pending.js;
  g_autoptr(JSCValue) value = page_string(js, std::move(text));
  if (ok) return webkit_script_message_reply_return_value(reply.get(), value);
  g_autoptr(JSCValue) error = jsc_value_new_object(js, nullptr, nullptr);
  jsc_value_object_set_property(error, "e", value);
  webkit_script_message_reply_return_value(reply.get(), error);
}

Responder make_responder(GtkBackend& backend, WebKitScriptMessageReply* reply, JSCContext* js) {
  PendingReply pending{&backend, webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))};
  return Responder([pending](bool ok, std::string text) {
    if (pending.backend->on_loop_thread()) return deliver(pending, ok, std::move(text));
    pending.backend->post([pending, ok, text = std::move(text)]() mutable { deliver(pending, ok, std::move(text)); });
  });
}

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<WindowRecord*>(data);
  GtkBackend& backend = *window->backend;
  Invocation invocation;
  invocation.responder = make_responder(backend, reply, jsc_value_get_context(message));
  if (auto read = read_call(message, invocation); !read) {
    invocation.responder.reject(read.error_text());
    return TRUE;
  }
  if (!backend.sink()) {
    invocation.responder.reject("no application");
    return TRUE;
  }
  invocation.window_label = window->entry.label;
  invocation.webview_label = window->entry.label;
  invocation.origin = page_origin_of(window->committed_uri);
  invocation.page = window->page;
  backend.sink()->invoke(std::move(invocation));
  return TRUE;
}

}  // namespace

PageScripts make_page_scripts(const std::vector<std::string_view>& scripts, const std::string& handler_name) {
  PageScripts made;
  for (std::string_view script : scripts) {
    if (script.empty()) continue;
    std::string source(script);
    for (auto at = source.find(kBridgeHandlerToken); at != std::string::npos;
         at = source.find(kBridgeHandlerToken, at + handler_name.size()))
      source.replace(at, kBridgeHandlerToken.size(), handler_name);
    // Top frame only: a frame inside the page never receives the bridge or the name.
    made.emplace_back(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  }
  return made;
}

void attach_page_bridge(WindowRecord& window) {
  GtkBackend& backend = *window.backend;
  WebKitUserContentManager* content = window.content.get();
  for (const auto& script : backend.page_scripts()) webkit_user_content_manager_add_script(content, script.get());
  const std::string& name = backend.handler_name();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_page_call), &window);
}

}  // namespace parlune::fw::gtk
