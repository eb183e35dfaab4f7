/*
 * Gives application code handles (Window, TrayIcon, WindowBuilder, App) that hold a shared AppCore
 * plus a label or id, and turns each call into a Backend request whose answer becomes a Status or
 * Result. AppCore keeps the backend, handlers, context and DeferredLoads, and its mutex guards the
 * per-tray handler table. Backend events come back through window_event, tray_event, menu_event
 * and page_loaded. Window::request sends navigate, current_url, eval_script and show through
 * DeferredLoads before or instead of the backend. run_app attaches the core, then creates the
 * configured windows and runs setup inside backend.run's startup callback.
 */
#include "framework/app.h"

#include "framework/bridge.h"
#include "framework/commands/page_events.h"
#include "framework/page_origin.h"

namespace parlune::fw {

namespace {

// Drops any answer a successful operation carries.
Status as_status(OpOutcome outcome) {
  if (!outcome) return outcome.error();
  return {};
}

// A successful outcome holds one of several answer types. An alternative other than T becomes an
// error rather than an exception.
template <class T>
Result<T> as_value(OpOutcome outcome) {
  if (!outcome) return outcome.error();
  if (auto* value = std::get_if<T>(&outcome.value())) return *value;
  return make_error("unexpected answer to a window request");
}

}  // namespace

// "?" is returned only for a value outside the listed enumerators.
const char* to_string(WindowOpKind kind) {
  switch (kind) {
    case WindowOpKind::show: return "show";
    case WindowOpKind::hide: return "hide";
    case WindowOpKind::unminimize: return "unminimize";
    case WindowOpKind::minimize: return "minimize";
    case WindowOpKind::set_focus: return "set_focus";
    case WindowOpKind::set_focusable: return "set_focusable";
    case WindowOpKind::set_always_on_top: return "set_always_on_top";
    case WindowOpKind::set_title: return "set_title";
    case WindowOpKind::set_position: return "set_position";
    case WindowOpKind::navigate: return "navigate";
    case WindowOpKind::current_url: return "current_url";
    case WindowOpKind::eval_script: return "eval_script";
    case WindowOpKind::is_visible: return "is_visible";
    case WindowOpKind::primary_monitor: return "primary_monitor";
    case WindowOpKind::native_handle: return "native_handle";
    case WindowOpKind::toggle_maximize: return "toggle_maximize";
    case WindowOpKind::set_icon: return "set_icon";
    case WindowOpKind::facts: return "facts";
    case WindowOpKind::eval_in_page: return "eval_in_page";
  }
  return "?";
}

// Used whenever the backend reports no outcome for a label.
std::string window_not_found_text(std::string_view label) { return "window not found: " + std::string(label); }

namespace {

Error window_exists(std::string_view label) {
  return make_error("a window with the label `" + std::string(label) + "` already exists");
}
Error tray_exists(std::string_view id) {
  return make_error("a tray icon with the id `" + std::string(id) + "` already exists");
}
Error tray_not_found(std::string_view id) { return make_error("tray icon not found: " + std::string(id)); }

// Items of a menu at `depth` (the menu itself is 1; each submenu opens the next).
Status check_items(const std::vector<MenuItemSpec>& items, int depth) {
  if (depth > kMaxMenuDepth)
    return make_error("submenus nest deeper than " + std::to_string(kMaxMenuDepth) + " levels");
  for (const auto& item : items) {
    if (item.icon && !item.icon->well_formed())
      return make_error("the icon of menu item `" + item.id + "` is not RGBA pixels of its size");
    if (item.kind != MenuItemSpec::Kind::submenu) {
      if (!item.items.empty()) return make_error("menu item `" + item.id + "` holds items but is no submenu");
      continue;
    }
    if (auto inner = check_items(item.items, depth + 1); !inner) return inner;
  }
  return {};
}

// Two failures are possible: a backend error passes through, and Added::name_taken becomes the
// "already exists" error.
Status create_window(Backend& backend, const WindowEntry& entry, NavigationHook hook, FirstLoad first) {
  auto added = backend.create_window(entry, std::move(hook), first);
  if (!added) return added.error();
  if (*added == Added::name_taken) return window_exists(entry.label);
  return {};
}

}  // namespace

// Run before any menu reaches the backend, in popup_menu, set_menu and build_tray.
Status check_menu(const MenuSpec& menu) { return check_items(menu.items, 1); }

// ---- Window

Window::Window(std::shared_ptr<AppCore> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

OpOutcome Window::request(const WindowOp& op) const {
  std::optional<OpOutcome> outcome;
  DeferredLoads& deferred = core_->deferred_loads();
  if (op.kind == WindowOpKind::navigate) {
    // Backends load only parsed addresses, in their serialized form.
    auto target = url::parse(op.text);
    // A bad address fails here, before DeferredLoads or the backend are touched.
    if (!target) return target.error();
    deferred.replaced(label_);
    outcome = core_->backend().window_op(label_, WindowOp::with_text(WindowOpKind::navigate, target->href()));
  } else if (op.kind == WindowOpKind::current_url) {
    // A window whose first page is still held reports that held address, not what the backend
    // shows.
    if (auto waiting = deferred.waiting_address(label_); waiting && core_->backend().has_window(label_))
      return OpValue(std::move(*waiting));
    outcome = core_->backend().window_op(label_, op);
  } else if (op.kind == WindowOpKind::eval_script && core_->backend().has_window(label_) &&
             deferred.hold_script(label_, op.text)) {
    return OpValue();
  } else {
    // DeferredLoads hears of the show before the backend carries it out.
    if (op.kind == WindowOpKind::show) deferred.open_now(label_);
    outcome = core_->backend().window_op(label_, op);
  }
  if (!outcome) return make_error(window_not_found_text(label_));
  return std::move(*outcome);
}

Status Window::show() const { return as_status(request(WindowOp::of(WindowOpKind::show))); }
Status Window::hide() const { return as_status(request(WindowOp::of(WindowOpKind::hide))); }
Status Window::unminimize() const { return as_status(request(WindowOp::of(WindowOpKind::unminimize))); }
Status Window::minimize() const { return as_status(request(WindowOp::of(WindowOpKind::minimize))); }
Status Window::set_focus() const { return as_status(request(WindowOp::of(WindowOpKind::set_focus))); }
Status Window::set_focusable(bool focusable) const {
  return as_status(request(WindowOp::with_flag(WindowOpKind::set_focusable, focusable)));
}
Status Window::set_always_on_top(bool on_top) const {
  return as_status(request(WindowOp::with_flag(WindowOpKind::set_always_on_top, on_top)));
}
Status Window::set_title(const std::string& title) const {
  return as_status(request(WindowOp::with_text(WindowOpKind::set_title, title)));
}
Status Window::set_position(LogicalPosition position) const { return as_status(request(WindowOp::at(position))); }
// The icon is validated locally, so a malformed image never reaches the backend.
Status Window::set_icon(const Image& icon) const {
  if (!icon.well_formed()) return make_error("the window icon is not RGBA pixels of its size");
  return as_status(request(WindowOp::with_icon(icon)));
}
Status Window::popup_menu(const MenuSpec& menu, std::optional<LogicalPosition> at) const {
  // The menu is checked first. Visibility is then asked through request, so a missing window fails
  // with its not-found error before the hidden-window check.
  if (auto checked = check_menu(menu); !checked) return checked;
  auto visible = is_visible();
  if (!visible) return visible.error();
  if (!*visible) return make_error("a menu is shown over a window only while the window is shown");
  // An empty outer result means the window disappeared. Otherwise the backend's own status is
  // returned.
  auto done = core_->backend().popup_menu(label_, menu, at);
  if (!done) return make_error(window_not_found_text(label_));
  return *done;
}
Status Window::toggle_maximize() const { return as_status(request(WindowOp::of(WindowOpKind::toggle_maximize))); }
Status Window::navigate(const std::string& url) const {
  return as_status(request(WindowOp::with_text(WindowOpKind::navigate, url)));
}
// May be answered by DeferredLoads rather than the backend.
Result<std::string> Window::current_url() const {
  return as_value<std::string>(request(WindowOp::of(WindowOpKind::current_url)));
}
Status Window::eval_script(const std::string& script) const {
  return as_status(request(WindowOp::with_text(WindowOpKind::eval_script, script)));
}
Result<bool> Window::eval_in_page(std::uint64_t page, const std::string& script) const {
  return as_value<bool>(request(WindowOp::in_page(page, script)));
}
Result<bool> Window::is_visible() const { return as_value<bool>(request(WindowOp::of(WindowOpKind::is_visible))); }
Result<MonitorInfo> Window::primary_monitor() const {
  return as_value<MonitorInfo>(request(WindowOp::of(WindowOpKind::primary_monitor)));
}
Result<WindowFacts> Window::facts() const { return as_value<WindowFacts>(request(WindowOp::of(WindowOpKind::facts))); }
Result<std::uint64_t> Window::native_handle() const {
  return as_value<std::uint64_t>(request(WindowOp::of(WindowOpKind::native_handle)));
}

// ---- TrayIcon

TrayIcon::TrayIcon(std::shared_ptr<AppCore> core, std::string id) : core_(std::move(core)), id_(std::move(id)) {}

// Each tray setter follows the same pattern. An empty backend result means no icon has this id,
// and otherwise the backend's status is returned.
Status TrayIcon::set_tooltip(const std::string& tooltip) const {
  auto done = core_->backend().set_tray_tooltip(id_, tooltip);
  if (!done) return tray_not_found(id_);
  return *done;
}

Status TrayIcon::set_icon(const Image& icon) const {
  if (!icon.well_formed()) return make_error("the tray image is not RGBA pixels of its size");
  auto done = core_->backend().set_tray_icon(id_, icon);
  if (!done) return tray_not_found(id_);
  return *done;
}

Status TrayIcon::set_menu(const MenuSpec& menu) const {
  if (auto checked = check_menu(menu); !checked) return checked;
  auto done = core_->backend().set_tray_menu(id_, menu);
  if (!done) return tray_not_found(id_);
  return *done;
}

Status TrayIcon::set_title(const std::string& title) const {
  auto done = core_->backend().set_tray_title(id_, title);
  if (!done) return tray_not_found(id_);
  return *done;
}

Status TrayIcon::set_visible(bool visible) const {
  auto done = core_->backend().set_tray_visible(id_, visible);
  if (!done) return tray_not_found(id_);
  return *done;
}

Status TrayIcon::set_menu_on_left_click(bool on_left) const {
  auto done = core_->backend().set_tray_menu_on_left_click(id_, on_left);
  if (!done) return tray_not_found(id_);
  return *done;
}

// ---- WindowBuilder

WindowBuilder::WindowBuilder(std::shared_ptr<AppCore> core, WindowEntry entry)
    : core_(std::move(core)), entry_(std::move(entry)) {}

// Stored until build. Windows that run_app creates hidden get no hook.
WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
  hook_ = std::move(hook);
  return *this;
}

// DeferredLoads learns of the window only after the backend has created it. A label taken since
// window_builder checked it fails here.
Result<Window> WindowBuilder::build() {
  if (auto created = create_window(core_->backend(), entry_, hook_, FirstLoad::now); !created) return created.error();
  core_->deferred_loads().created(entry_.label);
  return Window(core_, entry_.label);
}

// ---- App

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

// Existence is checked only now. A handle kept past the window's removal gets not-found errors.
std::optional<Window> App::window(std::string_view label) const {
  if (!core_->backend().has_window(label)) return std::nullopt;
  return Window(core_, std::string(label));
}

std::optional<TrayIcon> App::tray_by_id(std::string_view id) const {
  if (!core_->backend().has_tray(id)) return std::nullopt;
  return TrayIcon(core_, std::string(id));
}

StateRegistry& App::state() const { return core_->state(); }
const platform::Services& App::platform() const { return core_->handlers().platform; }
const AppContext& App::context() const { return core_->context(); }
const AppConfig& App::config() const { return core_->context().config; }
void App::exit(int code) const { core_->backend().exit(code); }
Backend& App::backend() const { return core_->backend(); }

// The label must be free and the backend must prepare the entry before a builder exists.
Result<WindowBuilder> App::window_builder(const WindowEntry& entry) const {
  if (core_->backend().has_window(entry.label)) return window_exists(entry.label);
  if (auto prepared = core_->backend().prepare_window(entry); !prepared) return prepared.error();
  return WindowBuilder(core_, entry);
}

Result<MenuItemSpec> App::menu_item(std::string id, std::string text, bool enabled) const {
  return core_->backend().create_menu_item(std::move(id), std::move(text), enabled);
}

Result<MenuSpec> App::menu(std::vector<MenuItemSpec> items) const {
  return core_->backend().create_menu(std::move(items));
}

Result<TrayIcon> App::build_tray(TraySpec tray, MenuEventHandler on_menu, TrayEventHandler on_tray) const {
  // Handlers first, so an event that arrives as soon as the icon exists finds them;
  // claiming the id keeps a second icon under it from taking the first one's.
  if (auto checked = check_menu(tray.menu); !checked) return checked.error();
  // try_emplace leaves an existing claim untouched, so a duplicate id fails before the backend is
  // asked.
  if (!core_->claim_tray(tray.id, std::move(on_menu), std::move(on_tray))) return tray_exists(tray.id);
  auto built = core_->backend().create_tray(tray);
  // On either failure the claim is released, so the id can be used again.
  if (!built || *built == Added::name_taken) {
    core_->release_tray(tray.id);
    if (!built) return built.error();
    return tray_exists(tray.id);
  }
  return TrayIcon(core_, tray.id);
}

Status App::remove_tray(std::string_view id) const {
  // Handlers are released even when the backend had no such icon.
  const bool removed = core_->backend().remove_tray(id);
  core_->release_tray(std::string(id));
  if (!removed) return tray_not_found(id);
  return {};
}

// ---- AppCore

AppCore::AppCore(Backend& backend, AppHandlers handlers, AppContext context)
    : backend_(backend), context_(std::move(context)), handlers_(std::move(handlers)), deferred_loads_(backend) {}

bool AppCore::claim_tray(const std::string& id, MenuEventHandler on_menu, TrayEventHandler on_tray) {
  std::lock_guard lock(tray_mutex_);
  return tray_handlers_.try_emplace(id, TrayHandlers{std::move(on_menu), std::move(on_tray)}).second;
}

void AppCore::release_tray(const std::string& id) {
  std::lock_guard lock(tray_mutex_);
  tray_handlers_.erase(id);
}

void AppCore::window_event(const WindowEvent& event) {
  App handle = app();
  if (event.kind == WindowEvent::Kind::page_changed) commands::page_changed(handle, event.label);
  for (const auto& handler : handlers_.window_event_handlers) handler(handle, event);
}

// The handler is copied under the lock and called after unlocking, so it can call build_tray or
// remove_tray, which take the same mutex.
void AppCore::tray_event(const TrayEvent& event) {
  TrayEventHandler handler;
  {
    std::lock_guard lock(tray_mutex_);
    if (auto it = tray_handlers_.find(event.id); it != tray_handlers_.end()) handler = it->second.on_tray;
  }
  if (handler) handler(app(), event);
}

void AppCore::menu_event(const MenuEvent& event) {
  // Ids with the page prefix go only to the page commands, and no tray handler hears them.
  if (event.id.starts_with(kPageMenuItemPrefix)) {
    commands::page_menu_event(app(), event);
    return;
  }
  // Menu items belong to the tray menus; every tray's menu handler hears its items.
  std::vector<MenuEventHandler> handlers_now;
  {
    std::lock_guard lock(tray_mutex_);
    // Every tray's menu handler hears every other item, so handlers must filter by id themselves.
    // The copies are called outside the lock.
    for (auto& [id, h] : tray_handlers_)
      if (h.on_menu) handlers_now.push_back(h.on_menu);
  }
  App handle = app();
  for (auto& handler : handlers_now) handler(handle, event);
}

void AppCore::invoke(Invocation call) { dispatch_call(*this, std::move(call)); }

void AppCore::page_loaded(const std::string& label) { deferred_loads_.loaded(label); }

// ---- run_app

Result<int> run_app(Backend& backend, AppHandlers handlers, AppContext context) {
  // The callback captures the shared core, which keeps it alive for the whole run. attach comes
  // before run, so events find the core.
  auto core = std::make_shared<AppCore>(backend, std::move(handlers), std::move(context));
  backend.attach(*core);
  return backend.run([core]() -> Status {
    // A hidden window's page waits until the window is needed (see DeferredLoads).
    for (const auto& entry : core->context().config.windows) {
      // Entries with create unset are skipped.
      if (!entry.create) continue;
      if (entry.visible) {
        // Visible windows load at once through the normal builder path, without a navigation hook.
        auto builder = core->app().window_builder(entry);
        if (!builder) return builder.error();
        if (auto built = builder->build(); !built) return built.error();
        continue;
      }
      // Hidden windows get the same existence and prepare checks. They are created with
      // FirstLoad::later, and their local page address goes to DeferredLoads.
      if (core->backend().has_window(entry.label)) return window_exists(entry.label);
      if (auto prepared = core->backend().prepare_window(entry); !prepared) return prepared.error();
      // Any failure returns from the callback at once, so later windows are not created and setup
      // does not run.
      if (auto created = create_window(core->backend(), entry, nullptr, FirstLoad::later); !created) return created;
      core->deferred_loads().defer(entry.label, std::string(kLocalPageBase) + entry.url);
    }
    // Setup runs only after every configured window exists.
    if (core->handlers().setup) return core->handlers().setup(core->app());
    return {};
  });
}

}  // namespace parlune::fw
