/*
 * Builds the fixed list of windows: the main window, five chat popups from one template, and the
 * notification popup, then forces the frame and action flags that all of them share.
 */
#include "config/window_table.h"

#include <string>

namespace parlune {

namespace {

WindowEntry chat_popup(int n) {
  WindowEntry e;
  // Labels run from chat_popup_1 to chat_popup_5, following the loop's 1..5 range below.
  e.label = "chat_popup_" + std::to_string(n);
  e.url = "popup.html";
  e.title = "채팅";
  e.width = 420;
  e.height = 700;
  e.min_width = 360;
  e.min_height = 500;
  e.create = true;
  e.visible = false;
  e.center = true;
  e.resizable = true;
  e.focus = true;
  return e;
}

}  // namespace

std::vector<WindowEntry> window_table() {
  std::vector<WindowEntry> windows;

  WindowEntry main;
  main.label = kMainLabel;
  main.url = "index.html";
  main.title = "파를룬";
  main.width = 420;
  main.height = 700;
  main.min_width = 360;
  main.min_height = 600;
  main.create = false;  // the shell's setup builds it, with its navigation guard
  main.visible = true;
  main.center = true;
  main.resizable = true;
  main.focus = true;
  windows.push_back(main);

  // Entries go in table order, main first and notif_popup last, the order the header states.
  for (int n = 1; n <= 5; ++n) windows.push_back(chat_popup(n));

  WindowEntry notif;
  notif.label = kNotifPopupLabel;
  notif.url = "notif-popup.html";
  notif.title = "";
  notif.width = 360;
  notif.height = 86;
  notif.create = true;
  notif.visible = false;
  notif.center = false;
  notif.resizable = false;
  notif.focus = false;
  notif.always_on_top = true;
  notif.skip_taskbar = true;
  windows.push_back(notif);

  // Common to all seven: frameless with a shadow, every user action allowed, no drop handling.
  for (auto& w : windows) {
    // This loop overrides any per-entry setting, so setting decorations, shadow or these flags on
    // one entry above has no effect.
    w.maximizable = w.minimizable = w.closable = w.focusable = true;
    w.decorations = false;
    w.shadow = true;
    w.drag_drop_enabled = false;
  }
  return windows;
}

}  // namespace parlune
