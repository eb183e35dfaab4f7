#include "framework/gtk/gtk_page_bridge.h"

#include <jsc/jsc.h>

#include "config/page_api_scripts.h"
#include "framework/page_origin.h"

namespace parlune::fw::gtk {

namespace {

// What a page call carries from the bridge script: {c: command, j: JSON text} or
// {c: command, b: base64 of the bytes} (typed arrays do not survive the trip as such). Nothing else in the message is read: the caller's
// window and origin come from the web view.
struct PageCall {
  std::string command;
  Payload args;
};

std::string property_string(JSCValue* object, const char* name, bool& present) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  present = jsc_value_is_string(value);
  std::string text;
  if (present) {
    char* raw = jsc_value_to_string(value);
    text = raw ? raw : "";
    g_free(raw);
  }
  g_object_unref(value);
  return text;
}

Result<PageCall> read_call(JSCValue* message) {
  const Error malformed = make_error("malformed page call");
  if (!jsc_value_is_object(message)) return malformed;
  bool present = false;
  PageCall call;
  call.command = property_string(message, "c", present);
  if (!present) return malformed;

  const std::string base64 = property_string(message, "b", present);
  if (present) {
    gsize length = 0;
    guchar* data = g_base64_decode(base64.c_str(), &length);
    call.args = Bytes(data, data + length);
    g_free(data);
    return call;
  }

  const std::string json_text = property_string(message, "j", present);
  if (!present) return malformed;
  auto json = nlohmann::json::parse(json_text, nullptr, false);
  if (json.is_discarded()) return malformed;
  call.args = std::move(json);
  return call;
}

// The page's promise, held until the call is answered; answered on the loop thread.
struct PendingReply {
  GtkBackend* backend;
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

void deliver(PendingReply pending, bool ok, const std::string& text) {
  if (ok) {
    // The bridge script parses the JSON text back into a value.
    JSCValue* value = jsc_value_new_string(pending.js, text.c_str());
    webkit_script_message_reply_return_value(pending.reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending.reply, text.c_str());
  }
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.js);
}

Responder make_responder(GtkBackend& backend, WebKitScriptMessageReply* reply, JSCContext* js) {
  PendingReply pending{&backend, webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js))};
  return Responder([pending](bool ok, std::string text) {
    if (pending.backend->on_loop_thread()) return deliver(pending, ok, text);
    pending.backend->post([pending, ok, text = std::move(text)] { deliver(pending, ok, text); });
  });
}

gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<WindowRecord*>(data);
  GtkBackend& backend = *window->backend;
  auto call = read_call(message);
  if (!call || !backend.sink()) {
    webkit_script_message_reply_return_error_message(reply, call ? "no application" : call.error_text().c_str());
    return TRUE;
  }
  Invocation invocation;
  invocation.command = std::move(call->command);
  invocation.args = std::move(call->args);
  invocation.window_label = window->entry.label;
  invocation.webview_label = window->entry.label;
  invocation.origin = page_origin_of(window->committed_uri);
  invocation.responder = make_responder(backend, reply, jsc_value_get_context(message));
  backend.sink()->invoke(std::move(invocation));
  return TRUE;
}

}  // namespace

std::vector<WebKitUserScript*> make_page_scripts(const std::vector<std::string_view>& scripts,
                                                 const std::string& handler_name) {
  std::vector<WebKitUserScript*> made;
  for (std::string_view script : scripts) {
    if (script.empty()) continue;
    std::string source(script);
    for (auto at = source.find(kBridgeHandlerToken); at != std::string::npos;
         at = source.find(kBridgeHandlerToken, at + handler_name.size()))
      source.replace(at, kBridgeHandlerToken.size(), handler_name);
    // Top frame only: a frame inside the page never receives the bridge or the name.
    made.push_back(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  }
  return made;
}

void attach_page_bridge(WindowRecord& window) {
  GtkBackend& backend = *window.backend;
  for (WebKitUserScript* script : backend.page_scripts()) webkit_user_content_manager_add_script(window.content, script);
  const std::string& name = backend.handler_name();
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content, name.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(window.content, signal.c_str(), G_CALLBACK(on_page_call), &window);
}

}  // namespace parlune::fw::gtk
