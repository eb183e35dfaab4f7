/*
 * Runs a fixed, ordered list of named cases against one running app and collects each case whose
 * text outcome differs from the expected string. Each case acts through the framework's handles,
 * such as window requests via op, window facts, tray and menu calls. outcome or facts reduces each
 * result to a short text, so values that differ by machine compare only as kinds. The cases share
 * the app's state and depend on their order: later ones read the title, URL, extra window and tray
 * ids that earlier ones set. A final loop appends one case per request kind, each aimed at a
 * missing label.
 */
#include "contract/backend_contract.h"

#include <functional>

namespace parlune::test {

namespace {

using fw::App;
using fw::WindowOp;
using fw::WindowOpKind;

// A Status becomes "ok" or "error " plus its text, the same shape as the OpOutcome texts, so both
// compare against one expected string.
std::string outcome(const Status& status) { return status ? "ok" : "error " + status.error_text(); }

// Values that differ by machine are reduced to their kind.
std::string outcome(const fw::OpOutcome& result) {
  if (!result) return "error " + result.error_text();
  // One overload per kind of value the outcome can hold. std::visit needs a call for every
  // alternative, so a new result kind needs its text here.
  struct {
    std::string operator()(std::monostate) const { return "ok"; }
    std::string operator()(bool b) const { return b ? "ok true" : "ok false"; }
    std::string operator()(const std::string& s) const { return "ok " + s; }
    std::string operator()(const fw::MonitorInfo& m) const {
      // A monitor with zero width, height or scale counts as none: 1920x1080 at scale 1 gives "ok
      // monitor", and 0x0 gives "ok no monitor".
      return m.width > 0 && m.height > 0 && m.scale_factor > 0 ? "ok monitor" : "ok no monitor";
    }
    // Only a zero handle is "no handle"; the value itself differs by run and is dropped.
    std::string operator()(std::uint64_t handle) const { return handle ? "ok handle" : "ok no handle"; }
    std::string operator()(const fw::WindowFacts&) const { return "ok facts"; }
  } text;
  return std::visit(text, *result);
}

// What a contract fixes of a window's facts: its inner size is its entry's (in
// physical pixels at its scale), its states and title are the ones requested, and
// the primary and the current monitor are among the monitors.
// `title`: the one set last, or none for the entry's.
std::string facts(const App& app, std::string_view label, const char* title = nullptr) {
  // Queries a fresh Window handle for the label; a failed query ends here with its error text.
  auto got = fw::Window(app.core(), std::string(label)).facts();
  if (!got) return "error " + got.error_text();
  const fw::WindowFacts& f = *got;
  // Dereferences the config entry without a check, so the label must be one of the configured
  // windows.
  const WindowEntry& entry = *app.config().window(label);
  std::string text = "ok";
  // The expected inner size is the entry's size times the scale, truncated. A 420x700 entry at
  // scale 1.5 expects 630x1050; any other size is appended, and a match appends nothing.
  if (f.inner.width != unsigned(entry.width * f.scale_factor) ||
      f.inner.height != unsigned(entry.height * f.scale_factor))
    text += " size " + std::to_string(f.inner.width) + "x" + std::to_string(f.inner.height);
  if (f.outer.width < f.inner.width || f.outer.height < f.inner.height) text += " outer smaller than inner";
  // Each true flag appends its word, so a hidden, normal window with the entry's decorations and
  // resizability adds none; decorations and resizable count only when they differ from the entry.
  for (auto [flag, name] : {std::pair{f.visible, " visible"},
                            {f.fullscreen, " fullscreen"},
                            {f.always_on_top, " on-top"},
                            {f.decorated != entry.decorations, " decorations"},
                            {f.resizable != entry.resizable, " resizable"}})
    if (flag) text += name;
  // The primary monitor must exist and index into the list. The current one may be absent, but if
  // present it must index too, and the scale must be positive.
  const bool monitors = !f.monitors.empty() && f.primary && *f.primary < f.monitors.size() &&
                        (!f.current || *f.current < f.monitors.size()) && f.scale_factor > 0;
  if (!monitors) text += " no monitor";
  // The title is compared with the one given, or with the entry's when none is given; a mismatch
  // appends the actual title.
  if (f.title != (title ? title : entry.title)) text += " title " + f.title;
  return text;
}

// Sends one request through a fresh handle for the label and reduces the result with outcome.
std::string op(const App& app, std::string_view label, const WindowOp& request) {
  return outcome(fw::Window(app.core(), std::string(label)).request(request));
}

// A 16x16 RGBA image filled with one byte value: 16*16*4 = 1024 bytes, the size the tray cases
// expect to be accepted.
fw::Image square(std::uint8_t shade) { return fw::Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, shade)}; }

std::string build_tray(const App& app, const std::string& id) {
  // The spec gives an empty menu, the menu off the left click and no handlers, so no tray event
  // reaches the cases.
  auto built = app.build_tray(fw::TraySpec{id, square(0xff), "파를룬", {}, false}, nullptr, nullptr);
  return built ? "ok" : "error " + built.error_text();
}

// A menu with one item of each kind, a submenu holding a check item.
fw::MenuSpec every_kind_of_item(fw::Image icon) {
  using Kind = fw::MenuItemSpec::Kind;
  // The check item is copied into the submenu below, which puts it one level down.
  auto check = fw::MenuItemSpec::plain("c", "확인", true);
  check.kind = Kind::check;
  check.checked = true;
  auto sub = fw::MenuItemSpec::plain("s", "더 보기", true);
  sub.kind = Kind::submenu;
  sub.items = {check};
  // A separator still goes through plain, here with id "-" and empty text.
  auto separator = fw::MenuItemSpec::plain("-", "", true);
  separator.kind = Kind::separator;
  // Item `f` is disabled and carries the icon under test plus an accelerator, so a bad icon yields
  // the error that names `f`.
  auto fancy = fw::MenuItemSpec::plain("f", "열기_O", false);
  fancy.icon = std::move(icon);
  fancy.accelerator = "Ctrl+O";
  return fw::MenuSpec{{fw::MenuItemSpec::plain("p", "보통", true), separator, fancy, sub}};
}

// Chains levels-1 submenus and puts a leaf in the last one: nested(16) gives level1 > ... >
// level15 > leaf, 16 levels counting the leaf.
fw::MenuSpec nested(int levels) {
  fw::MenuSpec menu;
  // The pointer moves into the items of the submenu just pushed. Only that inner vector grows
  // next, so the element holding it is never moved.
  std::vector<fw::MenuItemSpec>* items = &menu.items;
  for (int level = 1; level < levels; ++level) {
    auto sub = fw::MenuItemSpec::plain("level" + std::to_string(level), "", true);
    sub.kind = fw::MenuItemSpec::Kind::submenu;
    items->push_back(sub);
    items = &items->back().items;
  }
  items->push_back(fw::MenuItemSpec::plain("leaf", "", true));
  return menu;
}

// Pops a menu up over `main` at a logical point, or with no position when `at` is empty.
std::string popup(const App& a, fw::MenuSpec menu, std::optional<fw::LogicalPosition> at) {
  return outcome(fw::Window(a.core(), "main").popup_menu(menu, at));
}

// name labels a breach, act performs the step and returns its text, and expected is the exact text
// the contract demands.
struct Case {
  const char* name;
  std::function<std::string(const App&)> act;
  std::string expected;
};

// The serialized form the dotted navigate target must resolve to, also used directly as a target
// for a hidden popup.
constexpr const char* kTarget = "parlune://app.localhost/second.html";

std::vector<Case> cases() {
  using K = WindowOpKind;
  // Order matters: the visibility, title and on-top facts assume the requests just before them,
  // and the tray cases build `contract` before changing it.
  std::vector<Case> all = {
      {"show", [](const App& a) { return op(a, "main", WindowOp::of(K::show)); }, "ok"},
      {"is_visible after show", [](const App& a) { return op(a, "main", WindowOp::of(K::is_visible)); }, "ok true"},
      {"facts after show", [](const App& a) { return facts(a, "main"); }, "ok visible"},
      {"hide", [](const App& a) { return op(a, "main", WindowOp::of(K::hide)); }, "ok"},
      {"is_visible after hide", [](const App& a) { return op(a, "main", WindowOp::of(K::is_visible)); }, "ok false"},
      {"minimize", [](const App& a) { return op(a, "main", WindowOp::of(K::minimize)); }, "ok"},
      {"unminimize", [](const App& a) { return op(a, "main", WindowOp::of(K::unminimize)); }, "ok"},
      {"set_focus", [](const App& a) { return op(a, "main", WindowOp::of(K::set_focus)); }, "ok"},
      {"set_focusable", [](const App& a) { return op(a, "main", WindowOp::with_flag(K::set_focusable, false)); }, "ok"},
      {"set_focusable back", [](const App& a) { return op(a, "main", WindowOp::with_flag(K::set_focusable, true)); },
       "ok"},
      {"set_always_on_top", [](const App& a) { return op(a, "main", WindowOp::with_flag(K::set_always_on_top, true)); },
       "ok"},
      {"set_always_on_top off",
       [](const App& a) { return op(a, "main", WindowOp::with_flag(K::set_always_on_top, false)); }, "ok"},
      {"set_title", [](const App& a) { return op(a, "main", WindowOp::with_text(K::set_title, "파를룬 계약")); }, "ok"},
      {"facts after hide and set_title", [](const App& a) { return facts(a, "main", "파를룬 계약"); }, "ok"},
      {"set_always_on_top again",
       [](const App& a) { return op(a, "main", WindowOp::with_flag(K::set_always_on_top, true)); }, "ok"},
      {"facts on top", [](const App& a) { return facts(a, "main", "파를룬 계약"); }, "ok on-top"},
      {"set_always_on_top off again",
       [](const App& a) { return op(a, "main", WindowOp::with_flag(K::set_always_on_top, false)); }, "ok"},
      // A document the window does not show gets nothing.
      {"eval_in_page of another document",
       [](const App& a) { return op(a, "main", WindowOp::in_page(~std::uint64_t{0}, "1 + 1")); }, "ok false"},
      {"set_position",
       [](const App& a) {
         // Moves `main` to the logical point 12,34; only success is checked, not the new position.
         return op(a, "main", WindowOp::at({12, 34}));
       },
       "ok"},
      {"toggle_maximize", [](const App& a) { return op(a, "main", WindowOp::of(K::toggle_maximize)); }, "ok"},
      {"toggle_maximize back", [](const App& a) { return op(a, "main", WindowOp::of(K::toggle_maximize)); }, "ok"},
      {"eval_script", [](const App& a) { return op(a, "main", WindowOp::with_text(K::eval_script, "1 + 1")); }, "ok"},
      {"primary_monitor", [](const App& a) { return op(a, "main", WindowOp::of(K::primary_monitor)); }, "ok monitor"},
      {"native_handle", [](const App& a) { return op(a, "main", WindowOp::of(K::native_handle)); }, "ok handle"},
      // A target is loaded in its serialized form.
      {"navigate",
       [](const App& a) {
         // The `x/..` segment is resolved on parsing, so the URL read next must equal kTarget.
         return op(a, "main", WindowOp::with_text(K::navigate, "parlune://app.localhost/x/../second.html"));
       },
       "ok"},
      {"current_url after navigate", [](const App& a) { return op(a, "main", WindowOp::of(K::current_url)); },
       std::string("ok ") + kTarget},
      // An unparsable target is refused and the page stays.
      {"navigate unparsable",
       [](const App& a) { return op(a, "main", WindowOp::with_text(K::navigate, "https://[::1")); },
       "error invalid IPv6 address"},
      {"navigate relative", [](const App& a) { return op(a, "main", WindowOp::with_text(K::navigate, "/index.html")); },
       "error relative URL without a base"},
      {"current_url after refusal", [](const App& a) { return op(a, "main", WindowOp::of(K::current_url)); },
       std::string("ok ") + kTarget},
      // The windows created hidden at start answer as if their pages were there,
      // whether or not they have been loaded yet.
      {"current_url of a window hidden since start",
       [](const App& a) { return op(a, "chat_popup_4", WindowOp::of(K::current_url)); },
       "ok parlune://app.localhost/popup.html"},
      {"navigate a window hidden since start",
       [](const App& a) { return op(a, "chat_popup_5", WindowOp::with_text(K::navigate, kTarget)); }, "ok"},
      {"current_url after its navigation",
       [](const App& a) { return op(a, "chat_popup_5", WindowOp::of(K::current_url)); }, std::string("ok ") + kTarget},
      {"eval_script in a window hidden since start",
       [](const App& a) { return op(a, "notif_popup", WindowOp::with_text(K::eval_script, "1 + 1")); }, "ok"},
      {"show a window hidden since start", [](const App& a) { return op(a, "chat_popup_3", WindowOp::of(K::show)); },
       "ok"},
      {"current_url once shown", [](const App& a) { return op(a, "chat_popup_3", WindowOp::of(K::current_url)); },
       "ok parlune://app.localhost/popup.html"},
      {"window of a missing label", [](const App& a) { return a.window("nope") ? "found" : "none"; }, "none"},
      // A label is one window's.
      {"builder for a taken label",
       [](const App& a) {
         // Reusing the entry of `main`, which setup already built, must be refused when the
         // builder is made.
         auto builder = a.window_builder(*a.config().window("main"));
         return builder ? "ok" : "error " + builder.error_text();
       },
       "error a window with the label `main` already exists"},
      {"second of two builders for one label",
       [](const App& a) {
         // Both builders are made before either builds, so the label check must also happen at
         // build time: the second build must fail.
         WindowEntry entry = *a.config().window("chat_popup_1");
         entry.label = "contract_extra";
         entry.visible = false;
         auto first = a.window_builder(entry);
         auto second = a.window_builder(entry);
         if (!first || !second) return std::string("builders refused");
         auto built = first->build();
         if (!built) return "first failed: " + built.error_text();
         auto again = second->build();
         return again ? "ok" : "error " + again.error_text();
       },
       "error a window with the label `contract_extra` already exists"},
      {"the built window answers", [](const App& a) { return op(a, "contract_extra", WindowOp::of(K::is_visible)); },
       "ok false"},
      // Tray icons, by id.
      {"tray", [](const App& a) { return build_tray(a, "contract"); }, "ok"},
      {"tray with a taken id", [](const App& a) { return build_tray(a, "contract"); },
       "error a tray icon with the id `contract` already exists"},
      {"tray tooltip", [](const App& a) { return outcome(a.tray_by_id("contract")->set_tooltip("파를룬 - 3")); }, "ok"},
      {"tray icon", [](const App& a) { return outcome(a.tray_by_id("contract")->set_icon(square(0x40))); }, "ok"},
      {"tray icon of the wrong size",
       [](const App& a) {
         // Three bytes per pixel give 768 bytes where RGBA needs 1024, so the icon is refused.
         return outcome(a.tray_by_id("contract")->set_icon(fw::Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 3)}));
       },
       "error the tray image is not RGBA pixels of its size"},
      {"tray icon without pixels",
       [](const App& a) { return outcome(a.tray_by_id("contract")->set_icon(fw::Image{})); },
       "error the tray image is not RGBA pixels of its size"},
      {"tray of a missing id", [](const App& a) { return a.tray_by_id("nope") ? "found" : "none"; }, "none"},
      {"tooltip of a missing tray",
       [](const App& a) { return outcome(fw::TrayIcon(a.core(), "nope").set_tooltip("x")); },
       "error tray icon not found: nope"},
      {"icon of a missing tray",
       [](const App& a) { return outcome(fw::TrayIcon(a.core(), "nope").set_icon(square(0))); },
       "error tray icon not found: nope"},
      // The tray's menu, with every kind of item, and what else a page may change.
      {"tray menu",
       [](const App& a) { return outcome(a.tray_by_id("contract")->set_menu(every_kind_of_item(square(9)))); }, "ok"},
      {"tray menu with a bad icon",
       [](const App& a) {
         // A 2x2 image with no pixels fails the icon check of item `f`, and the error names that
         // item.
         return outcome(a.tray_by_id("contract")->set_menu(every_kind_of_item(fw::Image{2, 2, {}})));
       },
       "error the icon of menu item `f` is not RGBA pixels of its size"},
      {"tray menu 16 levels deep",
       [](const App& a) { return outcome(a.tray_by_id("contract")->set_menu(nested(fw::kMaxMenuDepth))); }, "ok"},
      {"tray menu 17 levels deep",
       [](const App& a) { return outcome(a.tray_by_id("contract")->set_menu(nested(fw::kMaxMenuDepth + 1))); },
       "error submenus nest deeper than 16 levels"},
      {"tray title", [](const App& a) { return outcome(a.tray_by_id("contract")->set_title("파를룬 제목")); }, "ok"},
      {"tray hidden", [](const App& a) { return outcome(a.tray_by_id("contract")->set_visible(false)); }, "ok"},
      {"tray shown", [](const App& a) { return outcome(a.tray_by_id("contract")->set_visible(true)); }, "ok"},
      {"tray menu on left click",
       [](const App& a) { return outcome(a.tray_by_id("contract")->set_menu_on_left_click(true)); }, "ok"},
      {"menu of a missing tray", [](const App& a) { return outcome(fw::TrayIcon(a.core(), "nope").set_menu({})); },
       "error tray icon not found: nope"},
      {"title of a missing tray", [](const App& a) { return outcome(fw::TrayIcon(a.core(), "nope").set_title("x")); },
       "error tray icon not found: nope"},
      {"second tray", [](const App& a) { return build_tray(a, "contract_gone"); }, "ok"},
      {"remove tray", [](const App& a) { return outcome(a.remove_tray("contract_gone")); }, "ok"},
      {"tray after removal", [](const App& a) { return a.tray_by_id("contract_gone") ? "found" : "none"; }, "none"},
      {"the removed id is free again", [](const App& a) { return build_tray(a, "contract_gone"); }, "ok"},
      {"the other tray stays", [](const App& a) { return a.tray_by_id("contract") ? "found" : "none"; }, "found"},
      {"remove a missing tray", [](const App& a) { return outcome(a.remove_tray("nope")); },
       "error tray icon not found: nope"},
      // Menus over a window: only while it is shown.
      {"popup over a hidden window",
       [](const App& a) {
         (void)fw::Window(a.core(), "main").hide();
         // `main` is hidden just before, so the popup must be refused.
         return popup(a, every_kind_of_item(square(9)), fw::LogicalPosition{5, 5});
       },
       "error a menu is shown over a window only while the window is shown"},
      {"popup with a bad icon", [](const App& a) { return popup(a, every_kind_of_item(fw::Image{}), std::nullopt); },
       "error the icon of menu item `f` is not RGBA pixels of its size"},
      {"popup over a shown window",
       [](const App& a) {
         (void)fw::Window(a.core(), "main").show();
         // `main` is shown just before, so the same menu must now pop up.
         return popup(a, every_kind_of_item(square(9)), fw::LogicalPosition{5, 5});
       },
       "ok"},
      {"popup over a missing window",
       [](const App& a) { return outcome(fw::Window(a.core(), "nope").popup_menu({}, std::nullopt)); },
       "error window not found: nope"},
  };
  // Every request on a window that is not there.
  for (int k = 0; k <= int(K::eval_in_page); ++k) {
    // Turns each integer from 0 through eval_in_page into a request kind; each case is named by
    // to_string of its kind.
    const auto kind = K(k);
    all.push_back({fw::to_string(kind),
                   [kind](const App& a) {
                     WindowOp request = WindowOp::of(kind);
                     // navigate gets a parsable target, so the error must come from the missing
                     // window, not from the address.
                     if (kind == K::navigate) request.text = kTarget;
                     return op(a, "nope", request);
                   },
                   "error window not found: nope"});
  }
  return all;
}

}  // namespace

// Runs the cases in order on one app and formats each mismatch as "name: got (expected text)". For
// example, a window still visible after hide gives "is_visible after hide: ok true (expected ok
// false)".
std::vector<std::string> backend_contract_breaches(const fw::App& app) {
  std::vector<std::string> breaches;
  for (const Case& c : cases()) {
    // Each act may change the app for the cases after it, so the loop must not skip or reorder
    // cases.
    const std::string got = c.act(app);
    if (got != c.expected) breaches.push_back(std::string(c.name) + ": " + got + " (expected " + c.expected + ")");
  }
  return breaches;
}

}  // namespace parlune::test
