#pragma once
// The application handle the shell works with: windows by label, the tray, managed
// state and exit. Copyable and usable from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"
#include "framework/backend.h"
#include "framework/deferred_loads.h"
#include "framework/state.h"
#include "platform/services.h"

namespace parlune::fw {

class App;

// A window found by its label. Requests go to the event loop; each returns its outcome.
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::string label);

  const std::string& label() const { return label_; }

  Status show() const;
  Status hide() const;
  Status unminimize() const;
  Status minimize() const;
  Status set_focus() const;
  Status set_focusable(bool focusable) const;
  Status set_always_on_top(bool on_top) const;
  Status set_title(const std::string& title) const;
  Status set_position(LogicalPosition position) const;
  Status toggle_maximize() const;
  Status set_icon(const Image& icon) const;
  // Shows `menu` over the window, at `at` or where the pointer is.
  Status popup_menu(const MenuSpec& menu, std::optional<LogicalPosition> at) const;
  // Web view requests.
  Status navigate(const std::string& url) const;
  Result<std::string> current_url() const;
  Status eval_script(const std::string& script) const;
  // Runs the script only while the document `page` (see Invocation::page) is the
  // window's page; false when that document has gone.
  Result<bool> eval_in_page(std::uint64_t page, const std::string& script) const;
  // Questions.
  Result<bool> is_visible() const;
  Result<MonitorInfo> primary_monitor() const;
  Result<WindowFacts> facts() const;
  Result<std::uint64_t> native_handle() const;

  OpOutcome request(const WindowOp& op) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string label_;
};

class TrayIcon {
 public:
  TrayIcon(std::shared_ptr<AppCore> core, std::string id);
  const std::string& id() const { return id_; }
  Status set_tooltip(const std::string& tooltip) const;
  Status set_icon(const Image& icon) const;
  Status set_menu(const MenuSpec& menu) const;
  Status set_title(const std::string& title) const;
  Status set_visible(bool visible) const;
  Status set_menu_on_left_click(bool on_left) const;

 private:
  std::shared_ptr<AppCore> core_;
  std::string id_;
};

using TrayEventHandler = std::function<void(const App&, const TrayEvent&)>;
using MenuEventHandler = std::function<void(const App&, const MenuEvent&)>;

// Creating a window from its entry: make the builder, optionally hook navigation, build.
class WindowBuilder {
 public:
  WindowBuilder(std::shared_ptr<AppCore> core, WindowEntry entry);
  WindowBuilder& on_navigation(NavigationHook hook);
  Result<Window> build();

 private:
  std::shared_ptr<AppCore> core_;
  WindowEntry entry_;
  NavigationHook hook_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);

  std::optional<Window> window(std::string_view label) const;
  std::optional<TrayIcon> tray_by_id(std::string_view id) const;
  StateRegistry& state() const;
  // The system's facilities; every member is set.
  const platform::Services& platform() const;
  const AppContext& context() const;
  const AppConfig& config() const;
  // Ends the event loop; the process then ends with `code`.
  void exit(int code) const;

  Result<WindowBuilder> window_builder(const WindowEntry& entry) const;
  Result<MenuItemSpec> menu_item(std::string id, std::string text, bool enabled) const;
  Result<MenuSpec> menu(std::vector<MenuItemSpec> items) const;
  // The tray icon stays registered under its id until remove_tray.
  Result<TrayIcon> build_tray(TraySpec tray, MenuEventHandler on_menu, TrayEventHandler on_tray) const;
  Status remove_tray(std::string_view id) const;

  Backend& backend() const;
  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  std::shared_ptr<AppCore> core_;
};

// Answers one admitted application command. Returns false when it does not know the
// command; it must then leave the call unanswered.
using CommandHandler = std::function<bool(const App& app, Invocation& call)>;
using SetupHook = std::function<Status(const App& app)>;
using WindowEventHandler = std::function<void(const App& app, const WindowEvent& event)>;

// Everything registered before the loop starts.
struct AppHandlers {
  std::shared_ptr<StateRegistry> state = std::make_shared<StateRegistry>();
  platform::Services platform;
  CommandHandler command_handler;
  SetupHook setup;
  std::vector<WindowEventHandler> window_event_handlers;
};

// Shared by every handle of one application.
class AppCore : public EventSink, public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(Backend& backend, AppHandlers handlers, AppContext context);

  Backend& backend() const { return backend_; }
  const AppContext& context() const { return context_; }
  StateRegistry& state() const { return *handlers_.state; }
  const AppHandlers& handlers() const { return handlers_; }
  DeferredLoads& deferred_loads() { return deferred_loads_; }

  App app() { return App(shared_from_this()); }

  // Registers the handlers of a new tray icon; false when the id is already taken.
  bool claim_tray(const std::string& id, MenuEventHandler on_menu, TrayEventHandler on_tray);
  void release_tray(const std::string& id);

  void window_event(const WindowEvent& event) override;
  void tray_event(const TrayEvent& event) override;
  void menu_event(const MenuEvent& event) override;
  void invoke(Invocation call) override;
  void page_loaded(const std::string& label) override;

 private:
  Backend& backend_;
  const AppContext context_;
  const AppHandlers handlers_;
  DeferredLoads deferred_loads_;
  std::mutex tray_mutex_;
  struct TrayHandlers {
    MenuEventHandler on_menu;
    TrayEventHandler on_tray;
  };
  std::map<std::string, TrayHandlers, std::less<>> tray_handlers_;
};

// Builds the application on `backend`, creates the configured windows (hidden),
// runs the setup hook and the event loop. Returns the exit code, or the error that
// kept the application from being built or started.
Result<int> run_app(Backend& backend, AppHandlers handlers, AppContext context);

// Framework-side error texts.
std::string window_not_found_text(std::string_view label);

// Menu item ids under this prefix belong to menus the pages made; their events go to
// the pages' resources and never to the tray icons' menu handlers.
inline constexpr std::string_view kPageMenuItemPrefix = "page-item:";

// What the framework checks of a menu before any backend sees it: item icons are RGBA
// of their size, only submenus hold items, and submenus nest at most kMaxMenuDepth deep.
Status check_menu(const MenuSpec& menu);

}  // namespace parlune::fw
