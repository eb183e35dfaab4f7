#pragma once
// An in-memory backend for tests: windows and tray are records, every request is
// logged in order, and a test can make any request fail or any window be missing.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.h"
#include "framework/backend.h"
#include "framework/page_server.h"

namespace parlune::fw {

class HeadlessBackend : public Backend {
 public:
  struct WindowState {
    WindowEntry entry;
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool focusable = true;
    bool always_on_top = false;
    std::string title;
    std::string url;  // what current_url answers
    std::optional<LogicalPosition> position;
    std::vector<std::string> scripts;  // eval_script and eval_in_page, in order
    std::uint64_t page = 1;            // the document shown; each navigation makes a new one
    std::optional<Image> icon;         // set_icon; none: the icon it was created with
    NavigationHook hook;
  };

  struct TrayState {
    TraySpec tray;
    int icon_changes = 0;
    std::string title;
    bool visible = true;
  };

  struct Popup {
    std::string label;
    MenuSpec menu;
    std::optional<LogicalPosition> at;
  };

  struct Request {
    std::string label;
    WindowOp op;
  };

  HeadlessBackend();

  // ---- Backend
  void attach(AppCore& core) override;
  Result<int> run(std::function<Status()> on_start) override;
  void exit(int code) override;
  bool on_loop_thread() const override;
  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool has_window(std::string_view label) override;
  Status prepare_window(const WindowEntry& entry) override;
  Result<Added> create_window(const WindowEntry& entry, NavigationHook hook, FirstLoad first) override;
  std::optional<OpOutcome> window_op(std::string_view label, const WindowOp& op) override;
  Result<MenuItemSpec> create_menu_item(std::string id, std::string text, bool enabled) override;
  Result<MenuSpec> create_menu(std::vector<MenuItemSpec> items) override;
  Result<Added> create_tray(const TraySpec& tray) override;
  bool has_tray(std::string_view id) override;
  std::optional<Status> set_tray_tooltip(std::string_view id, const std::string& tooltip) override;
  std::optional<Status> set_tray_icon(std::string_view id, const Image& icon) override;
  std::optional<Status> set_tray_menu(std::string_view id, const MenuSpec& menu) override;
  std::optional<Status> set_tray_title(std::string_view id, const std::string& title) override;
  std::optional<Status> set_tray_visible(std::string_view id, bool visible) override;
  std::optional<Status> set_tray_menu_on_left_click(std::string_view id, bool on_left) override;
  bool remove_tray(std::string_view id) override;
  std::optional<Status> popup_menu(std::string_view label, const MenuSpec& menu,
                                   std::optional<LogicalPosition> at) override;

  // ---- For tests
  // Every request of any kind, in order, as one line each ("show main", "create_window main", ...).
  std::vector<std::string> log() const;
  void clear_log();
  // The window requests, in order.
  std::vector<Request> requests() const;
  std::vector<Request> requests_for(std::string_view label) const;

  // Makes the request `kind` on `label` fail with `text` (until cleared).
  void fail_request(std::string label, WindowOpKind kind, std::string text);
  // Makes a creation step fail: "prepare_window:<label>", "create_window:<label>",
  // "menu_item:<id>", "menu", "tray:<id>", "tray_tooltip:<id>", "tray_icon:<id>",
  // "tray_menu:<id>", "popup_menu:<label>";
  // "create_window:<label> hooked" fails only a creation with a navigation hook.
  void fail_step(std::string step, std::string text);
  void clear_failures();

  // Adds a window directly (as if created earlier), or removes one.
  void add_window(const WindowEntry& entry);
  void remove_window(std::string_view label);

  std::optional<WindowState> window_state(std::string_view label) const;
  void set_window_url(std::string_view label, std::string url);
  void set_visible(std::string_view label, bool visible);
  void set_primary_monitor(MonitorInfo monitor);
  std::optional<TrayState> tray_state(std::string_view id) const;
  std::vector<std::string> tray_ids() const;
  // The menus shown over windows, in order.
  std::vector<Popup> popups() const;

  // The page in `label` tries to navigate to `url`: asks the window's hook (true when none).
  bool page_navigates(std::string_view label, std::string_view url);

  // Event injection, delivered on the calling thread as if on the loop.
  void inject_window_event(const WindowEvent& event);
  void inject_tray_event(const TrayEvent& event);
  void inject_menu_event(const MenuEvent& event);
  void inject_call(Invocation call);
  // A load in the window's web view has finished.
  void inject_page_loaded(const std::string& label);

  // What a web view of the local page origin receives for `path`.
  Result<ServedPage> serve_page(std::string_view path) const;

  std::optional<int> exit_code() const;
  // Runs posted tasks on the calling thread until none are left.
  void drain_posted();
  // The delays of the tasks posted to run later, in order; none ever runs by itself.
  std::vector<std::chrono::milliseconds> timers() const;
  // Runs the tasks posted to run later, as if their time had come.
  void fire_timers();

 private:
  void record(std::string line);
  template <class Change>
  std::optional<Status> change_tray(std::string_view id, const std::string& line, const std::string& step,
                                    Change change);
  std::optional<std::string> failure_for_step(const std::string& step) const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  AppCore* core_ = nullptr;
  std::map<std::string, WindowState, std::less<>> windows_;
  std::map<std::string, TrayState, std::less<>> trays_;
  std::vector<Popup> popups_;
  std::vector<std::string> log_;
  std::vector<Request> requests_;
  std::map<std::pair<std::string, WindowOpKind>, std::string> request_failures_;
  std::map<std::string, std::string> step_failures_;
  MonitorInfo monitor_{0, 0, 1920, 1080, 1.0};
  std::deque<std::function<void()>> posted_;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
  std::optional<int> exit_code_;
  std::thread::id loop_thread_;
};

}  // namespace parlune::fw
