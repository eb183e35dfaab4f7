// A small program on the GTK backend for the tests: it creates the windows of the real
// window table, then reads requests from standard input on a thread of its own (never
// the loop thread) and prints each outcome, and every event, as one line.
//
//   op LABEL KIND [ARG...]   a window request; prints "ok [VALUE]" or "error TEXT"
//   js LABEL SCRIPT          runs SCRIPT in the page; prints "ok VALUE" (its string form)
//   await LABEL BODY         runs BODY as an async function in the page; prints "ok VALUE"
//                            (both open a page that still waits, as a script of the shell's does)
//   close LABEL              the user closes the window (a close request)
//   tray_press BUTTON TYPE   a press on the tray icon: BUTTON 1..3, TYPE single|double|release
//   menu INDEX               the user picks the tray menu's item INDEX
//   tray_tooltip             prints the tray's tooltip
//   contract                 runs the backend contract's cases; prints "ok" or "error BREACHES"
//   view_uri LABEL           the address of the window's web view as WebKit has it, past the framework
//   build_main               builds `main` (started with "deferred", setup builds none)
//   read PATH                read_file_base64 of PATH; prints "ok BASE64 NAME SIZE" or "error TEXT"
//   exit CODE                ends the loop; after it, one more request is made from a thread
//
// Events: "event close_requested LABEL", "event tray KIND BUTTON STATE", "event menu ID",
// "event navigation_refused URL", "event files_dropped LABEL PATHS" (PATHS a JSON array).
//
// Started with "drops", `main` takes file drops, and the shell's window-event handler
// hands them on as the program does.

#include <brotli/encode.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "config/page_api_scripts.h"
#include "config/permission_table.h"
#include "config/window_table.h"
#include "contract/backend_contract.h"
#include "framework/app.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/gtk/gtk_backend_impl.h"
#include "framework/gtk/gtk_tray.h"
#include "services/commands.h"
#include "shell/window_events.h"

using namespace parlune;
using namespace parlune::fw;

namespace {

std::mutex print_mutex;
std::optional<App> probe_app;  // set by the setup hook, before any request is read

void say(const std::string& line) {
  std::lock_guard lock(print_mutex);
  std::cout << line << std::endl;
}

// Pages of solid colours, so a screenshot shows which page each window holds.
class ProbePages : public EmbeddedPages {
 public:
  ProbePages() {
    add("/index.html",
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>probe main</title>"
        "<style nonce=\"__PARLUNE_STYLE_NONCE__\">body{margin:0;background:#f78429}</style>"
        "</head><body><h1>main</h1></body></html>");
    add("/popup.html",
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>probe popup</title>"
        "<style nonce=\"__PARLUNE_STYLE_NONCE__\">body{margin:0;background:#2a6fdb}</style>"
        "</head><body></body></html>");
    add("/notif-popup.html",
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>probe toast</title>"
        "<style nonce=\"__PARLUNE_STYLE_NONCE__\">body{margin:0;background:#1e9e4a}</style>"
        "</head><body></body></html>");
    add("/second.html",
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"><title>probe second</title>"
        "</head><body></body></html>");
  }
  std::optional<std::span<const std::uint8_t>> page(std::string_view key) const override {
    auto it = pages_.find(std::string(key));
    if (it == pages_.end()) return std::nullopt;
    return std::span<const std::uint8_t>(it->second);
  }
  std::vector<PageHash> hashes(std::string_view) const override { return {}; }

 private:
  void add(const std::string& key, const std::string& text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    pages_[key] = std::move(out);
  }
  std::map<std::string, std::vector<std::uint8_t>> pages_;
};

AppContext probe_context(bool drops) {
  AppContext context;
  context.config.identifier = "com.drovane.talk.probe";
  context.config.windows = window_table();
  for (auto& entry : context.config.windows) entry.drag_drop_enabled = drops && entry.label == kMainLabel;
  context.config.csp = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";
  context.config.inject_page_api = true;
  context.config.plugin_config = {{"shell", {{"open", true}}}};
  context.embedded_pages = std::make_unique<ProbePages>();
  context.page_api_scripts = page_api_scripts();
  if (auto table = build_permission_table("https://talk.drovane.com")) context.permission_table = std::move(*table);
  std::vector<std::uint8_t> orange;
  for (int i = 0; i < 16 * 16; ++i) orange.insert(orange.end(), {0xf7, 0x84, 0x29, 0xff});
  context.app_icon = RgbaImage{16, 16, std::move(orange)};
  return context;
}

std::string value_text(const OpValue& value) {
  struct {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(bool b) const { return b ? " true" : " false"; }
    std::string operator()(const std::string& s) const { return " " + s; }
    std::string operator()(const MonitorInfo& m) const {
      std::ostringstream out;
      out << " " << m.x << " " << m.y << " " << m.width << " " << m.height << " " << m.scale_factor;
      return out.str();
    }
    std::string operator()(std::uint64_t handle) const { return " " + std::to_string(handle); }
    std::string operator()(const WindowFacts& f) const {
      std::ostringstream out;
      out << " " << f.inner.x << " " << f.inner.y << " " << f.inner.width << " " << f.inner.height;
      return out.str();
    }
  } visit;
  return std::visit(visit, value);
}

std::optional<WindowOpKind> kind_of(const std::string& name) {
  for (int k = 0; k <= int(WindowOpKind::toggle_maximize); ++k)
    if (name == to_string(WindowOpKind(k))) return WindowOpKind(k);
  return std::nullopt;
}

std::string rest_of(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

void request(std::istringstream& in) {
  std::string label, kind_name;
  in >> label >> kind_name;
  auto kind = kind_of(kind_name);
  if (!kind) return say("error unknown request " + kind_name);
  WindowOp op = WindowOp::of(*kind);
  if (*kind == WindowOpKind::set_focusable || *kind == WindowOpKind::set_always_on_top) {
    std::string flag;
    in >> flag;
    op.flag = flag == "true";
  } else if (*kind == WindowOpKind::set_position) {
    in >> op.position.x >> op.position.y;
  } else {
    op.text = rest_of(in);
  }
  auto outcome = Window(probe_app->core(), label).request(op);
  say(outcome ? "ok" + value_text(*outcome) : "error " + outcome.error_text());
}

void finish_script(GObject* view, GAsyncResult* result, gpointer data, bool awaited) {
  auto* promise = static_cast<std::shared_ptr<std::promise<std::string>>*>(data);
  GError* error = nullptr;
  JSCValue* value = awaited
                        ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)
                        : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    (*promise)->set_value(std::string("error ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    (*promise)->set_value(std::string("ok ") + (text ? text : ""));
    g_free(text);
    g_object_unref(value);
  }
  delete promise;
}

void run_script(gtk::GtkBackend& backend, std::istringstream& in, bool awaited) {
  std::string label;
  in >> label;
  const std::string script = rest_of(in);
  probe_app->core()->deferred_loads().open_now(label);
  auto answer = std::make_shared<std::promise<std::string>>();
  auto future = answer->get_future();
  auto started = backend.on_loop<Status>([&]() -> Status {
    auto* window = backend.find_window(label);
    if (!window) return make_error(window_not_found_text(label));
    if (!window->view) return make_error("the window has no page");
    auto* holder = new std::shared_ptr<std::promise<std::string>>(answer);
    if (awaited) {
      webkit_web_view_call_async_javascript_function(
          window->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
          [](GObject* view, GAsyncResult* result, gpointer data) { finish_script(view, result, data, true); }, holder);
    } else {
      webkit_web_view_evaluate_javascript(
          window->view, script.c_str(), -1, nullptr, nullptr, nullptr,
          [](GObject* view, GAsyncResult* result, gpointer data) { finish_script(view, result, data, false); }, holder);
    }
    return {};
  });
  if (!started) return say("error " + started.error_text());
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return say("error script timed out");
  say(future.get());
}

Status build_main(const App& app) {
  auto builder = app.window_builder(*app.config().window("main"));
  if (!builder) return builder.error();
  // Navigation to any page whose address holds "blocked" is refused.
  builder->on_navigation([](const url::Url& target) {
    if (target.href().find("blocked") == std::string::npos) return true;
    say("event navigation_refused " + target.href());
    return false;
  });
  if (auto built = builder->build(); !built) return built.error();
  return {};
}

void act(gtk::GtkBackend& backend, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "op") return request(in);
  if (verb == "contract") {
    std::string breaches;
    for (const auto& breach : test::backend_contract_breaches(*probe_app)) breaches += breach + "; ";
    return say(breaches.empty() ? "ok" : "error " + breaches);
  }
  if (verb == "view_uri") {
    std::string label;
    in >> label;
    auto uri = backend.on_loop<Result<std::string>>([&]() -> Result<std::string> {
      auto* window = backend.find_window(label);
      if (!window) return make_error(window_not_found_text(label));
      const char* address = window->view ? webkit_web_view_get_uri(window->view) : nullptr;
      return std::string(address ? address : "");
    });
    return say(uri ? "ok " + *uri : "error " + uri.error_text());
  }
  if (verb == "build_main") {
    auto built = build_main(*probe_app);
    return say(built ? "ok" : "error " + built.error_text());
  }
  if (verb == "js") return run_script(backend, in, false);
  if (verb == "await") return run_script(backend, in, true);
  if (verb == "close") {
    std::string label;
    in >> label;
    auto done = backend.on_loop<Status>([&]() -> Status {
      auto* window = backend.find_window(label);
      if (!window) return make_error(window_not_found_text(label));
      gtk_window_close(GTK_WINDOW(window->window));
      return {};
    });
    return say(done ? "ok" : "error " + done.error_text());
  }
  if (verb == "tray_press" || verb == "menu" || verb == "tray_tooltip") {
    int first = 0;
    std::string type;
    in >> first >> type;
    auto done = backend.on_loop<Result<std::string>>([&]() -> Result<std::string> {
      auto* tray = backend.find_tray("main");
      if (!tray) return make_error("no tray");
      if (verb == "tray_tooltip") return " " + tray->tooltip();
      if (verb == "menu") {
        if (first < 0 || std::size_t(first) >= tray->menu_items().size()) return make_error("no such item");
        gtk_menu_item_activate(GTK_MENU_ITEM(tray->menu_items()[std::size_t(first)]));
        return std::string();
      }
      if (!tray->status_icon()) return make_error("the status icon is not shown");
      GdkEvent* event = gdk_event_new(type == "release"  ? GDK_BUTTON_RELEASE
                                      : type == "double" ? GDK_2BUTTON_PRESS
                                                         : GDK_BUTTON_PRESS);
      event->button.button = guint(first);
      event->button.time = GDK_CURRENT_TIME;
      gboolean handled = FALSE;
      g_signal_emit_by_name(tray->status_icon(), type == "release" ? "button-release-event" : "button-press-event",
                            event, &handled);
      gdk_event_free(event);
      if (gtk_widget_get_visible(tray->menu())) {
        gtk_menu_popdown(GTK_MENU(tray->menu()));
        return std::string(" menu_shown");
      }
      return std::string();
    });
    return say(done ? "ok" + *done : "error " + done.error_text());
  }
  if (verb == "read") {
    const std::string path = rest_of(in);
    auto read = backend.on_loop<CommandResult>([&] { return read_file_base64(path); });
    if (!read) return say("error " + read.error_text());
    const auto& file = std::get<FileReadResult>(*read);
    return say("ok " + file.base64 + " " + file.name + " " + std::to_string(file.size));
  }
  if (verb == "exit") {
    int code = 0;
    in >> code;
    backend.exit(code);
    return say("ok");
  }
  say("error unknown verb " + verb);
}

const char* tray_kind(TrayEvent::Kind kind) {
  switch (kind) {
    case TrayEvent::Kind::click: return "click";
    case TrayEvent::Kind::double_click: return "double_click";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "deferred": no main window until asked, and the hidden windows' pages wait for it.
  const bool deferred = argc > 1 && std::string(argv[1]) == "deferred";
  const bool drops = argc > 1 && std::string(argv[1]) == "drops";
  auto owned = make_gtk_backend();
  auto& backend = static_cast<gtk::GtkBackend&>(*owned);

  AppHandlers builder;
  // get_pending_nav answers what reached the shell: the caller as the backend saw it
  // and the arguments as they arrived.
  builder.command_handler = [](const App&, Invocation& call) {
    if (call.command != "get_pending_nav") return false;
    nlohmann::json seen = {{"label", call.window_label},
                           {"origin", call.origin.is_local() ? std::string("local") : call.origin.url()->href()}};
    if (const auto* bytes = std::get_if<Bytes>(&call.args)) seen["bytes"] = *bytes;
    else seen["args"] = std::get<nlohmann::json>(call.args);
    // Answered from another thread, as the long commands are.
    std::thread([responder = call.responder, text = seen.dump()] { responder.resolve(text); }).detach();
    return true;
  };
  builder.window_event_handlers.push_back([](const App& app, const WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::files_dropped) {
      say("event files_dropped " + event.label + " " + nlohmann::json(event.paths).dump());
      return handle_window_event(app, event);
    }
    if (event.kind != WindowEvent::Kind::close_requested) return;
    say("event close_requested " + event.label);
    // The pop-ups are kept (hidden); any other window closes.
    if (event.label.starts_with("chat_popup_")) event.prevent_close();
  });
  builder.setup = [&backend, deferred](const App& app) -> Status {
    probe_app = app;
    if (!deferred)
      if (auto built = build_main(app); !built) return built;

    Image icon{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xff)};
    auto show = app.menu_item("show", "열기", true);
    auto quit = app.menu_item("quit", "종료", false);
    auto menu = app.menu({*show, *quit});
    TraySpec tray{"main", icon, "파를룬", *menu, false};
    auto built_tray = app.build_tray(
        tray, [](const App&, const MenuEvent& event) { say("event menu " + event.id); },
        [](const App&, const TrayEvent& event) {
          static const char* buttons[] = {"left", "right", "middle"};
          say(std::string("event tray ") + tray_kind(event.kind) + " " + buttons[int(event.button)] + " " +
              (event.state == ButtonState::down ? "down" : "up"));
        });
    if (!built_tray) return built_tray.error();

    // Requests come from a thread of their own, as the shell's threads make them.
    std::thread([&backend] {
      say("ready");
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        act(backend, line);
        if (line.starts_with("exit")) return;
      }
    }).detach();
    return {};
  };

  auto outcome = run_app(backend, std::move(builder), probe_context(drops));
  if (!outcome) {
    say("run failed: " + outcome.error_text());
    return 3;
  }
  // The loop has ended: a request from another thread is answered with an error, not a hang.
  std::thread([&backend] {
    auto late = Window(probe_app->core(), "main").request(WindowOp::of(WindowOpKind::is_visible));
    say(late ? "after-exit ok" : "after-exit error " + late.error_text());
  }).join();
  std::fflush(nullptr);
  std::_Exit(*outcome);
}
