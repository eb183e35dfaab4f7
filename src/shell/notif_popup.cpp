/*
 * Builds and fills the notification toast and follows a click on it. show_notif makes the toast
 * window from a fallback entry when none has its label, places it near the primary monitor's
 * bottom-right corner, runs a generated script that fills the page and arms its hide timer, then
 * shows it without focus. A click in the page invokes show_main_and_hide_notif, which hides the
 * toast and then opens a chat or work-board pop-up through open_popup, or brings main forward.
 */
#include "shell/notif_popup.h"

#include "base/script_literal.h"
#include "config/build_settings.h"
#include "config/window_table.h"
#include "shell/chat_popups.h"
#include "shell/commands.h"
#include "shell/main_window.h"

namespace parlune {

namespace {

// Subtracted from the monitor's logical width and height. At 1920 x 1080 with scale 1.5 the
// logical size is 1280 x 720 and the toast goes to (910, 580).
constexpr double kToastRightOffset = 370;
constexpr double kToastBottomOffset = 140;

// Run in main when a work-board toast is followed without a channel.
constexpr std::string_view kWorkboardHookScript =
    "if(typeof _handleNotifNav==='function')_handleNotifNav('workboard','')";

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX; a space is %20.
std::string address_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested on the unsigned byte, so multi-byte UTF-8 text is encoded byte by byte: "a b/c"
    // becomes "a%20b%2Fc".
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // High nibble, then low nibble, in upper-case hex: byte 0xEC becomes "%EC".
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string popup_address(std::string_view key, std::string_view value, std::string_view name) {
  // The key goes in as given; only the value and the name are encoded. popup_address("topic", "a
  // b", "x") gives the origin plus "/main?popup=1&notif=1&topic=a%20b&name=x".
  return std::string(build::kServiceOrigin) + "/main?popup=1&notif=1&" + std::string(key) + "=" +
         address_component(value) + "&name=" + address_component(name);
}

void place_toast(const fw::Window& toast) {
  auto monitor = toast.primary_monitor();
  // With no primary monitor the toast keeps its current position.
  if (!monitor) return;
  const double scale = monitor->scale_factor;
  (void)toast.set_position({monitor->width / scale - kToastRightOffset, monitor->height / scale - kToastBottomOffset});
}

}  // namespace

std::string chat_popup_address(std::string_view topic) { return popup_address("topic", topic, "채팅"); }

std::string workboard_popup_address(std::string_view channel) {
  return popup_address("wb_channel", channel, "워크보드 알림");
}

std::string notif_script(std::string_view title, std::string_view body, std::string_view nav_type,
                         std::string_view nav_topic) {
  // Wrapped in a function so its var names stay local and do not land among the page's globals.
  std::string script = "(function(){";
  // Each text reaches the script only as a string literal, never as code of its own.
  script += "var t=" + json_string_literal(title) + ", b=" + json_string_literal(body) +
            ", nt=" + json_string_literal(nav_type) + ", np=" + json_string_literal(nav_topic) + ";";
  // The timer lives on window so a second show_notif within 5 s clears the old one first;
  // otherwise it would hide the new toast early. Assigning onclick replaces the earlier handlers
  // instead of adding to them.
  script +=
      "var $=function(id){return document.getElementById(id);};"
      "if($('notifTitle')) $('notifTitle').textContent=t||'';"
      "if($('notifBody')) $('notifBody').textContent=b||'';"
      "if($('notifIcon')) $('notifIcon').textContent=t?t.charAt(0):'V';"
      "if(window.__plNotifTimer) clearTimeout(window.__plNotifTimer);"
      "var hide=function(){try{window.__PARLUNE__.window.hide();}catch(e){}};"
      "window.__plNotifTimer=setTimeout(hide,5000);"
      "var card=$('notifCard');"
      "if(card) card.onclick=function(){"
      "if(window.__plNotifTimer) clearTimeout(window.__plNotifTimer);"
      "hide();"
      "try{window.__PARLUNE__.invoke('show_main_and_hide_notif',{nav_type:nt,nav_topic:np,navType:nt,navTopic:np});}"
      "catch(e){}"
      "};"
      "var x=document.querySelector('.notif-close');"
      "if(x) x.onclick=function(ev){ ev.stopPropagation(); hide(); };"
      "})();";
  return script;
}

WindowEntry notif_fallback_entry() {
  WindowEntry entry;
  entry.label = kNotifPopupLabel;
  entry.url = "notif-popup.html";
  entry.title = "";
  entry.width = 360;
  entry.height = 86;
  entry.resizable = false;
  entry.visible = false;
  entry.decorations = false;
  entry.always_on_top = true;
  entry.skip_taskbar = true;
  entry.focus = false;
  return entry;
}

CommandResult show_notif(const fw::App& app, std::string title, std::string body, std::string nav_type,
                         std::string nav_topic) {
  // Made only when no window has the label; a failed build is dropped, and the lookup below then
  // finds nothing.
  if (!app.window(kNotifPopupLabel)) {
    if (auto builder = app.window_builder(notif_fallback_entry())) (void)builder->build();
  }
  auto toast = app.window(kNotifPopupLabel);
  // Still answers success when no toast exists.
  if (!toast) return CommandValue{};
  // Placed before it is filled and shown, so it appears at its corner.
  place_toast(*toast);
  (void)toast->eval_script(notif_script(title, body, nav_type, nav_topic));
  // No set_focus: the toast must not take the focus from what the user is doing.
  (void)toast->show();
  return CommandValue{};
}

CommandResult show_main_and_hide_notif(const fw::App& app, std::optional<std::string> nav_type,
                                       std::optional<std::string> nav_topic) {
  // The toast is hidden first, whichever way the click leads.
  if (auto toast = app.window(kNotifPopupLabel)) (void)toast->hide();
  const std::string type = nav_type.value_or("");
  const std::string topic = nav_topic.value_or("");
  // A chat or work-board type needs a topic: "chat" with an empty topic falls through to main, and
  // no hook script runs.
  if (type == "chat" && !topic.empty()) {
    (void)open_popup(app, std::nullopt, chat_popup_address(topic), "채팅 - 파를룬", true);
  } else if (type == "workboard" && !topic.empty()) {
    (void)open_popup(app, std::nullopt, workboard_popup_address(topic), "워크보드 알림 - 파를룬", true);
  } else if (auto main = app.window(kMainLabel)) {
    show_main_window(app);
    // A work-board click without a channel shows main, then asks its page to open the work board
    // with an empty channel.
    if (type == "workboard") (void)main->eval_script(std::string(kWorkboardHookScript));
  }
  return CommandValue{};
}

}  // namespace parlune
