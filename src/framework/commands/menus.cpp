// Menus and menu items made by a page: made, filled, changed, listed and shown over
// the page's own window. A tray icon that shows one of the page's menus is shown the
// change at once.

#include <algorithm>

#include "framework/commands/resources.h"

namespace parlune::fw::commands {

namespace {

using K = ResourceKind;

// The kinds that hold items, and so can be filled, listed, searched and shown as a popup.
const std::vector<K> kMenus = {K::menu, K::submenu};
// The kinds that may stand inside a menu; a top-level Menu is not one of them, so it can never
// become another menu's child.
const std::vector<K> kItems = {K::submenu, K::item, K::check_item, K::icon_item, K::predefined_item};
const std::vector<K> kTexts = {K::submenu, K::item, K::check_item, K::icon_item, K::predefined_item};
// kSwitchable leaves out predefined items, whose only offered form is a separator; kAccelerated
// also leaves out submenus.
const std::vector<K> kSwitchable = {K::submenu, K::item, K::check_item, K::icon_item};
const std::vector<K> kAccelerated = {K::item, K::check_item, K::icon_item};

// The resource a command acts on: `rid`, and `kind` when the page names it.
struct Target {
  Rid rid = 0;
  std::optional<K> kind;
};

// Fails on a missing or non-count `rid`, on a `kind` that is not text, and on a kind name
// kind_named does not know, such as one in the wrong case.
Result<Target> read_target(const Call& c) {
  auto args = c.args();
  auto rid = args.count("rid");
  if (!rid) return rid.error();
  auto kind = args.optional_text("kind");
  if (!kind) return kind.error();
  Target out{*rid, std::nullopt};
  if (*kind) {
    out.kind = kind_named(**kind);
    if (!out.kind) return invalid_args("kind", c.invocation.command, "unknown kind `" + **kind + "`");
  }
  return out;
}

// A named kind must match the resource exactly and is checked first, so naming `Menu` for a
// submenu fails with a wrong-kind error although submenus are allowed; the second lookup then
// checks the allowed kinds.
Result<Resource*> find(const Call& c, ResourceTable& t, const Target& target, const std::vector<K>& allowed) {
  if (target.kind) {
    if (auto named = t.get(c.invocation.window_label, target.rid, {*target.kind}); !named) return named;
  }
  return t.get(c.invocation.window_label, target.rid, allowed);
}

// One item reference, or a list of them, under `key`.
Result<std::vector<Rid>> read_refs(const Call& c, std::string_view key, const nlohmann::json& value) {
  std::vector<Rid> out;
  // A single reference is a bare number or a pair like [7, "MenuItem"]; [3, 4] has a number second
  // and so reads as a list of two. The size cap is checked before any element is read.
  const bool one = value.is_number() || (value.is_array() && value.size() == 2 && value[1].is_string());
  if (one) {
    auto rid = read_ref(c, key, value);
    if (!rid) return rid.error();
    return std::vector<Rid>{*rid};
  }
  if (!value.is_array()) return c.invalid(key, value, "a resource id or a sequence of them");
  if (value.size() > kMaxMenuItems)
    return make_error("a menu holds at most " + std::to_string(kMaxMenuItems) + " items");
  for (const auto& each : value) {
    auto rid = read_ref(c, key, each);
    if (!rid) return rid.error();
    out.push_back(*rid);
  }
  return out;
}

// Checks that each of `items` is one of the caller's items.
Status check_children(const Call& c, ResourceTable& t, const std::vector<Rid>& items) {
  // Each child must exist, belong to the calling window and be an item kind; the first child that
  // fails ends the check with its error.
  for (Rid item : items)
    if (auto found = t.get(c.invocation.window_label, item, kItems); !found) return found.error();
  return {};
}

// After a change of `changed`, every tray of the page whose menu shows it must still show
// its menu; the change is undone when that menu would grow too deep or too large.
Result<std::vector<Rid>> trays_to_refresh(const Call& c, ResourceTable& t, Rid changed) {
  // reaches counts the menu itself, so a change to a tray's own menu selects that tray too. layout
  // is built only to see whether the whole menu still fits what can be shown, and its first error
  // ends the scan.
  std::vector<Rid> out;
  for (Rid tray : t.trays_of(c.invocation.window_label)) {
    const auto menu = t.find(tray)->tray().menu;
    if (!menu || !t.reaches(*menu, changed)) continue;
    if (auto layout = t.layout(*menu); !layout) return layout.error();
    out.push_back(tray);
  }
  return out;
}

// Changes the items of the menu `menu` through `change`, undone when the trays cannot show it.
Result<std::vector<Rid>> change_items(const Call& c, ResourceTable& t, Rid menu,
                                      const std::function<Status(std::vector<Rid>&)>& change) {
  // Works on a copy, so the menu stays untouched when `change` fails.
  std::vector<Rid> items = t.find(menu)->menu().items;
  if (auto changed = change(items); !changed) return changed.error();
  // swap_items checks size, self-containment, nesting depth and the window's limits, restoring the
  // menu itself when any fails; on success it leaves the previous list in `items`.
  if (auto swapped = t.swap_items(menu, items); !swapped) return swapped.error();
  auto trays = trays_to_refresh(c, t, menu);
  // Because `items` now holds the previous list, a second swap puts that list back.
  if (!trays) (void)t.swap_items(menu, items);  // back as it was, which was within every limit
  return trays;
}

// A reference in the form the page reads it: [rid, kind name].
nlohmann::json ref_json(ResourceTable& t, Rid rid) { return {rid, kind_name(t.find(rid)->kind)}; }

Result<std::optional<Image>> read_icon(const Call& c, ResourceTable& t, std::string_view key,
                                       const nlohmann::json* value) {
  // A missing or null icon means no icon; otherwise it must name one of the caller's images, and
  // the part keeps its own Image value.
  if (!value || value->is_null()) return std::optional<Image>();
  auto rid = read_ref(c, key, *value);
  if (!rid) return rid.error();
  auto image = t.get(c.invocation.window_label, *rid, {K::image});
  if (!image) return image.error();
  return std::optional<Image>((*image)->image());
}

// plugin:menu|new {kind, options}
void make(const Call& c) {
  auto kind_text = c.args().text("kind");
  if (failed(c, kind_text)) return;
  // Only menu and item kinds are made here; Image and Tray, though kind_named knows them, are
  // refused.
  const auto kind = kind_named(*kind_text);
  if (!kind || !(is_menu_kind(*kind) || is_item_kind(*kind)))
    return c.reject(invalid_args("kind", c.invocation.command, "unknown menu kind `" + *kind_text + "`").text);
  const nlohmann::json* given = c.raw("options");
  if (given && !given->is_null() && !given->is_object()) return c.reject(c.invalid("options", *given, "a map").text);
  // Missing or null options read as an empty map, so every field takes its default.
  ArgPayload options = given && given->is_object() ? *given : nlohmann::json::object();
  // A plain copy, used to look up `items` and `icon`, which are read as resource references rather
  // than through ArgReader.
  const nlohmann::json raw_options = std::get<nlohmann::json>(options);
  ArgReader read(c.invocation.command, options);

  MenuPart part;
  auto id = read.optional_text("id");
  if (failed(c, id)) return;
  auto text = read.optional_text("text");
  if (failed(c, text)) return;
  part.text = text->value_or("");
  auto enabled = read.optional_boolean("enabled");
  if (failed(c, enabled)) return;
  part.enabled = enabled->value_or(true);
  auto checked = read.optional_boolean("checked");
  if (failed(c, checked)) return;
  // Only a check item keeps a checked mark; for any other kind `checked` is read for its type and
  // then ignored.
  part.checked = *kind == K::check_item && checked->value_or(false);
  auto accelerator = read.optional_text("accelerator");
  if (failed(c, accelerator)) return;
  part.accelerator = accelerator->value_or("");
  if (*kind == K::predefined_item) {
    auto item = read.text("item");
    if (failed(c, item)) return;
    // Edit and window actions of a predefined item are the desktop's on other systems;
    // here a separator is the one item with a meaning of its own.
    if (*item != "Separator")
      return c.reject("predefined menu item `" + *item + "` is not offered here; only `Separator` is");
    part.separator = true;
  }
  std::vector<Rid> items;
  // Only menus and submenus take items; `items` on any other kind is ignored without being read.
  if (is_menu_kind(*kind) && raw_options.contains("items")) {
    auto read_items = read_refs(c, "items", raw_options["items"]);
    if (failed(c, read_items)) return;
    items = std::move(*read_items);
  }
  const nlohmann::json* icon_value = raw_options.contains("icon") ? &raw_options["icon"] : nullptr;

  auto made = page_resources(c.app)->with([&](ResourceTable& t) -> Result<nlohmann::json> {
    // Only an icon item reads `icon`; every other kind passes null and gets no icon.
    auto icon = read_icon(c, t, "icon", *kind == K::icon_item ? icon_value : nullptr);
    if (!icon) return icon.error();
    part.icon = std::move(*icon);
    if (auto ok = check_children(c, t, items); !ok) return ok.error();
    part.items = items;
    // Without an `id`, the part is named by the decimal text of the rid the table reports as next,
    // such as "12". The answer [rid, id] is built before add and is returned only when add
    // succeeds.
    part.id = id->has_value() ? std::move(**id) : std::to_string(t.next_rid());
    nlohmann::json answer{t.next_rid(), part.id};
    auto rid = t.add(Resource{*kind, c.invocation.window_label, std::move(part)});
    if (!rid) return rid.error();
    return answer;
  });
  if (failed(c, made)) return;
  c.resolve(*made);
}

// plugin:menu|append, prepend, insert {rid, kind, items[, position]}
void add_items(const Call& c, std::string_view where) {
  auto target = read_target(c);
  if (failed(c, target)) return;
  const nlohmann::json* items_value = c.raw("items");
  if (!items_value) return c.reject(c.args().text("items").error_text());  // the missing-key text
  auto items = read_refs(c, "items", *items_value);
  if (failed(c, items)) return;
  std::optional<std::uint32_t> position;
  if (where == "insert") {
    auto at = c.args().count("position");
    if (failed(c, at)) return;
    position = *at;
  }
  auto trays = page_resources(c.app)->with([&](ResourceTable& t) -> Result<std::vector<Rid>> {
    auto menu = find(c, t, *target, kMenus);
    if (!menu) return menu.error();
    if (auto ok = check_children(c, t, *items); !ok) return ok.error();
    return change_items(c, t, target->rid, [&](std::vector<Rid>& list) -> Status {
      // Append puts the items after the last one and prepend before the first. For insert, a
      // position equal to the item count appends and any larger one is refused: with 3 items,
      // positions 0 to 3 are accepted and 4 fails.
      std::size_t at = where == "prepend" ? 0 : list.size();
      if (position) {
        if (*position > list.size())
          return make_error("position " + std::to_string(*position) + " is past the end of menu " +
                            std::to_string(target->rid) + ", which holds " + std::to_string(list.size()) + " items");
        at = *position;
      }
      list.insert(list.begin() + std::ptrdiff_t(at), items->begin(), items->end());
      return {};
    });
  });
  if (failed(c, trays)) return;
  refresh_trays(c.app, *trays);
  c.resolve(nullptr);
}

// plugin:menu|remove {rid, kind, item} and remove_at {rid, kind, position}
void remove_item(const Call& c, bool at_position) {
  auto target = read_target(c);
  if (failed(c, target)) return;
  std::optional<Rid> item;
  std::uint32_t position = 0;
  if (at_position) {
    auto at = c.args().count("position");
    if (failed(c, at)) return;
    position = *at;
  } else {
    const nlohmann::json* value = c.raw("item");
    if (!value) return c.reject(c.args().text("item").error_text());
    auto rid = read_ref(c, "item", *value);
    if (failed(c, rid)) return;
    item = *rid;
  }
  // Stays null unless remove_at takes an item, which sets it to that item's [rid, kind].
  nlohmann::json answer;
  auto trays = page_resources(c.app)->with([&](ResourceTable& t) -> Result<std::vector<Rid>> {
    auto menu = find(c, t, *target, kMenus);
    if (!menu) return menu.error();
    return change_items(c, t, target->rid, [&](std::vector<Rid>& list) -> Status {
      if (at_position) {
        // Past the end there is nothing to remove: the page learns so from the null answer.
        if (position >= list.size()) return {};
        answer = ref_json(t, list[position]);
        list.erase(list.begin() + position);
        return {};
      }
      // If the same item stands twice in the menu, only its first occurrence is removed.
      auto it = std::find(list.begin(), list.end(), *item);
      if (it == list.end())
        return make_error("resource " + std::to_string(*item) + " is not in menu " + std::to_string(target->rid));
      list.erase(it);
      return {};
    });
  });
  if (failed(c, trays)) return;
  refresh_trays(c.app, *trays);
  c.resolve(answer);
}

// Reads and changes of one menu or item: items, get, text, is_enabled, is_checked, and
// their setters. Answers false when `n` is none of them.
bool item_property(const Call& c, std::string_view n) {
  struct Property {
    std::string_view name;
    const std::vector<K>* kinds;
    bool changes;
  };
  // Each command name maps to the kinds it accepts and to whether it changes the part; only the
  // changing ones look for trays to refresh.
  static const std::vector<K> kChecks = {K::check_item};
  static const std::vector<K> kIcons = {K::icon_item};
  static const Property kProperties[] = {
      {"items", &kMenus, false},
      {"get", &kMenus, false},
      {"text", &kTexts, false},
      {"set_text", &kTexts, true},
      {"is_enabled", &kSwitchable, false},
      {"set_enabled", &kSwitchable, true},
      {"is_checked", &kChecks, false},
      {"set_checked", &kChecks, true},
      {"set_accelerator", &kAccelerated, true},
      {"set_icon", &kIcons, true},
  };
  const Property* property = nullptr;
  for (const auto& s : kProperties)
    if (s.name == n) property = &s;
  if (!property) return false;

  auto target = read_target(c);
  if (failed(c, target)) return true;
  // The new value, read before the table is locked.
  auto args = c.args();
  std::optional<std::string> text;
  std::optional<bool> flag;
  // `get` reads the id it searches for into `text` as well; set_accelerator with no accelerator
  // clears it to the empty string.
  if (n == "set_text" || n == "get") {
    auto value = args.text(n == "get" ? "id" : "text");
    if (failed(c, value)) return true;
    text = std::move(*value);
  } else if (n == "set_accelerator") {
    auto value = args.optional_text("accelerator");
    if (failed(c, value)) return true;
    text = value->value_or("");
  } else if (n == "set_enabled" || n == "set_checked") {
    auto value = args.boolean(n == "set_enabled" ? "enabled" : "checked");
    if (failed(c, value)) return true;
    flag = *value;
  }
  // Read raw here but used only by set_icon, inside the table call, because it names an image in
  // the table.
  const nlohmann::json* icon_value = c.raw("icon");

  nlohmann::json answer;
  auto trays = page_resources(c.app)->with([&](ResourceTable& t) -> Result<std::vector<Rid>> {
    auto found = find(c, t, *target, *property->kinds);
    if (!found) return found.error();
    MenuPart& part = (*found)->menu();
    const Rid rid = target->rid;
    // A change of a text or an icon, and how to undo it.
    std::optional<std::string> old_text;
    // Points at the accelerator for every command but set_text; only set_text and set_accelerator
    // use it.
    std::string MenuPart::*text_field = n == "set_text" ? &MenuPart::text : &MenuPart::accelerator;
    std::optional<std::optional<Image>> old_icon;
    if (n == "items") {
      answer = nlohmann::json::array();
      for (Rid child : part.items) answer.push_back(ref_json(t, child));
    } else if (n == "get") {
      // Searches the menu and its submenus in shown order for the first part whose id matches; no
      // match answers null.
      auto hit = t.item_with_id(rid, *text);
      answer = hit ? ref_json(t, *hit) : nlohmann::json();
    } else if (n == "text") {
      answer = part.text;
    } else if (n == "is_enabled") {
      answer = part.enabled;
    } else if (n == "is_checked") {
      answer = part.checked;
    } else if (n == "set_text" || n == "set_accelerator") {
      // old_text takes whatever `*text` holds once t.swap returns, and that is what the undo below
      // swaps back in.
      if (auto swapped = t.swap(rid, text_field, *text); !swapped) return swapped.error();
      old_text = std::move(*text);
    } else if (n == "set_enabled") {
      // Enabled and checked marks are set in place: usage_of charges nothing for them, so no
      // recharge is needed.
      part.enabled = *flag;
    } else if (n == "set_checked") {
      part.checked = *flag;
    } else if (n == "set_icon") {
      auto icon = read_icon(c, t, "icon", icon_value);
      if (!icon) return icon.error();
      if (auto swapped = t.swap(rid, &MenuPart::icon, *icon); !swapped) return swapped.error();
      old_icon = std::move(*icon);
    }
    // Reads answer at once, with no trays to refresh.
    if (!property->changes) return std::vector<Rid>{};
    // A tray menu that holds the changed part and no longer fits the show limits makes the whole
    // command fail.
    auto trays = trays_to_refresh(c, t, rid);
    // Undone as it was, which was within every limit.
    if (!trays && old_text) (void)t.swap(rid, text_field, *old_text);
    if (!trays && old_icon) (void)t.swap(rid, &MenuPart::icon, *old_icon);
    return trays;
  });
  if (failed(c, trays)) return true;
  refresh_trays(c.app, *trays);
  c.resolve(answer);
  return true;
}

// plugin:menu|popup {rid, kind, at?: {x, y}}: over the calling page's own window.
void popup(const Call& c) {
  auto target = read_target(c);
  if (failed(c, target)) return;
  std::optional<LogicalPosition> at;
  // A missing or null `at` leaves the position unset; anything else must be an object with numeric
  // x and y, such as {x: 10, y: 20.5}.
  if (const nlohmann::json* value = c.raw("at"); value && !value->is_null()) {
    auto x = value->is_object() ? value->find("x") : value->end();
    auto y = value->is_object() ? value->find("y") : value->end();
    if (!value->is_object() || x == value->end() || y == value->end() || !x->is_number() || !y->is_number())
      return c.reject(c.invalid("at", *value, "a position {x, y}").text);
    at = LogicalPosition{x->get<double>(), y->get<double>()};
  }
  auto layout = page_resources(c.app)->with([&](ResourceTable& t) -> Result<MenuSpec> {
    if (auto found = find(c, t, *target, kMenus); !found) return found.error();
    // The layout is built inside the table call and returned by value; the window is then looked
    // up and shown from that copy.
    return t.layout(target->rid);
  });
  if (failed(c, layout)) return;
  auto window = c.app.window(c.invocation.window_label);
  if (!window) return c.reject(window_not_found_text(c.invocation.window_label));
  if (auto shown = window->popup_menu(*layout, at); !shown) return c.reject(shown.error_text());
  c.resolve(nullptr);
}

// The macOS application, window-list and help menus: checked like any menu, shown nowhere.
void mac_menu(const Call& c) {
  auto target = read_target(c);
  if (failed(c, target)) return;
  // The lookup's error, such as a foreign or wrong-kind rid, is the only way this call fails.
  auto found = page_resources(c.app)->with([&](ResourceTable& t) { return find(c, t, *target, kMenus); });
  if (failed(c, found)) return;
  c.resolve(nullptr);
}

}  // namespace

bool menu_command(const Call& c) {
  const std::string_view n = c.name;
  // Each known name answers true even when its command rejected the call; false comes only from
  // item_property, for a name it does not know.
  if (n == "new") return make(c), true;
  // The default menu is the macOS application menu; here it is an empty menu.
  if (n == "create_default") {
    // Makes the same empty menu that `new` with kind Menu and no options would make, named by the
    // decimal text of its rid.
    auto made = page_resources(c.app)->with([&](ResourceTable& t) -> Result<nlohmann::json> {
      MenuPart empty;
      empty.id = std::to_string(t.next_rid());
      nlohmann::json answer{t.next_rid(), empty.id};
      auto rid = t.add(Resource{K::menu, c.invocation.window_label, std::move(empty)});
      if (!rid) return rid.error();
      return answer;
    });
    if (!failed(c, made)) c.resolve(*made);
    return true;
  }
  if (n == "append" || n == "prepend" || n == "insert") return add_items(c, n), true;
  if (n == "remove" || n == "remove_at") return remove_item(c, n == "remove_at"), true;
  if (n == "popup") return popup(c), true;
  if (n == "set_as_app_menu" || n == "set_as_window_menu" || n == "set_as_help_menu_for_nsapp" ||
      n == "set_as_windows_menu_for_nsapp")
    return mac_menu(c), true;
  return item_property(c, n);
}

}  // namespace parlune::fw::commands
