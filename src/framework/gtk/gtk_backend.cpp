#include "framework/gtk/gtk_backend.h"

#include "framework/gtk/gtk_backend_impl.h"
#include "framework/gtk/gtk_menu.h"
#include "framework/gtk/gtk_page_bridge.h"
#include "framework/gtk/gtk_page_scheme.h"
#include "framework/gtk/gtk_request_checks.h"
#include "framework/gtk/gtk_tray.h"
#include "framework/gtk/gtk_window.h"

namespace parlune::fw {

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<gtk::GtkBackend>(); }

namespace gtk {

namespace {

// The message handler's name: 256 random bits, known only to the bridge script. A
// frame that could guess it could call the shell, so there is no fallback name.
Result<std::string> random_handler_name(const RandomSource& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "p";
  for (int i = 0; i < 4; ++i) {
    const Result<std::uint64_t> value = random();
    if (!value) return make_error("cannot name the page bridge: " + value.error_text());
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(*value >> shift) & 0xf];
  }
  return name;
}

gboolean run_pending(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_pending(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Requests that need the window's web view: a page to load or run a script in, and a
// window on screen, which shows its page.
bool wants_view(WindowOpKind kind) {
  return kind == WindowOpKind::navigate || kind == WindowOpKind::eval_script || kind == WindowOpKind::show;
}

}  // namespace

GtkBackend::GtkBackend(RandomSource random) : random_(std::move(random)), loop_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() = default;

void GtkBackend::attach(AppCore& core) { core_ = &core; }

bool GtkBackend::on_loop_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == loop_thread_;
}

// ---- The loop

Result<int> GtkBackend::run(std::function<Status()> on_start) {
  {
    std::lock_guard lock(mutex_);
    loop_thread_ = std::this_thread::get_id();
  }
  auto name = random_handler_name(random_);
  if (!name) {
    end_loop_state();
    return name.error();
  }
  handler_name_ = std::move(*name);
  // The windows' class is the identifier, the name of the launcher entry that claims them;
  // given as GTK's own option, as GTK derives the class from the program name as it starts.
  std::string class_option;
  std::vector<char*> args;
  if (core_) {
    g_set_prgname(core_->context().config.identifier.c_str());
    class_option = "--class=" + core_->context().config.identifier;
    args = {const_cast<char*>(g_get_prgname()), class_option.data(), nullptr};
  }
  int argc = int(args.size()) - 1;
  char** argv = args.data();
  // X11 (XWayland) before Wayland: window moves, keep-above and the window icon hold there.
  gdk_set_allowed_backends("x11,wayland");
  if (!(args.empty() ? gtk_init_check(nullptr, nullptr) : gtk_init_check(&argc, &argv))) {
    end_loop_state();
    return make_error("cannot open the display");
  }
  set_up_web_context();
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  {
    std::lock_guard lock(mutex_);
    state_ = LoopState::running;
  }
  if (auto started = on_start(); !started) {
    end_loop_state();
    return started.error();
  }
  bool asked_to_exit = false;
  {
    std::lock_guard lock(mutex_);
    asked_to_exit = exit_code_.has_value();
  }
  if (!asked_to_exit) g_main_loop_run(loop_.get());
  end_loop_state();
  // The process ends soon after, tearing nothing down: what the loop answered over the
  // session bus, a tray host's last click among it, is written first.
  std::vector<GtkTray*> trays;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [_, tray] : trays_) trays.push_back(tray.get());
  }
  for (GtkTray* tray : trays) tray->flush_bus();
  std::lock_guard lock(mutex_);
  return exit_code_.value_or(0);
}

void GtkBackend::end_loop_state() {
  std::lock_guard lock(mutex_);
  state_ = LoopState::ended;
  answered_.notify_all();
}

void GtkBackend::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  // Always queued, so an exit asked for before the loop runs still ends it.
  post([this] {
    if (loop_) g_main_loop_quit(loop_.get());
  });
}

void GtkBackend::post(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_pending, new std::function<void()>(std::move(task)), free_pending);
}

void GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, guint(delay.count()), run_pending, new std::function<void()>(std::move(task)),
                     free_pending);
}

bool GtkBackend::carry_to_loop(const std::shared_ptr<Pending>& pending) {
  {
    std::lock_guard lock(mutex_);
    if (state_ == LoopState::ended) return false;
  }
  auto* task = new std::function<void()>([this, pending] {
    pending->work();
    std::lock_guard lock(mutex_);
    pending->done = true;
    answered_.notify_all();
  });
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_pending, task, free_pending);
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return pending->done || state_ == LoopState::ended; });
  return pending->done;
}

void GtkBackend::set_up_web_context() {
  web_context_ = webkit_web_context_get_default();
  start_request_checks(web_context_);
  register_page_scheme(*this, web_context_);
  // Logins of the service survive a restart.
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(web_context_);
  if (const char* dir = webkit_website_data_manager_get_base_data_directory(data)) {
    g_autofree gchar* path = g_build_filename(dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), path,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (core_ && core_->context().config.inject_page_api)
    page_scripts_ = make_page_scripts(core_->context().page_api_scripts, handler_name_);
}

// ---- Windows

bool GtkBackend::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

WindowRecord* GtkBackend::find_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

void GtkBackend::forget_window(std::string_view label) {
  std::unique_ptr<WindowRecord> gone;
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    gone = std::move(it->second);
    windows_.erase(it);
  }
}

// The views share one web process where WebKit lets them: each new view is related
// to one that lives, as long as one does.
WebKitWebView* GtkBackend::any_view() {
  std::lock_guard lock(mutex_);
  for (const auto& [_, record] : windows_)
    if (record->view) return record->view;
  return nullptr;
}

Status GtkBackend::prepare_window(const WindowEntry&) { return {}; }

Result<Added> GtkBackend::create_window(const WindowEntry& entry, NavigationHook hook, FirstLoad first) {
  return on_loop<Result<Added>>([this, &entry, &hook, first]() -> Result<Added> {
    if (has_window(entry.label)) return Added::name_taken;
    if (!web_context_) return make_error("the event loop has not started");
    auto record = make_window(*this, web_context_, any_view(), entry, std::move(hook), first);
    std::lock_guard lock(mutex_);
    windows_.emplace(entry.label, std::move(record));
    return Added::added;
  });
}

std::optional<OpOutcome> GtkBackend::window_op(std::string_view label, const WindowOp& op) {
  return on_loop<std::optional<OpOutcome>>([this, label, &op]() -> std::optional<OpOutcome> {
    WindowRecord* window = find_window(label);
    if (!window) return std::nullopt;
    if (wants_view(op.kind)) give_view(*window, web_context_, any_view());
    return apply_window_op(*window, op);
  });
}

// ---- Tray

Result<MenuItemSpec> GtkBackend::create_menu_item(std::string id, std::string text, bool enabled) {
  return MenuItemSpec::plain(std::move(id), std::move(text), enabled);
}

Result<MenuSpec> GtkBackend::create_menu(std::vector<MenuItemSpec> items) { return MenuSpec{std::move(items)}; }

GtkTray* GtkBackend::find_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second.get();
}

Result<Added> GtkBackend::create_tray(const TraySpec& tray) {
  return on_loop<Result<Added>>([this, &tray]() -> Result<Added> {
    if (find_tray(tray.id)) return Added::name_taken;
    auto icon = std::make_unique<GtkTray>(*this, tray);
    std::lock_guard lock(mutex_);
    trays_.emplace(tray.id, std::move(icon));
    return Added::added;
  });
}

bool GtkBackend::has_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  return trays_.contains(id);
}

std::optional<Status> GtkBackend::change_tray(std::string_view id, const std::function<void(GtkTray&)>& change) {
  return on_loop<std::optional<Status>>([this, id, &change]() -> std::optional<Status> {
    GtkTray* tray = find_tray(id);
    if (!tray) return std::nullopt;
    change(*tray);
    return Status();
  });
}

std::optional<Status> GtkBackend::set_tray_tooltip(std::string_view id, const std::string& tooltip) {
  return change_tray(id, [&](GtkTray& t) { t.set_tooltip(tooltip); });
}

std::optional<Status> GtkBackend::set_tray_icon(std::string_view id, const Image& icon) {
  return change_tray(id, [&](GtkTray& t) { t.set_icon(icon); });
}

std::optional<Status> GtkBackend::set_tray_menu(std::string_view id, const MenuSpec& menu) {
  return change_tray(id, [&](GtkTray& t) { t.set_menu(menu); });
}

std::optional<Status> GtkBackend::set_tray_title(std::string_view id, const std::string& title) {
  return change_tray(id, [&](GtkTray& t) { t.set_title(title); });
}

std::optional<Status> GtkBackend::set_tray_visible(std::string_view id, bool visible) {
  return change_tray(id, [&](GtkTray& t) { t.set_visible(visible); });
}

std::optional<Status> GtkBackend::set_tray_menu_on_left_click(std::string_view id, bool on_left) {
  return change_tray(id, [&](GtkTray& t) { t.set_menu_on_left_click(on_left); });
}

bool GtkBackend::remove_tray(std::string_view id) {
  auto removed = on_loop<Result<bool>>([this, id]() -> Result<bool> {
    std::unique_ptr<GtkTray> gone;
    {
      std::lock_guard lock(mutex_);
      auto it = trays_.find(id);
      if (it == trays_.end()) return false;
      gone = std::move(it->second);
      trays_.erase(it);
    }
    return true;  // the icon leaves the desktop as `gone` is destroyed, outside the lock
  });
  return removed && *removed;
}

namespace {

void on_popup_item(GtkMenuItem* item, gpointer data) {
  const char* id = menu_item_id(GTK_WIDGET(item));
  if (!id) return;
  if (auto* sink = static_cast<GtkBackend*>(data)->sink()) sink->menu_event(MenuEvent{id});
}

gboolean destroy_later(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  return G_SOURCE_REMOVE;
}

// A closed menu goes once its item (if any) has been activated; the idle source holds
// it until then.
void on_popup_closed(GtkMenuShell* menu, gpointer data) {
  disconnect_menu(GTK_WIDGET(menu), data);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroy_later, g_object_ref(menu), g_object_unref);
}

}  // namespace

std::optional<Status> GtkBackend::popup_menu(std::string_view label, const MenuSpec& menu,
                                             std::optional<LogicalPosition> at) {
  return on_loop<std::optional<Status>>([this, label, &menu, at]() -> std::optional<Status> {
    WindowRecord* window = find_window(label);
    if (!window) return std::nullopt;
    // The framework asked first whether the window is shown.
    GdkWindow* surface = gtk_widget_get_window(window->window);
    if (!surface) return Status(make_error("the window has no surface to show a menu over"));
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkRectangle where{0, 0, 1, 1};
    if (at) {
      where.x = int(at->x);
      where.y = int(at->y);
    } else if (pointer) {
      gdk_window_get_device_position(surface, pointer, &where.x, &where.y, nullptr);
    }
    // A page asks for the menu, so no click of the user's is being handled; GTK still
    // wants an event that says which pointer the menu belongs to (it warns without one).
    g_autoptr(GdkEvent) trigger = gtk_get_current_event();
    if (!trigger) {
      trigger = gdk_event_new(GDK_NOTHING);
      trigger->any.window = GDK_WINDOW(g_object_ref(surface));
      if (pointer) gdk_event_set_device(trigger, pointer);
    }
    GtkWidget* shown = build_menu(menu.items, G_CALLBACK(on_popup_item), this);
    gtk_menu_attach_to_widget(GTK_MENU(shown), window->window, nullptr);
    g_signal_connect(shown, "deactivate", G_CALLBACK(on_popup_closed), this);
    gtk_menu_popup_at_rect(GTK_MENU(shown), surface, &where, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    return Status();
  });
}

}  // namespace gtk
}  // namespace parlune::fw
