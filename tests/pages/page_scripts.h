#pragma once
// Developer-tools scripts the page tests put into documents before the page's own
// scripts run. They observe; they are not subject to the page's policy.

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace parlune::pages_test {

// Reports every policy violation as console.debug('__csp', directive).
inline constexpr const char* kViolationRecorder = R"js(
  document.addEventListener('securitypolicyviolation', (e) => console.debug('__csp', e.effectiveDirective));
)js";

// Reports each new state of the status line (#st) once per task that changed it, as
// console.debug('__status', text, performance.now()): what the user can see, in order.
inline constexpr const char* kStatusRecorder = R"js(
  (() => {
    let last = null;
    new MutationObserver(() => {
      const st = document.getElementById('st');
      if (!st || !st.firstChild || st.firstChild === last) return;
      last = st.firstChild;
      console.debug('__status', st.textContent, performance.now());
    }).observe(document, { childList: true, subtree: true, characterData: true });
  })();
)js";

// A page bridge of the shape the framework injects, recording calls in window.__calls;
// invoke rejects with window.__reject when that is set.
inline constexpr const char* kRecordingBridge = R"js(
  window.__calls = [];
  window.__reject = null;
  window.__PARLUNE__ = {
    invoke: (command, args) => {
      window.__calls.push(['invoke', command, args]);
      return window.__reject === null ? Promise.resolve(null) : Promise.reject(window.__reject);
    },
    window: {
      hide: () => { window.__calls.push(['hide']); return Promise.resolve(null); },
      show: () => { window.__calls.push(['show']); return Promise.resolve(null); },
    },
  };
)js";

// Polls `done` until it holds; false after a generous limit.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace parlune::pages_test
