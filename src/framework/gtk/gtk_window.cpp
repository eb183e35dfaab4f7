#include "framework/gtk/gtk_window.h"

#include <gdk/gdkx.h>

#include <atomic>
#include <cmath>

#include "framework/gtk/gtk_page_bridge.h"
#include "framework/gtk/gtk_pixbuf.h"
#include "framework/gtk/gtk_request_checks.h"
#include "framework/gtk/gtk_window_drop.h"
#include "framework/page_origin.h"

namespace parlune::fw::gtk {

namespace {

int logical(double value) { return static_cast<int>(std::lround(value)); }

// ---- Signals

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<WindowRecord*>(data);
  auto prevented = std::make_shared<std::atomic<bool>>(false);
  WindowEvent event;
  event.kind = WindowEvent::Kind::close_requested;
  event.label = window->entry.label;
  event.prevent_close = [prevented] { prevented->store(true); };
  if (auto* sink = window->backend->sink()) sink->window_event(event);
  return prevented->load() ? TRUE : FALSE;  // FALSE: GTK goes on and destroys the window
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<WindowRecord*>(data);
  if (window->view) g_signal_handlers_disconnect_by_data(window->view, window);
  if (window->content) g_signal_handlers_disconnect_by_data(window->content.get(), window);
  window->content.reset();
  window->view = nullptr;
  window->window = nullptr;
  window->backend->forget_window(window->entry.label);  // frees `window`
}

bool is_web_address(const char* uri) {
  return uri && (g_str_has_prefix(uri, "http:") || g_str_has_prefix(uri, "https:"));
}

bool hook_allows(const WindowRecord& window, const char* uri) { return navigation_allowed(window, uri ? uri : ""); }

// The navigation hook sees each move of the view's own page to a new address; one
// whose target does not parse is refused too. WebKit asks about frames inside the page
// the same way and does not tell them apart, so a web address is left to the web
// process, which asks (gtk_request_checks.h) before the top frame's request is sent,
// and is put before the hook again once its response shows it is the page's own:
// without the web process's extension that is the only check. A frame of another site
// loads inside the page and never reaches the hook.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<WindowRecord*>(data);
  bool allowed = true;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Addresses that get no response (mail, telephone, files, ...) are decided now.
      if (!is_web_address(uri)) allowed = hook_allows(*window, uri);
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // No window is ever opened for a page: the hook has its say (it may open the
      // address elsewhere), and the request ends here.
      (void)hook_allows(*window, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
      allowed = false;
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (is_web_address(uri)) allowed = hook_allows(*window, uri);
      break;
    }
    default: return FALSE;
  }
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Page calls are attributed to the document the view has committed to, never to a
// load that has merely started: a page cannot borrow the origin it navigates to.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<WindowRecord*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    window->provisional = true;
  } else if (event == WEBKIT_LOAD_COMMITTED) {
    window->provisional = false;
    ++window->page;
    const char* uri = webkit_web_view_get_uri(view);
    window->committed_uri = uri ? uri : "";
    // The page before it is gone, and with it what it made.
    WindowEvent changed;
    changed.kind = WindowEvent::Kind::page_changed;
    changed.label = window->entry.label;
    if (auto* sink = window->backend->sink()) sink->window_event(changed);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (auto* sink = window->backend->sink()) sink->page_loaded(std::string(window->entry.label));
  }
}

// A navigation that does not complete leaves the page in place (the start page, say,
// tries again by itself) instead of replacing it with an error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError*, gpointer data) {
  auto* window = static_cast<WindowRecord*>(data);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return FALSE;
  window->provisional = false;  // nothing was committed
  return TRUE;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto first = url::parse(a), second = url::parse(b);
  return first && second && first->scheme() == second->scheme() && first->host() == second->host() &&
         first->port() == second->port();
}

// The address also changes, before any load event, when the program asks the view to
// load another page; only a same-document change (history API, fragment) may be taken
// here, and that never leaves the committed origin.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* window = static_cast<WindowRecord*>(data);
  if (window->provisional) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && same_origin(uri, window->committed_uri)) window->committed_uri = uri;
}

// Focus on creation: asked for once the window is on screen, since a window that is
// not yet mapped cannot take the focus (and no window manager may do it for us).
gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), nullptr);
  if (GdkWindow* surface = gtk_widget_get_window(widget)) gdk_window_focus(surface, gtk_get_current_event_time());
  return FALSE;
}

// ---- Requests

OpOutcome done() { return OpValue(); }

OpOutcome primary_monitor(GtkWidget* widget) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return make_error("no monitor found");
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return OpValue(MonitorInfo{area.x * scale, area.y * scale, std::uint32_t(area.width * scale),
                             std::uint32_t(area.height * scale), double(scale)});
}

OpOutcome native_handle(GtkWidget* widget) {
  gtk_widget_realize(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (!surface || !GDK_IS_X11_WINDOW(surface)) return make_error("the window has no X11 handle");
  return OpValue(std::uint64_t(gdk_x11_window_get_xid(surface)));
}

void focus(WindowRecord& w) {
  GtkWindow* window = GTK_WINDOW(w.window);
  if (!gtk_widget_get_visible(w.window) || !gtk_window_get_accept_focus(window)) return;
  if (w.view) gtk_widget_grab_focus(GTK_WIDGET(w.view));
  if (GdkWindow* surface = gtk_widget_get_window(w.window)) gdk_window_focus(surface, gtk_get_current_event_time());
}

// WebKit connects to the server of a link the top frame follows while the navigation
// is still being decided, under the switch that also serves <link rel=preconnect>; a
// guarded page must not reach another site before its hook has had its say.
void no_early_connections(WebKitWebView* view) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "LinkPreconnect") == 0)
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

// Puts `child` (the view, or what stands in for it) into the window. A window the user
// cannot resize keeps the size of its content, so the child itself asks for the inner size.
void fill_window(WindowRecord& w, GtkWidget* child) {
  gtk_container_add(GTK_CONTAINER(w.window), child);
  if (!w.entry.resizable) gtk_widget_set_size_request(child, logical(w.entry.width), logical(w.entry.height));
  gtk_widget_show(child);
}

gboolean realize_later(gpointer data) {
  auto* w = static_cast<WindowRecord*>(data);
  w->realize_source = 0;
  gtk_widget_realize(w->window);
  return G_SOURCE_REMOVE;
}

void add_view(WindowRecord& w, WebKitWebContext* context, WebKitWebView* related) {
  w.content = adopt(webkit_user_content_manager_new());
  // A related view takes its context from the view it is related to; each keeps its
  // own content manager, so every page gets the bridge of its own window.
  w.view = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                                  w.content.get(), nullptr))
                   : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                                  w.content.get(), nullptr));

  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "load-failed", G_CALLBACK(on_load_failed), &w);
  g_signal_connect(w.view, "notify::uri", G_CALLBACK(on_uri_changed), &w);
  if (w.entry.drag_drop_enabled) report_file_drops(w);
  attach_page_bridge(w);
  if (w.hook) {
    no_early_connections(w.view);
    check_requests_of(w);
  }
  fill_window(w, GTK_WIDGET(w.view));
}

}  // namespace

WindowRecord::~WindowRecord() {
  if (realize_source) g_source_remove(realize_source);
  stop_checking_requests_of(*this);
}

bool navigation_allowed(const WindowRecord& window, std::string_view uri) {
  auto target = url::parse(uri);
  return target.ok() && (!window.hook || window.hook(*target));
}

std::unique_ptr<WindowRecord> make_window(GtkBackend& backend, WebKitWebContext* context, WebKitWebView* related,
                                          const WindowEntry& entry, NavigationHook hook, FirstLoad first) {
  auto record = std::make_unique<WindowRecord>();
  WindowRecord& w = *record;
  w.backend = &backend;
  w.entry = entry;
  w.hook = std::move(hook);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w.window = GTK_WIDGET(window);
  gtk_window_set_title(window, entry.title.c_str());
  gtk_window_set_decorated(window, entry.decorations);
  gtk_window_set_deletable(window, entry.closable);
  gtk_window_set_resizable(window, entry.resizable);
  gtk_window_set_keep_above(window, entry.always_on_top);
  w.keep_above = entry.always_on_top;
  gtk_window_set_skip_taskbar_hint(window, entry.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, entry.skip_taskbar);
  gtk_window_set_accept_focus(window, entry.focusable);
  gtk_window_set_focus_on_map(window, entry.focus && entry.focusable);
  if (entry.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (auto icon = pixbuf_of(backend.core()->context().app_icon)) gtk_window_set_icon(window, icon.get());
  // Inner size in logical pixels.
  if (entry.resizable) gtk_window_set_default_size(window, logical(entry.width), logical(entry.height));
  if (entry.min_width || entry.min_height) {
    GdkGeometry hints{};
    hints.min_width = logical(entry.min_width.value_or(0));
    hints.min_height = logical(entry.min_height.value_or(0));
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &w);

  if (first == FirstLoad::now) {
    add_view(w, context, related);
  } else {
    // Until its page is wanted the window holds no web view: a view related to the
    // others would have the shared web process set up a page for it at once. An empty
    // widget keeps its place and size; give_view puts the view there.
    w.stand_in = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    fill_window(w, w.stand_in);
  }

  // A hidden window exists on the display too, unmapped, from the start: made once the
  // loop has nothing else to do, so the start does not wait for it. Whatever needs it
  // sooner (showing, a handle, the geometry) realizes it then.
  if (entry.visible && entry.focus && entry.focusable) {
    g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), nullptr);
    gtk_window_present(window);
  } else if (entry.visible) {
    gtk_widget_show(w.window);
  } else {
    w.realize_source = g_idle_add_full(G_PRIORITY_LOW, realize_later, &w, nullptr);
  }
  if (first == FirstLoad::now) webkit_web_view_load_uri(w.view, (std::string(kLocalPageBase) + entry.url).c_str());
  return record;
}

void give_view(WindowRecord& w, WebKitWebContext* context, WebKitWebView* related) {
  if (w.view || !w.stand_in) return;
  gtk_widget_destroy(w.stand_in);
  w.stand_in = nullptr;
  add_view(w, context, related);
}

OpOutcome apply_window_op(WindowRecord& w, const WindowOp& op) {
  GtkWindow* window = GTK_WINDOW(w.window);
  switch (op.kind) {
    case WindowOpKind::show: gtk_widget_show(w.window); return done();
    case WindowOpKind::hide: gtk_widget_hide(w.window); return done();
    case WindowOpKind::unminimize: gtk_window_deiconify(window); return done();
    case WindowOpKind::minimize: gtk_window_iconify(window); return done();
    case WindowOpKind::set_focus: focus(w); return done();
    case WindowOpKind::set_focusable:
      gtk_window_set_accept_focus(window, op.flag);
      gtk_window_set_focus_on_map(window, op.flag && w.entry.focus);
      return done();
    case WindowOpKind::set_always_on_top:
      gtk_window_set_keep_above(window, op.flag);
      w.keep_above = op.flag;
      return done();
    case WindowOpKind::set_title: gtk_window_set_title(window, op.text.c_str()); return done();
    case WindowOpKind::set_position:
      gtk_window_move(window, logical(op.position.x), logical(op.position.y));
      return done();
    case WindowOpKind::toggle_maximize:
      if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
      else gtk_window_maximize(window);
      return done();
    case WindowOpKind::navigate:
      webkit_web_view_load_uri(w.view, op.text.c_str());  // a parsed address
      return done();
    case WindowOpKind::current_url: {
      const char* uri = w.view ? webkit_web_view_get_uri(w.view) : nullptr;
      return OpValue(std::string(uri ? uri : ""));
    }
    case WindowOpKind::eval_script:
      webkit_web_view_evaluate_javascript(w.view, op.text.data(), gssize(op.text.size()), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
      return done();
    case WindowOpKind::eval_in_page:
      // Queued in the web process; the loop does not wait for it to run. While another
      // load is under way the web process may already show its document: nothing is sent.
      if (op.page != w.page || !w.view) return OpValue(false);
      if (w.provisional) return OpValue(true);
      webkit_web_view_evaluate_javascript(w.view, op.text.data(), gssize(op.text.size()), nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
      return OpValue(true);
    case WindowOpKind::facts: return OpValue(window_facts(w));
    case WindowOpKind::is_visible: return OpValue(bool(gtk_widget_get_visible(w.window)));
    case WindowOpKind::primary_monitor: return primary_monitor(w.window);
    case WindowOpKind::native_handle: return native_handle(w.window);
    case WindowOpKind::set_icon:
      if (auto icon = pixbuf_of(op.icon)) gtk_window_set_icon(window, icon.get());  // the framework has checked it
      return done();
  }
  return make_error("unknown window request");
}

}  // namespace parlune::fw::gtk
