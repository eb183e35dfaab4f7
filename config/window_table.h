#pragma once
// The seven windows the program ever has.

#include <vector>

#include "config/window_entry.h"

namespace parlune {

inline constexpr const char kMainLabel[] = "main";
inline constexpr const char kNotifPopupLabel[] = "notif_popup";

// The seven entries, in table order: main, chat_popup_1..5, notif_popup.
std::vector<WindowEntry> window_table();

}  // namespace parlune
