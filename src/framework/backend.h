#pragma once
// What a windowing backend offers the framework: the event loop, windows with
// their web views, and the tray. The headless backend records; the GTK backend is real.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url.h"
#include "config/window_entry.h"
#include "framework/events.h"
#include "framework/image.h"
#include "framework/invocation.h"
#include "framework/window_op.h"

namespace parlune::fw {

// Consulted before each navigation of a window's web view; true lets it go on.
using NavigationHook = std::function<bool(const url::Url& target)>;

struct MenuItemSpec {
  enum class Kind { normal, check, separator, submenu };
  static MenuItemSpec plain(std::string id, std::string text, bool enabled) {
    MenuItemSpec item;
    item.id = std::move(id);
    item.text = std::move(text);
    item.enabled = enabled;
    return item;
  }

  std::string id;  // what a menu event carries when the item is clicked
  std::string text;
  bool enabled = true;
  Kind kind = Kind::normal;
  bool checked = false;             // check items; a click flips what the item shows
  std::string accelerator;          // shown beside the text
  std::optional<Image> icon;        // shown before the text
  std::vector<MenuItemSpec> items;  // a submenu's items
  bool operator==(const MenuItemSpec&) const = default;
};

struct MenuSpec {
  std::vector<MenuItemSpec> items;
  bool operator==(const MenuSpec&) const = default;
};

struct TraySpec {
  std::string id;
  Image icon;
  std::string tooltip;
  MenuSpec menu;
  bool menu_on_left_click = true;
};

// How deep submenus may nest; the framework refuses deeper menus before a backend sees them.
inline constexpr int kMaxMenuDepth = 16;

// Where a backend delivers what happens in windows, tray and pages. Called on the loop thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void window_event(const WindowEvent& event) = 0;
  virtual void tray_event(const TrayEvent& event) = 0;
  virtual void menu_event(const MenuEvent& event) = 0;
  virtual void invoke(Invocation call) = 0;
  // A load in the window's web view has finished, whether or not it succeeded.
  virtual void page_loaded(const std::string& label) = 0;
};

class AppCore;

// Adding a window or a tray icon under a name the backend already holds adds nothing.
enum class Added { added, name_taken };

// Whether a new window's web view loads its entry's page at once, or starts empty
// until the framework navigates it.
enum class FirstLoad { now, later };

// A backend carries out requests the framework has checked (a navigation target is
// a parsed address, an image is RGBA of its size) and tells it of labels and ids it
// does not hold; the framework writes the errors the shell sees.
class Backend {
 public:
  virtual ~Backend() = default;

  // Called once before run(): the application whose context, handlers and state the backend serves.
  virtual void attach(AppCore& core) = 0;

  // Starts the event loop on the calling thread, runs on_start on it first, and
  // returns the exit code once exit() was asked for. An error from on_start, or a
  // loop that cannot start, ends the run with that error.
  virtual Result<int> run(std::function<Status()> on_start) = 0;
  // Ends the event loop; run() then returns `code`. Any thread.
  virtual void exit(int code) = 0;
  virtual bool on_loop_thread() const = 0;
  // Runs `task` on the loop thread, later.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` on the loop thread once `delay` has passed.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // Windows. All calls are safe from any thread.
  virtual bool has_window(std::string_view label) = 0;
  // The builder step of creating a window from an entry: checks it can be made.
  virtual Status prepare_window(const WindowEntry& entry) = 0;
  virtual Result<Added> create_window(const WindowEntry& entry, NavigationHook hook, FirstLoad first) = 0;
  // None when no window has the label.
  virtual std::optional<OpOutcome> window_op(std::string_view label, const WindowOp& op) = 0;

  // Tray.
  virtual Result<MenuItemSpec> create_menu_item(std::string id, std::string text, bool enabled) = 0;
  virtual Result<MenuSpec> create_menu(std::vector<MenuItemSpec> items) = 0;
  virtual Result<Added> create_tray(const TraySpec& tray) = 0;
  virtual bool has_tray(std::string_view id) = 0;
  // None when no tray icon has the id.
  virtual std::optional<Status> set_tray_tooltip(std::string_view id, const std::string& tooltip) = 0;
  virtual std::optional<Status> set_tray_icon(std::string_view id, const Image& icon) = 0;
  virtual std::optional<Status> set_tray_menu(std::string_view id, const MenuSpec& menu) = 0;
  virtual std::optional<Status> set_tray_title(std::string_view id, const std::string& title) = 0;
  virtual std::optional<Status> set_tray_visible(std::string_view id, bool visible) = 0;
  virtual std::optional<Status> set_tray_menu_on_left_click(std::string_view id, bool on_left) = 0;
  // Takes the icon off the desktop and forgets the id; false when no tray icon has it.
  virtual bool remove_tray(std::string_view id) = 0;

  // Shows `menu` over the window `label`, at `at` (logical, from the window's top left)
  // or else where the pointer is; returns at once. None when no window has the label.
  virtual std::optional<Status> popup_menu(std::string_view label, const MenuSpec& menu,
                                           std::optional<LogicalPosition> at) = 0;
};

}  // namespace parlune::fw
