#pragma once
// The toast: a small always-on-top window near the bottom-right corner that the
// service's page fills through show_notif; a click on it follows the notification.

#include <string>
#include <string_view>

#include "config/window_entry.h"

namespace parlune {

// The script that fills the toast page, restarts its 5 s hide timer and sets the
// click handlers of the card and the close button. The four texts go in as literals.
std::string notif_script(std::string_view title, std::string_view body, std::string_view nav_type,
                         std::string_view nav_topic);

// The toast window made when none has its label.
WindowEntry notif_fallback_entry();

// Where a click on a chat or work-board toast leads.
std::string chat_popup_address(std::string_view topic);
std::string workboard_popup_address(std::string_view channel);

}  // namespace parlune
