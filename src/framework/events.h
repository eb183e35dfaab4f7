#pragma once
// Events the framework delivers to the shell: window events, tray icon and menu events.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parlune::fw {

struct WindowEvent {
  // page_changed: the window's web view committed a new document (a navigation or a
  // reload); what the page before it made is gone with it.
  enum class Kind { close_requested, files_dropped, page_changed };
  Kind kind = Kind::close_requested;
  std::string label;               // the window the event belongs to
  std::vector<std::string> paths;  // files_dropped: the dropped paths, as the system gives them
  // close_requested: call to keep the window open. Safe to call more than once.
  std::function<void()> prevent_close;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  std::string id;  // tray icon id
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

struct MenuEvent {
  std::string id;  // menu item id
};

}  // namespace parlune::fw
