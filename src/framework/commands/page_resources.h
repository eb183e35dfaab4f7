#pragma once
// What pages make and later close by id: images, menus with their items, tray icons.
// Each resource belongs to the window whose page made it; only that page may use or
// close it, and it is released when that page goes away.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "framework/backend.h"

namespace parlune::fw {
class App;
}

namespace parlune::fw::commands {

using Rid = std::uint32_t;

// The most items one shown menu may have, submenus' items included.
inline constexpr std::size_t kMaxShownItems = 4096;

enum class ResourceKind { image, menu, submenu, item, check_item, icon_item, predefined_item, tray };

// The names pages use for the kinds: "Image", "Menu", "Submenu", "MenuItem", ...
std::string_view kind_name(ResourceKind kind);
std::optional<ResourceKind> kind_named(std::string_view name);
bool is_menu_kind(ResourceKind kind);  // what holds items: Menu, Submenu
bool is_item_kind(ResourceKind kind);  // what a menu holds: Submenu and the item kinds

// Menus and every kind of item.
struct MenuPart {
  std::string id;  // the page's id, carried by the item's click events
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;
  std::optional<Image> icon;
  bool separator = false;
  std::vector<Rid> items;  // menus and submenus
};

struct TrayPart {
  std::string id;          // the page's id
  std::string backend_id;  // the tray icon's id with the backend, one per resource
  std::optional<Rid> menu;
};

struct Resource {
  ResourceKind kind = ResourceKind::image;
  std::string owner;  // the label of the window whose page made it
  std::variant<Image, MenuPart, TrayPart> body;

  MenuPart& menu() { return std::get<MenuPart>(body); }
  TrayPart& tray() { return std::get<TrayPart>(body); }
  Image& image() { return std::get<Image>(body); }
};

// The table itself. Not locked: PageResources hands it out under its lock.
class ResourceTable {
 public:
  Rid add(Resource resource);
  // The resource `rid` of the window `owner`, when it is of one of `kinds` (any when empty).
  Result<Resource*> get(std::string_view owner, Rid rid, std::vector<ResourceKind> kinds = {});
  // Removes it, and takes it out of every menu and tray that used it. The trays whose
  // menus changed by that are added to `changed_trays`.
  void erase(Rid rid, std::vector<Rid>& changed_trays);
  std::vector<Rid> owned_by(std::string_view owner) const;
  std::vector<Rid> trays_of(std::string_view owner) const;
  std::vector<Rid> all_of(ResourceKind kind) const;
  // Whether `target` is `from` or lies in its submenus.
  bool reaches(Rid from, Rid target) const;
  // What the backend shows for the menu or submenu `rid`; an error when it nests too
  // deep or would show more than kMaxShownItems items.
  Result<MenuSpec> layout(Rid rid) const;
  Resource* find(Rid rid);
  std::size_t size() const { return resources_.size(); }

 private:
  Status spec_items(const MenuPart& menu, std::vector<MenuItemSpec>& out, int depth, std::size_t& budget) const;

  Rid next_ = 1;
  std::map<Rid, Resource> resources_;
};

class PageResources {
 public:
  // Runs `work` with the table, under the lock. Never call a backend inside `work`.
  template <class Work>
  auto with(Work work) {
    std::lock_guard lock(mutex_);
    return work(table_);
  }

 private:
  std::mutex mutex_;
  ResourceTable table_;
};

// The application's table, made on first use.
std::shared_ptr<PageResources> page_resources(const App& app);

// The backend id of the item `rid` in a page menu, and back.
std::string page_item_id(Rid rid);
std::optional<Rid> page_item_rid(std::string_view backend_id);

}  // namespace parlune::fw::commands
