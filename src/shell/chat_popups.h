#pragma once
// The five chat pop-ups, reused as slots: a visible one already on the same
// conversation is brought forward, else the first hidden one is loaded and shown
// once its page asks (or 1.2 s later), else one is taken over.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "framework/command_result.h"
#include "shell/popup_visibility.h"

namespace parlune {

inline constexpr std::array<std::string_view, 5> popup_labels = {"chat_popup_1", "chat_popup_2", "chat_popup_3",
                                                                 "chat_popup_4", "chat_popup_5"};

// Tells a reused pop-up's page that it was asked for again.
inline constexpr std::string_view popup_wake_script =
    "try{if(typeof _popupWake==='function')_popupWake('reopen');}catch(e){}";

// How long a loaded pop-up waits for its page to show it.
inline constexpr auto kDelayedShowWait = std::chrono::seconds(1) + std::chrono::nanoseconds(200'000'000);

// Chooses a pop-up for `url` and loads it or brings it forward. `caller` is the
// label of the window that asked, if any: it decides which pop-up a takeover replaces.
CommandResult open_popup(const fw::App& app, std::optional<std::string_view> caller, std::string_view url,
                         const std::string& title, bool by_user);

// by_user: to the front with focus, then on top and at once not; otherwise
// unminimize and show only. Every failure is dropped.
void show_popup(const fw::Window& window, bool by_user);

// Body of the thread a load starts: after the wait, shows the pop-up without focus
// unless its page showed it at or after `start`, or it is visible already.
void delayed_popup_show(fw::Window window, std::string label, ShownClock::time_point start);

// Delayed-show threads that have not ended yet.
std::size_t delayed_shows_alive();

}  // namespace parlune
