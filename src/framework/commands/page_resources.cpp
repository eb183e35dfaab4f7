#include "framework/commands/page_resources.h"

#include <algorithm>
#include <charconv>

#include "framework/app.h"

namespace parlune::fw::commands {

namespace {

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
  return "?";
}

std::optional<ResourceKind> kind_named(std::string_view name) {
  for (const auto& [k, n] : kKindNames)
    if (n == name) return k;
  return std::nullopt;
}

bool is_menu_kind(ResourceKind kind) { return kind == ResourceKind::menu || kind == ResourceKind::submenu; }

bool is_item_kind(ResourceKind kind) {
  return kind == ResourceKind::submenu || kind == ResourceKind::item || kind == ResourceKind::check_item ||
         kind == ResourceKind::icon_item || kind == ResourceKind::predefined_item;
}

Rid ResourceTable::add(Resource resource) {
  const Rid rid = next_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

Resource* ResourceTable::find(Rid rid) {
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : &it->second;
}

Result<Resource*> ResourceTable::get(std::string_view owner, Rid rid, std::vector<ResourceKind> kinds) {
  Resource* found = find(rid);
  if (!found) return make_error(not_found(rid));
  // Another window's ids are refused before anything of the resource is told.
  if (found->owner != owner) return make_error(foreign(rid));
  if (!kinds.empty() && std::find(kinds.begin(), kinds.end(), found->kind) == kinds.end())
    return make_error(wrong_kind(rid, found->kind, kinds));
  return found;
}

void ResourceTable::erase(Rid rid, std::vector<Rid>& changed_trays) {
  auto gone = resources_.find(rid);
  if (gone == resources_.end()) return;
  const bool in_menus = is_item_kind(gone->second.kind) || gone->second.kind == ResourceKind::menu;
  const std::string owner = gone->second.owner;
  resources_.erase(gone);
  if (!in_menus) return;
  // Only the owner's menus and trays can hold it.
  bool menus_changed = false;
  for (auto& [id, r] : resources_) {
    if (r.owner != owner) continue;
    if (auto* menu = std::get_if<MenuPart>(&r.body)) {
      const auto before = menu->items.size();
      std::erase(menu->items, rid);
      menus_changed = menus_changed || menu->items.size() != before;
    } else if (auto* tray = std::get_if<TrayPart>(&r.body); tray && tray->menu == rid) {
      tray->menu.reset();
      changed_trays.push_back(id);
    }
  }
  if (!menus_changed) return;
  for (Rid tray : trays_of(owner))
    if (find(tray)->tray().menu && std::find(changed_trays.begin(), changed_trays.end(), tray) == changed_trays.end())
      changed_trays.push_back(tray);
}

std::vector<Rid> ResourceTable::owned_by(std::string_view owner) const {
  std::vector<Rid> out;
  for (const auto& [rid, r] : resources_)
    if (r.owner == owner) out.push_back(rid);
  return out;
}

std::vector<Rid> ResourceTable::trays_of(std::string_view owner) const {
  std::vector<Rid> out;
  for (const auto& [rid, r] : resources_)
    if (r.owner == owner && r.kind == ResourceKind::tray) out.push_back(rid);
  return out;
}

std::vector<Rid> ResourceTable::all_of(ResourceKind kind) const {
  std::vector<Rid> out;
  for (const auto& [rid, r] : resources_)
    if (r.kind == kind) out.push_back(rid);
  return out;
}

bool ResourceTable::reaches(Rid from, Rid target) const {
  if (from == target) return true;
  auto it = resources_.find(from);
  if (it == resources_.end()) return false;
  const auto* menu = std::get_if<MenuPart>(&it->second.body);
  if (!menu) return false;
  for (Rid child : menu->items)
    if (reaches(child, target)) return true;
  return false;
}

Status ResourceTable::spec_items(const MenuPart& menu, std::vector<MenuItemSpec>& out, int depth,
                                 std::size_t& budget) const {
  if (depth > kMaxMenuDepth)
    return make_error("submenus nest deeper than " + std::to_string(kMaxMenuDepth) + " levels");
  for (Rid child : menu.items) {
    auto it = resources_.find(child);
    if (it == resources_.end()) continue;
    // One submenu may stand in many places; the whole shown menu is what is bounded.
    if (budget == 0) return make_error("a menu shows at most " + std::to_string(kMaxShownItems) + " items");
    --budget;
    const MenuPart& part = std::get<MenuPart>(it->second.body);
    MenuItemSpec item;
    item.id = page_item_id(child);
    item.text = part.text;
    item.enabled = part.enabled;
    item.accelerator = part.accelerator;
    item.icon = part.icon;
    switch (it->second.kind) {
      case ResourceKind::check_item:
        item.kind = MenuItemSpec::Kind::check;
        item.checked = part.checked;
        break;
      case ResourceKind::predefined_item:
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
  auto it = resources_.find(rid);
  if (it == resources_.end()) return out;
  std::size_t budget = kMaxShownItems;
  if (const auto* menu = std::get_if<MenuPart>(&it->second.body)) {
    if (auto made = spec_items(*menu, out.items, 1, budget); !made) return made.error();
  }
  return out;
}

std::shared_ptr<PageResources> page_resources(const App& app) {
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

std::optional<Rid> page_item_rid(std::string_view backend_id) {
  if (!backend_id.starts_with(kPageMenuItemPrefix)) return std::nullopt;
  backend_id.remove_prefix(kPageMenuItemPrefix.size());
  Rid rid = 0;
  auto [end, error] = std::from_chars(backend_id.data(), backend_id.data() + backend_id.size(), rid);
  if (error != std::errc() || end != backend_id.data() + backend_id.size()) return std::nullopt;
  return rid;
}

}  // namespace parlune::fw::commands
