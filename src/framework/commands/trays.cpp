// Tray icons made by a page: real icons beside the program's own, with the page's
// menu; their clicks and their menu items' clicks go to the page that made them.

#include "framework/commands/page_events.h"
#include "framework/commands/resources.h"

namespace parlune::fw::commands {

namespace {

using K = ResourceKind;

// The event sent to the owning page's window when its tray icon is clicked, entered, moved over or
// left.
constexpr std::string_view kTrayEvent = "parlune://tray-event";
constexpr std::string_view kMenuEvent = "parlune://menu-event";

// The backend knows the tray only by this text, and page_tray_event matches it back to the table
// entry; e.g. rid 7 gives "page-tray:7".
std::string backend_tray_id(Rid rid) { return "page-tray:" + std::to_string(rid); }

// A tray made without an icon shows the program's.
Image default_icon(const App& app) {
  // When the program's own icon is not well formed, a 16×16 icon of 4 zero bytes per pixel (1024
  // bytes) is used, so a tray always has pixels to show.
  Image out = app.context().app_icon;
  if (!out.well_formed()) out = Image{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  return out;
}

// These names are what the page sees in the "button" field. The return after the switch covers a
// value outside the enum.
std::string_view button_name(MouseButton b) {
  switch (b) {
    case MouseButton::left: return "Left";
    case MouseButton::right: return "Right";
    case MouseButton::middle: return "Middle";
  }
  return "Left";
}

// These names are what the page sees in the "type" field, with the same fallback after the switch.
std::string_view event_type(TrayEvent::Kind k) {
  switch (k) {
    case TrayEvent::Kind::click: return "Click";
    case TrayEvent::Kind::double_click: return "DoubleClick";
    case TrayEvent::Kind::enter: return "Enter";
    case TrayEvent::Kind::move: return "Move";
    case TrayEvent::Kind::leave: return "Leave";
  }
  return "Click";
}

// Finds, under the table's lock, the page tray whose backend id is the event's id and builds the
// payload. It emits only after the lock is released. An event for an id no page tray has is
// dropped.
void page_tray_event(const App& app, const TrayEvent& event) {
  struct Hit {
    std::string owner;
    nlohmann::json payload;
  };
  auto hit = page_resources(app)->with([&](ResourceTable& t) -> std::optional<Hit> {
    for (Rid rid : t.all_of(K::tray)) {
      Resource* r = t.find(rid);
      if (r->tray().backend_id != event.id) continue;
      // The payload carries the page's own id for the tray as well as the rid, so the page can
      // tell its icons apart either way.
      return Hit{r->owner,
                 {{"id", r->tray().id},
                  {"rid", rid},
                  {"type", event_type(event.kind)},
                  {"button", button_name(event.button)},
                  {"buttonState", event.state == ButtonState::up ? "Up" : "Down"}}};
    }
    return std::nullopt;
  });
  if (hit) emit_to_window(app, hit->owner, kTrayEvent, hit->payload);
}

// A missing or null key means "none" and is not an error. Any other value goes through read_ref,
// and that error is passed on.
Result<std::optional<Rid>> optional_ref(const Call& c, std::string_view key) {
  const nlohmann::json* value = c.raw(key);
  if (!value || value->is_null()) return std::optional<Rid>();
  auto rid = read_ref(c, key, *value);
  if (!rid) return rid.error();
  return std::optional<Rid>(*rid);
}

// The shown menu of `menu` (none: an empty one), checked to belong to the caller.
Result<MenuSpec> menu_of(const Call& c, ResourceTable& t, std::optional<Rid> menu) {
  // With no menu given, the tray gets an empty menu.
  if (!menu) return MenuSpec{};
  // The rid must belong to the calling window and be a menu or a submenu, or the call fails with
  // get's error.
  if (auto found = t.get(c.invocation.window_label, *menu, {K::menu, K::submenu}); !found) return found.error();
  return t.layout(*menu);
}

// As menu_of, but for an image resource. With no rid given it yields none, and the caller then
// uses the default icon.
Result<std::optional<Image>> icon_of(const Call& c, ResourceTable& t, std::optional<Rid> icon) {
  if (!icon) return std::optional<Image>();
  auto found = t.get(c.invocation.window_label, *icon, {K::image});
  if (!found) return found.error();
  return std::optional<Image>((*found)->image());
}

// plugin:tray|new {options: {id, icon, menu, tooltip, title, showMenuOnLeftClick,
// iconAsTemplate, tempDirPath}}
void make(const Call& c) {
  // Options may be absent or null, which counts as an empty map. Anything that is not a map is
  // rejected.
  const nlohmann::json* given = c.raw("options");
  if (given && !given->is_null() && !given->is_object()) return c.reject(c.invalid("options", *given, "a map").text);
  ArgPayload options = given && given->is_object() ? *given : nlohmann::json::object();
  // A copy of the invocation whose arguments are the options map, so the usual argument readers
  // read the option keys directly. Errors are still reported through the outer call `c`.
  Invocation inner{c.invocation.command,
                   options,
                   {},
                   c.invocation.window_label,
                   c.invocation.webview_label,
                   c.invocation.origin,
                   c.invocation.page,
                   c.invocation.responder};
  const Call o{c.app, inner, c.name};
  auto read = o.args();
  auto id = read.optional_text("id");
  if (failed(c, id)) return;
  auto tooltip = read.optional_text("tooltip");
  if (failed(c, tooltip)) return;
  auto title = read.optional_text("title");
  if (failed(c, title)) return;
  auto on_left = read.optional_boolean("showMenuOnLeftClick");
  if (failed(c, on_left)) return;
  // Template icons are a macOS notion and icons travel as pixels, never through files.
  auto as_template = read.optional_boolean("iconAsTemplate");
  if (failed(c, as_template)) return;
  auto temp_dir = read.optional_text("tempDirPath");
  if (failed(c, temp_dir)) return;
  auto icon_ref = optional_ref(o, "icon");
  if (failed(c, icon_ref)) return;
  auto menu_ref = optional_ref(o, "menu");
  if (failed(c, menu_ref)) return;

  struct Made {
    Rid rid;
    TraySpec layout;
  };
  // Everything that reads or changes the table happens in one locked step. The icon and menu rids
  // are checked against the caller, the page id must be unique among the caller's trays, and then
  // the entry is added.
  auto made = page_resources(c.app)->with([&](ResourceTable& t) -> Result<Made> {
    auto icon = icon_of(c, t, *icon_ref);
    if (!icon) return icon.error();
    auto menu = menu_of(c, t, *menu_ref);
    if (!menu) return menu.error();
    // This duplicate check runs only when the page gave an id. Without one, the id comes from the
    // rid below.
    if (*id)
      for (Rid other : t.trays_of(c.invocation.window_label))
        if (t.find(other)->tray().id == **id)
          return make_error("this window already has a tray icon with the id `" + **id + "`");
    // The default page id and the backend id both come from next_rid(), read before add. For
    // example, a next rid of 12 with no id gives id "12" and backend id "page-tray:12".
    const Rid next = t.next_rid();
    TrayPart part{id->value_or(std::to_string(next)), backend_tray_id(next), *menu_ref};
    // The tooltip defaults to empty and showMenuOnLeftClick defaults to true.
    TraySpec layout{part.backend_id, icon->value_or(default_icon(c.app)), tooltip->value_or(""), std::move(*menu),
                    on_left->value_or(true)};
    auto rid = t.add(Resource{K::tray, c.invocation.window_label, std::move(part)});
    if (!rid) return rid.error();
    return Made{*rid, std::move(layout)};
  });
  if (failed(c, made)) return;
  // The backend id is copied here because the layout is moved into build_tray on the next line.
  const std::string backend_id = made->layout.id;
  // The icon is built outside the lock. Its events go to page_tray_event.
  auto built = c.app.build_tray(std::move(made->layout), nullptr, page_tray_event);
  // The title is set only after the icon exists. If setting it fails, the whole creation counts as
  // failed.
  if (built && title->has_value()) {
    if (auto titled = built->set_title(**title); !titled) built = titled.error();
  }
  const Rid rid = made->rid;
  // A second locked step settles the entry. If it is gone, its page went away in between. If the
  // build failed, the entry is erased, so no record is left without a backend icon.
  auto still = page_resources(c.app)->with([&](ResourceTable& t) -> std::optional<std::string> {
    Resource* r = t.find(rid);
    if (!r) return std::nullopt;
    if (!built) {
      std::vector<Rid> none;
      t.erase(rid, none);
      return std::nullopt;
    }
    // The page id is returned so the answer can carry it without holding the lock.
    return r->tray().id;
  });
  // A build failure is reported first; its entry was already erased above.
  if (!built) return c.reject(built.error_text());
  // The page went away while its icon was made: the icon goes with it.
  if (!still) {
    (void)c.app.remove_tray(backend_id);
    return c.reject("the page that made the tray icon is gone");
  }
  // The page receives the pair as a two-element array: the rid, then the page id.
  c.resolve({rid, *still});
}

// The caller's tray with the page id `id`, if any.
std::optional<Rid> tray_with_id(const Call& c, ResourceTable& t, const std::string& id) {
  // A linear scan over the caller's trays only, so another window's tray with the same id is never
  // found.
  for (Rid rid : t.trays_of(c.invocation.window_label))
    if (t.find(rid)->tray().id == id) return rid;
  return std::nullopt;
}

// A change of one tray: reads `rid`, finds the caller's tray and runs `change` on it
// with its backend handle, outside the table's lock.
void change_tray(
    const Call& c,
    const std::function<Result<std::function<Status(const TrayIcon&)>>(ResourceTable&, Resource&)>& prepare) {
  // The rid must be a count. Ownership and kind are checked under the lock below.
  auto rid = c.args().count("rid");
  if (failed(c, rid)) return;
  std::string backend_id;
  // Under the lock, the rid must be one of the caller's trays. Its backend id is recorded, and
  // `prepare` may update the record and returns the backend action to run.
  auto action = page_resources(c.app)->with([&](ResourceTable& t) -> Result<std::function<Status(const TrayIcon&)>> {
    auto found = t.get(c.invocation.window_label, *rid, {K::tray});
    if (!found) return found.error();
    backend_id = (*found)->tray().backend_id;
    return prepare(t, **found);
  });
  if (failed(c, action)) return;
  // The backend icon is looked up and changed only after the lock is released. If the backend no
  // longer shows it, the call is rejected even though the record exists.
  auto icon = c.app.tray_by_id(backend_id);
  if (!icon) return c.reject("tray icon " + std::to_string(*rid) + " is no longer shown");
  // An empty action means nothing changes in the backend; the call still resolves null once the
  // checks pass.
  if (*action) {
    if (auto done = (*action)(*icon); !done) return c.reject(done.error_text());
  }
  c.resolve(nullptr);
}

using TrayAction = std::function<Status(const TrayIcon&)>;

// Returns true whenever `n` is one of these commands, even when the call was rejected. It returns
// false only for names it does not handle.
bool setter(const Call& c, std::string_view n) {
  if (n == "set_tooltip" || n == "set_title") {
    // Reads "tooltip" for set_tooltip and "title" for set_title. A missing or null text becomes
    // the empty string.
    auto text = c.args().optional_text(n == "set_tooltip" ? "tooltip" : "title");
    if (failed(c, text)) return true;
    const std::string value = text->value_or("");
    // The lambda captures `n` and `value` by reference; this holds because change_tray runs it
    // before returning. The actions it returns copy `value`.
    change_tray(c, [&](ResourceTable&, Resource&) -> Result<TrayAction> {
      if (n == "set_tooltip") return TrayAction([value](const TrayIcon& i) { return i.set_tooltip(value); });
      return TrayAction([value](const TrayIcon& i) { return i.set_title(value); });
    });
    return true;
  }
  if (n == "set_visible" || n == "set_show_menu_on_left_click") {
    // Reads "visible" for set_visible and "onLeft" for the other command. The flag is required,
    // not optional.
    auto flag = c.args().boolean(n == "set_visible" ? "visible" : "onLeft");
    if (failed(c, flag)) return true;
    const bool value = *flag;
    change_tray(c, [&](ResourceTable&, Resource&) -> Result<TrayAction> {
      if (n == "set_visible") return TrayAction([value](const TrayIcon& i) { return i.set_visible(value); });
      return TrayAction([value](const TrayIcon& i) { return i.set_menu_on_left_click(value); });
    });
    return true;
  }
  if (n == "set_icon" || n == "set_icon_with_as_template") {
    if (n == "set_icon_with_as_template") {
      // asTemplate must be a boolean or the call is rejected.
      auto as_template = c.args().boolean("asTemplate");
      if (failed(c, as_template)) return true;
    }
    auto icon_ref = optional_ref(c, "icon");
    if (failed(c, icon_ref)) return true;
    // With no icon rid given, the tray goes back to the program's icon, or to the blank fallback.
    const Image fallback = default_icon(c.app);
    change_tray(c, [&](ResourceTable& t, Resource&) -> Result<TrayAction> {
      auto icon = icon_of(c, t, *icon_ref);
      if (!icon) return icon.error();
      return TrayAction([image = icon->value_or(fallback)](const TrayIcon& i) { return i.set_icon(image); });
    });
    return true;
  }
  if (n == "set_menu") {
    auto menu_ref = optional_ref(c, "menu");
    if (failed(c, menu_ref)) return true;
    // The record's menu rid is replaced under the lock before the backend shows the new layout. A
    // null menu stores none and shows an empty menu.
    change_tray(c, [&](ResourceTable& t, Resource& tray) -> Result<TrayAction> {
      auto menu = menu_of(c, t, *menu_ref);
      if (!menu) return menu.error();
      tray.tray().menu = *menu_ref;
      return TrayAction([layout = std::move(*menu)](const TrayIcon& i) { return i.set_menu(layout); });
    });
    return true;
  }
  // A template icon is a macOS notion; icons travel as pixels and need no folder.
  if (n == "set_icon_as_template" || n == "set_temp_dir_path") {
    if (n == "set_icon_as_template") {
      auto flag = c.args().boolean("asTemplate");
      if (failed(c, flag)) return true;
    } else {
      auto path = c.args().optional_text("path");
      if (failed(c, path)) return true;
    }
    // An empty action still checks that the rid is one of the caller's shown trays before
    // resolving null.
    change_tray(c, [](ResourceTable&, Resource&) -> Result<TrayAction> { return TrayAction(); });
    return true;
  }
  return false;
}

}  // namespace

void page_menu_event(const App& app, const MenuEvent& event) {
  // page_item_rid yields a rid only for ids of items a page made. Events for any other menu item
  // are ignored here.
  const auto rid = page_item_rid(event.id);
  if (!rid) return;
  struct Hit {
    std::string owner;
    nlohmann::json payload;
  };
  auto hit = page_resources(app)->with([&](ResourceTable& t) -> std::optional<Hit> {
    Resource* item = t.find(*rid);
    // The rid may have been released, or may now name a resource that is not an item; either way
    // the event is dropped.
    if (!item || !is_item_kind(item->kind)) return std::nullopt;
    // The item already shows the flip: the record follows it.
    if (item->kind == K::check_item) item->menu().checked = !item->menu().checked;
    return Hit{item->owner, {{"id", item->menu().id}, {"rid", *rid}}};
  });
  // The event is emitted after the lock is released, to the window of the page that owns the item.
  if (hit) emit_to_window(app, hit->owner, kMenuEvent, hit->payload);
}

bool tray_command(const Call& c) {
  const std::string_view n = c.name;
  if (n == "new") return make(c), true;
  if (n == "get_by_id" || n == "remove_by_id") {
    auto id = c.args().text("id");
    if (failed(c, id)) return true;
    // get_by_id only looks the tray up. remove_by_id releases it in the same locked step,
    // collecting the backend icons to take away.
    auto found = page_resources(c.app)->with([&](ResourceTable& t) -> std::optional<std::pair<Rid, Released>> {
      auto rid = tray_with_id(c, t, *id);
      if (!rid) return std::nullopt;
      if (n == "get_by_id") return std::pair{*rid, Released{}};
      return std::pair{*rid, release(t, *rid)};
    });
    // get_by_id answers the rid, or null when the caller has no tray with that id; it does not
    // fail.
    if (n == "get_by_id") return c.resolve(found ? nlohmann::json(found->first) : nlohmann::json()), true;
    if (!found) return c.reject("this window has no tray icon with the id `" + *id + "`"), true;
    // The backend icons are removed outside the lock, and their failures are ignored because the
    // records are already gone.
    for (const auto& gone : found->second.tray_ids) (void)c.app.remove_tray(gone);
    return c.resolve(nullptr), true;
  }
  return setter(c, n);
}

}  // namespace parlune::fw::commands
