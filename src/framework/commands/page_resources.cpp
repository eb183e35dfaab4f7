/*
 * Keeps what pages make (images, menus, menu items and tray icons) in one table keyed by rid. Each
 * owning window has holdings that charge every resource's bytes, menu parts and item places
 * against fixed limits. Adds, image reservations, item swaps and recharges check those limits
 * first and leave the table as it was when a check fails. Each resource remembers what it was
 * charged, so erase and recharge take back exactly that amount. Item lists are kept from holding
 * their own menu or nesting past kMaxMenuDepth, and layout turns a menu into the spec a window or
 * tray shows, under a separate budget.
 */
#include "framework/commands/page_resources.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "framework/app.h"

namespace parlune::fw::commands {

namespace {

// Both directions of the kind and name mapping scan this table, and names match exactly, so `menu`
// finds nothing.
constexpr std::pair<ResourceKind, std::string_view> kKindNames[] = {
    {ResourceKind::image, "Image"},
    {ResourceKind::menu, "Menu"},
    {ResourceKind::submenu, "Submenu"},
    {ResourceKind::item, "MenuItem"},
    {ResourceKind::check_item, "CheckMenuItem"},
    {ResourceKind::icon_item, "IconMenuItem"},
    {ResourceKind::predefined_item, "PredefinedMenuItem"},
    {ResourceKind::tray, "Tray"},
};

std::string not_found(Rid rid) { return "resource " + std::to_string(rid) + " not found"; }

std::string foreign(Rid rid) { return "resource " + std::to_string(rid) + " belongs to another window"; }

std::string wrong_kind(Rid rid, ResourceKind is, const std::vector<ResourceKind>& wanted) {
  std::string text = "resource " + std::to_string(rid) + " is a " + std::string(kind_name(is)) + ", not a ";
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (i) text += " or ";
    text += kind_name(wanted[i]);
  }
  return text;
}

}  // namespace

std::string_view kind_name(ResourceKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  // A kind missing from the table prints as "?".
  return "?";
}

std::optional<ResourceKind> kind_named(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

bool is_menu_kind(ResourceKind kind) { return kind == ResourceKind::menu || kind == ResourceKind::submenu; }

// A submenu is both a menu kind and an item kind; a top-level Menu is only a menu kind.
bool is_item_kind(ResourceKind kind) {
  return kind == ResourceKind::submenu || kind == ResourceKind::item || kind == ResourceKind::check_item ||
         kind == ResourceKind::icon_item || kind == ResourceKind::predefined_item;
}

namespace {

Usage operator+(Usage a, const Usage& b) { return {a.bytes + b.bytes, a.parts + b.parts, a.places + b.places}; }
Usage operator-(Usage a, const Usage& b) { return {a.bytes - b.bytes, a.parts - b.parts, a.places - b.places}; }

// Every resource pays kResourceBytes. A menu part also pays for its strings, its item list at
// sizeof(Rid) each and its icon pixels, and counts one part and one place per item. For example,
// id "3", text "Open" and two items cost kResourceBytes + 1 + 4 + 2·sizeof(Rid) bytes, one part
// and two places.
Usage usage_of(const Resource& r) {
  Usage out{kResourceBytes, 0, 0};
  if (const auto* image = std::get_if<Image>(&r.body)) {
    out.bytes += image->rgba.size();
  } else if (const auto* part = std::get_if<MenuPart>(&r.body)) {
    out.bytes += part->id.size() + part->text.size() + part->accelerator.size() + part->items.size() * sizeof(Rid);
    if (part->icon) out.bytes += part->icon->rgba.size();
    out.parts = 1;
    out.places = part->items.size();
  } else if (const auto* tray = std::get_if<TrayPart>(&r.body)) {
    out.bytes += tray->id.size() + tray->backend_id.size();
  }
  return out;
}

// Whether a window holding `used` is within its limits.
Status within_limits(const Usage& used) {
  // Limits are checked in the order parts, places, bytes, and only the first one exceeded is
  // reported.
  if (used.parts > kMaxWindowMenuParts)
    return make_error("a window holds at most " + std::to_string(kMaxWindowMenuParts) + " menus and menu items");
  if (used.places > kMaxWindowMenuPlaces)
    return make_error("a window's menus hold at most " + std::to_string(kMaxWindowMenuPlaces) + " items in all");
  if (used.bytes > kMaxWindowBytes)
    return make_error("this window's resources would take " + std::to_string(used.bytes) + " bytes, at most " +
                      std::to_string(kMaxWindowBytes));
  return {};
}

Error too_many_items() { return make_error("a menu holds at most " + std::to_string(kMaxMenuItems) + " items"); }

Error too_deep() { return make_error("submenus nest deeper than " + std::to_string(kMaxMenuDepth) + " levels"); }

}  // namespace

Result<Rid> ResourceTable::add(Resource resource) {
  const auto* part = std::get_if<MenuPart>(&resource.body);
  // The item count is checked before the window's totals, so an oversized list gets the per-menu
  // error.
  if (part && part->items.size() > kMaxMenuItems) return too_many_items();
  auto held = holdings_.find(resource.owner);
  const Usage cost = usage_of(resource);
  // A window that holds nothing yet starts from zero usage.
  if (auto fits = within_limits((held == holdings_.end() ? Usage{} : held->second.used) + cost); !fits)
    return fits.error();
  if (part && !part->items.empty()) {
    // A new menu is held by nothing yet: its own items decide how deep it nests.
    if (auto deep = check_depth(part->items, 1); !deep) return deep.error();
  }
  // Holdings are created only after every check passes, so a refused add leaves no empty entry
  // behind.
  if (held == holdings_.end()) held = holdings_.emplace(resource.owner, Holdings{}).first;
  const Rid rid = next_++;
  Holdings& h = held->second;
  h.used = h.used + cost;
  h.all.insert(rid);
  if (is_menu_kind(resource.kind)) h.menus.insert(rid);
  if (resource.kind == ResourceKind::tray) h.trays.insert(rid);
  // The recorded cost lets erase and recharge later take back exactly what was added, even after
  // the part has changed.
  resource.charged = cost;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

// Prices an image of `pixel_bytes` as usage_of would, kResourceBytes plus its pixels, without
// charging anything.
Status ResourceTable::afford_image(std::string_view owner, std::size_t pixel_bytes) const {
  auto held = holdings_.find(owner);
  const Usage used = held == holdings_.end() ? Usage{} : held->second.used;
  return within_limits(used + Usage{kResourceBytes + pixel_bytes, 0, 0});
}

Result<std::uint64_t> ResourceTable::reserve_image(std::string_view owner, std::size_t pixel_bytes) {
  if (auto fits = afford_image(owner, pixel_bytes); !fits) return fits.error();
  auto held = holdings_.find(owner);
  if (held == holdings_.end()) held = holdings_.emplace(std::string(owner), Holdings{}).first;
  // The ticket keeps its bytes charged to the owner until give_back or add_reserved releases them,
  // so other resources cannot use that room in the meantime.
  const std::uint64_t ticket = next_ticket_++;
  held->second.tickets.emplace(ticket, kResourceBytes + pixel_bytes);
  held->second.used.bytes += kResourceBytes + pixel_bytes;
  return ticket;
}

void ResourceTable::give_back(std::string_view owner, std::uint64_t ticket) {
  auto held = holdings_.find(owner);
  if (held == holdings_.end()) return;
  Holdings& h = held->second;
  if (auto it = h.tickets.find(ticket); it != h.tickets.end()) {
    h.used.bytes -= it->second;
    h.tickets.erase(it);
  }
  // An owner with no resources and no open tickets loses its entry, the same rule erase keeps.
  if (h.all.empty() && h.tickets.empty()) holdings_.erase(held);
}

Result<Rid> ResourceTable::add_reserved(std::uint64_t ticket, Resource image) {
  auto held = holdings_.find(image.owner);
  // erase_owner removes the holdings together with their tickets, so an image for a page that has
  // gone is refused here.
  if (held == holdings_.end() || !held->second.tickets.contains(ticket))
    return make_error("the page that made the image is gone");
  // The reservation is released before add charges the image itself, so the same bytes are not
  // counted twice against the limits.
  give_back(image.owner, ticket);
  return add(std::move(image));
}

Usage ResourceTable::usage(std::string_view owner) const {
  auto held = holdings_.find(owner);
  return held == holdings_.end() ? Usage{} : held->second.used;
}

Status ResourceTable::recharge(Resource& r) {
  // at throws when the owner has no holdings; any stored resource's owner has an entry, since add
  // creates it and the entry is removed only along with the last resource.
  Holdings& h = holdings_.at(r.owner);
  const Usage now = usage_of(r);
  // For example, with used bytes 1000, this resource charged 100 and now worth 160, the total
  // becomes 1060. When the total fails the limits, neither the usage nor the charge changes.
  const Usage total = h.used - r.charged + now;
  if (auto fits = within_limits(total); !fits) return fits;
  h.used = total;
  r.charged = now;
  return {};
}

Resource* ResourceTable::find(Rid rid) {
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : &it->second;
}

const Resource* ResourceTable::find(Rid rid) const {
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : &it->second;
}

const MenuPart* ResourceTable::menu_part(Rid rid) const {
  const Resource* r = find(rid);
  return r ? std::get_if<MenuPart>(&r->body) : nullptr;
}

Result<Resource*> ResourceTable::get(std::string_view owner, Rid rid, std::vector<ResourceKind> kinds) {
  Resource* found = find(rid);
  if (!found) return make_error(not_found(rid));
  // Another window's ids are refused before anything of the resource is told.
  if (found->owner != owner) return make_error(foreign(rid));
  // An empty kinds list accepts any kind.
  if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), found->kind) == kinds.end())
    return make_error(wrong_kind(rid, found->kind, kinds));
  return found;
}

Status ResourceTable::swap_items(Rid rid, std::vector<Rid>& items) {
  if (items.size() > kMaxMenuItems) return too_many_items();
  Resource& menu = resources_.at(rid);
  // Walks from every item share what they have seen: each resource is visited once.
  std::unordered_set<Rid> seen;
  for (Rid item : items) {
    // reaches returns as soon as it finds rid, so anything it marked seen during a miss cannot
    // reach rid and need not be walked again.
    if (reaches(item, rid, seen))
      return make_error("menu " + std::to_string(rid) + " cannot hold itself: resource " + std::to_string(item) +
                        " is it or holds it");
  }
  // The new list goes in first, so check_depth and recharge look at the menu as it would be.
  std::swap(menu.menu().items, items);
  const Holdings& h = holdings_.at(menu.owner);
  // Depth is checked over every menu and submenu of the owner, since a changed submenu can deepen
  // each menu that holds it.
  Status fits = check_depth(std::vector<Rid>(h.menus.begin(), h.menus.end()), 0);
  if (fits) fits = recharge(menu);
  // On failure the old list goes back; on success `items` is left holding the previous list, which
  // callers use to undo.
  if (!fits) std::swap(menu.menu().items, items);
  return fits;
}

Status ResourceTable::check_depth(const std::vector<Rid>& roots, int above) const {
  // Levels of each menu: 1, and one more than its deepest submenu. The path being walked is
  // never longer than the bound, so a loop or a long chain ends the walk early.
  std::unordered_map<Rid, int> levels;
  struct Step {
    Rid rid;
    std::size_t next = 0;
  };
  std::vector<Step> path;
  auto submenu = [&](Rid rid) {
    const Resource* r = find(rid);
    return r && is_menu_kind(r->kind) ? &std::get<MenuPart>(r->body) : nullptr;
  };
  for (Rid root : roots) {
    // Menus already given a level, and roots that are not menus, need no walk.
    if (levels.contains(root) || !submenu(root)) continue;
    path.push_back({root});
    while (!path.empty()) {
      const MenuPart* part = submenu(path.back().rid);
      // While the top menu has unvisited children, the walk steps into the next one that is a menu
      // without a level; items and menus that already have one are passed over.
      if (path.back().next < part->items.size()) {
        const Rid child = part->items[path.back().next++];
        if (levels.contains(child) || !submenu(child)) continue;
        // Refused before the push: path.size() menus plus `above` levels sit over the child. With
        // a bound of 4 and above 0, pushing a fifth menu is refused.
        if (int(path.size()) + above >= kMaxMenuDepth) return too_deep();
        path.push_back({child});
        continue;
      }
      // Once all its children are done, a menu's level is one more than its deepest submenu's
      // level, or 1 when it has none; `above` adds the levels already over the root.
      int mine = 1;
      for (Rid child : part->items)
        if (auto below = levels.find(child); below != levels.end()) mine = std::max(mine, below->second + 1);
      if (mine + above > kMaxMenuDepth) return too_deep();
      levels[path.back().rid] = mine;
      path.pop_back();
    }
  }
  return {};
}

// An unknown rid changes nothing.
void ResourceTable::erase(Rid rid, std::vector<Rid>& changed_trays) {
  auto gone = resources_.find(rid);
  if (gone == resources_.end()) return;
  // Only item kinds and top-level menus can stand in a menu or on a tray; images and trays skip
  // the scans below.
  const bool in_menus = is_item_kind(gone->second.kind) || gone->second.kind == ResourceKind::menu;
  const std::string owner = gone->second.owner;
  auto held = holdings_.find(owner);
  Holdings& h = held->second;
  h.used = h.used - gone->second.charged;
  h.all.erase(rid);
  h.menus.erase(rid);
  h.trays.erase(rid);
  resources_.erase(gone);
  // With the owner's last resource gone and no ticket open, there is no menu or tray left to scan.
  if (h.all.empty() && h.tickets.empty()) {
    holdings_.erase(held);
    return;
  }
  if (!in_menus) return;
  // Only the owner's menus and trays can hold it.
  bool menus_changed = false;
  // std::erase drops every occurrence of rid from each menu, and a menu that shrank is recharged;
  // the erased resource's own children stay in the table.
  for (Rid menu : h.menus) {
    Resource& r = resources_.at(menu);
    if (std::erase(r.menu().items, rid) == 0) continue;
    menus_changed = true;
    (void)recharge(r);  // it holds less: always within the limits
  }
  // A tray that showed the erased menu itself loses its menu and is listed for refresh.
  for (Rid tray : h.trays) {
    TrayPart& part = resources_.at(tray).tray();
    if (part.menu == rid) {
      part.menu.reset();
      changed_trays.push_back(tray);
    }
  }
  if (!menus_changed) return;
  // When any menu lost an item, each tray that still shows a menu is listed once, whether or not
  // its menu held that item.
  for (Rid tray : h.trays)
    if (find(tray)->tray().menu && std::find(changed_trays.begin(), changed_trays.end(), tray) == changed_trays.end())
      changed_trays.push_back(tray);
}

// Removes all of the owner's resources and any open tickets at once, with no menu scans; the
// backend ids of its trays are returned.
std::vector<std::string> ResourceTable::erase_owner(std::string_view owner) {
  std::vector<std::string> tray_ids;
  auto held = holdings_.find(owner);
  if (held == holdings_.end()) return tray_ids;
  for (Rid rid : held->second.all) {
    auto gone = resources_.find(rid);
    if (gone->second.kind == ResourceKind::tray) tray_ids.push_back(gone->second.tray().backend_id);
    resources_.erase(gone);
  }
  holdings_.erase(held);
  return tray_ids;
}

std::vector<Rid> ResourceTable::trays_of(std::string_view owner) const {
  auto held = holdings_.find(owner);
  if (held == holdings_.end()) return {};
  return {held->second.trays.begin(), held->second.trays.end()};
}

std::vector<Rid> ResourceTable::all_of(ResourceKind kind) const {
  std::vector<Rid> out;
  // Trays are found through the holdings sets; any other kind scans the whole table.
  if (kind == ResourceKind::tray) {
    for (const auto& [owner, h] : holdings_) out.insert(out.end(), h.trays.begin(), h.trays.end());
    return out;
  }
  for (const auto& [rid, r] : resources_)
    if (r.kind == kind) out.push_back(rid);
  return out;
}

bool ResourceTable::reaches(Rid from, Rid target) const {
  std::unordered_set<Rid> seen;
  return reaches(from, target, seen);
}

// Depth-first over item lists. `from` itself counts, so reaches(x, x) is true, and `seen` ends a
// walk that runs into a loop.
bool ResourceTable::reaches(Rid from, Rid target, std::unordered_set<Rid>& seen) const {
  std::vector<Rid> next{from};
  while (!next.empty()) {
    const Rid at = next.back();
    next.pop_back();
    if (at == target) return true;
    if (!seen.insert(at).second) continue;
    if (const MenuPart* part = menu_part(at)) next.insert(next.end(), part->items.begin(), part->items.end());
  }
  return false;
}

std::optional<Rid> ResourceTable::item_with_id(Rid menu, std::string_view id) const {
  // In the order the items show: each item, then what its submenu holds. A submenu seen
  // before holds nothing new.
  std::unordered_set<Rid> seen;
  std::vector<Rid> next;
  // Items are pushed in reverse, so the first shown is popped first: for items [A, S, C], where
  // submenu S holds [B], the order is A, S, B, C.
  auto push_items = [&](const MenuPart& part) { next.insert(next.end(), part.items.rbegin(), part.items.rend()); };
  if (const MenuPart* root = menu_part(menu)) push_items(*root);
  while (!next.empty()) {
    const Rid at = next.back();
    next.pop_back();
    // The menu itself is never compared, only what it holds; a part is skipped when it appears
    // again.
    if (!seen.insert(at).second) continue;
    const Resource* r = find(at);
    if (!r) continue;
    const MenuPart& part = std::get<MenuPart>(r->body);
    if (part.id == id) return at;
    if (r->kind == ResourceKind::submenu) push_items(part);
  }
  return std::nullopt;
}

Status ResourceTable::spec_items(const MenuPart& menu, std::vector<MenuItemSpec>& out, int depth,
                                 ShownBudget& budget) const {
  // Layout starts at depth 1, so a chain of submenus deeper than kMaxMenuDepth fails here as well.
  if (depth > kMaxMenuDepth) return too_deep();
  for (Rid child : menu.items) {
    const Resource* r = find(child);
    if (!r) continue;
    const MenuPart& part = std::get<MenuPart>(r->body);
    // One submenu may stand in many places; the whole shown menu is what is bounded.
    const std::size_t bytes = part.text.size() + part.accelerator.size() + (part.icon ? part.icon->rgba.size() : 0);
    // The item budget is checked before the bytes, and an item that fails either check ends the
    // whole layout rather than being left out.
    if (budget.items == 0) return make_error("a menu shows at most " + std::to_string(kMaxShownItems) + " items");
    if (bytes > budget.bytes)
      return make_error("a menu shows at most " + std::to_string(kMaxShownBytes) + " bytes of texts and icons");
    --budget.items;
    budget.bytes -= bytes;
    MenuItemSpec item;
    // The backend id carries the rid, so page_item_rid can turn a click back into the resource.
    item.id = page_item_id(child);
    item.text = part.text;
    item.enabled = part.enabled;
    item.accelerator = part.accelerator;
    item.icon = part.icon;
    switch (r->kind) {
      case ResourceKind::check_item:
        item.kind = MenuItemSpec::Kind::check;
        item.checked = part.checked;
        break;
      case ResourceKind::predefined_item:
        // A predefined item without the separator flag keeps the spec's default kind.
        if (part.separator) item.kind = MenuItemSpec::Kind::separator;
        break;
      case ResourceKind::submenu:
        item.kind = MenuItemSpec::Kind::submenu;
        if (auto inner = spec_items(part, item.items, depth + 1, budget); !inner) return inner;
        break;
      default: break;
    }
    out.push_back(std::move(item));
  }
  return {};
}

Result<MenuSpec> ResourceTable::layout(Rid rid) const {
  MenuSpec out;
  ShownBudget budget;
  // An unknown rid, or one with no menu part, gives an empty spec rather than an error.
  if (const MenuPart* menu = menu_part(rid)) {
    if (auto made = spec_items(*menu, out.items, 1, budget); !made) return made.error();
  }
  return out;
}

std::shared_ptr<PageResources> page_resources(const App& app) {
  // The static mutex keeps two first callers from each making a table; after that, every caller
  // shares the one kept in the app's state.
  static std::mutex made;
  std::lock_guard lock(made);
  auto found = app.state().get<PageResources>();
  if (!found) {
    found = std::make_shared<PageResources>();
    app.state().manage(found);
  }
  return found;
}

std::string page_item_id(Rid rid) { return std::string(kPageMenuItemPrefix) + std::to_string(rid); }

// Only the exact form page_item_id writes is accepted: the prefix, then decimal digits filling the
// rest. The prefix plus "12" gives 12, while "12x", an empty remainder or a number too large for
// Rid gives nothing.
std::optional<Rid> page_item_rid(std::string_view backend_id) {
  if (!backend_id.starts_with(kPageMenuItemPrefix)) return std::nullopt;
  backend_id.remove_prefix(kPageMenuItemPrefix.size());
  Rid rid = 0;
  auto [end, error] = std::from_chars(backend_id.data(), backend_id.data() + backend_id.size(), rid);
  if (error != std::errc() || end != backend_id.data() + backend_id.size()) return std::nullopt;
  return rid;
}

}  // namespace parlune::fw::commands
