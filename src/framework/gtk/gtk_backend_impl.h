#pragma once
// The GTK backend's inner parts, shared by its source files and its tests.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/random.h"
#include "framework/app.h"
#include "framework/backend.h"
#include "framework/gtk/gtk_owned.h"

namespace parlune::fw::gtk {

class GtkBackend;
class GtkTray;

// The page-API scripts, made once and added to every window's content manager.
using PageScripts = std::vector<Owned<WebKitUserScript, webkit_user_script_unref>>;

// One window: its GtkWindow, its web view and what the backend keeps about them.
// Lives on the loop thread only.
struct WindowRecord {
  ~WindowRecord();
  GtkBackend* backend = nullptr;
  WindowEntry entry;
  NavigationHook hook;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // none until the window's page is wanted
  Owned<WebKitUserContentManager> content;
  // The address of the document the view has committed to; what page calls are
  // attributed to. A load that has started but not committed does not change it.
  std::string committed_uri;
  bool provisional = false;
  // Counts the documents the view has committed to: the calling document of a page call.
  std::uint64_t page = 0;
  // What holds the view's place until the window's page is wanted; the view is then
  // made (see give_view) and this goes. None once there is a view.
  GtkWidget* stand_in = nullptr;
  bool keep_above = false;   // GTK keeps the request but does not report it back
  guint realize_source = 0;  // a hidden window's display window, made once the loop is idle
};

// Where the page bridge's handler name comes from: the kernel's random source, or a
// test's stand-in.
using RandomSource = std::function<Result<std::uint64_t>()>;

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(RandomSource random = random_u64);
  ~GtkBackend() override;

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

  // Runs `work` on the loop thread and hands back its outcome: inline when called on
  // the loop, else carried there while the caller waits. An error once the loop has ended.
  template <class R>
  R on_loop(std::function<R()> work);

  AppCore* core() const { return core_; }
  EventSink* sink() const { return core_; }
  const std::string& handler_name() const { return handler_name_; }
  const PageScripts& page_scripts() const { return page_scripts_; }
  WindowRecord* find_window(std::string_view label);  // loop thread only
  void forget_window(std::string_view label);         // loop thread only
  WebKitWebView* any_view();                          // loop thread only
  GtkTray* find_tray(std::string_view id);            // loop thread only

 private:
  enum class LoopState { idle, running, ended };
  struct Pending;

  void set_up_web_context();
  bool carry_to_loop(const std::shared_ptr<Pending>& pending);
  // Runs `change` on the tray `id` on the loop; none when no tray has the id.
  std::optional<Status> change_tray(std::string_view id, const std::function<void(GtkTray&)>& change);
  void end_loop_state();

  AppCore* core_ = nullptr;
  RandomSource random_;
  std::thread::id loop_thread_;
  Owned<GMainLoop, g_main_loop_unref> loop_;
  WebKitWebContext* web_context_ = nullptr;
  std::string handler_name_;
  PageScripts page_scripts_;

  // Guards the loop state, the exit code and the sets of labels and tray ids.
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  LoopState state_ = LoopState::idle;
  std::optional<int> exit_code_;
  std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> windows_;
  std::map<std::string, std::unique_ptr<GtkTray>, std::less<>> trays_;

  friend struct WindowFactory;
};

// A request carried to the loop: the work and, once run, its outcome.
struct GtkBackend::Pending {
  std::function<void()> work;
  bool done = false;
};

template <class R>
R GtkBackend::on_loop(std::function<R()> work) {
  if (on_loop_thread()) return work();
  auto result = std::make_shared<std::optional<R>>();
  auto pending = std::make_shared<Pending>();
  pending->work = [result, work = std::move(work)] { *result = work(); };
  if (!carry_to_loop(pending)) return R(make_error("the event loop has ended"));
  return std::move(**result);
}

}  // namespace parlune::fw::gtk
