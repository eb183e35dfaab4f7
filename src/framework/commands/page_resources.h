#pragma once
// What pages make and later close by id: images, menus with their items, tray icons.
// Each resource belongs to the window whose page made it; only that page may use or
// close it, and it is released when that page goes away.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/result.h"
#include "framework/backend.h"

namespace parlune::fw {
class App;
}

namespace parlune::fw::commands {

using Rid = std::uint32_t;

// What a window's page may make. Past any of these a call is refused and nothing of it is kept.
inline constexpr std::size_t kMaxMenuItems = 1024;          // items in one menu or submenu
inline constexpr std::size_t kMaxWindowMenuParts = 16384;   // menus and items a window's page holds
inline constexpr std::size_t kMaxWindowMenuPlaces = 16384;  // items its menus hold, all menus together
inline constexpr std::size_t kMaxShownItems = 256;          // one shown menu, a shared submenu each time it shows
inline constexpr std::size_t kMaxShownBytes = 8u << 20;     // texts and icons of one shown menu
inline constexpr std::uint32_t kMaxImageSide = 1024;        // pixels, either side
inline constexpr std::size_t kMaxWindowBytes = 32u << 20;   // everything a window's page holds
inline constexpr std::size_t kResourceBytes = 256;          // each resource's own share, beside its contents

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

// What a resource counts against its window's limits.
struct Usage {
  std::size_t bytes = 0;
  std::size_t parts = 0;   // menus and items
  std::size_t places = 0;  // items held by menus
};

struct Resource {
  Resource(ResourceKind k, std::string made_by, std::variant<Image, MenuPart, TrayPart> what)
      : kind(k), owner(std::move(made_by)), body(std::move(what)) {}

  ResourceKind kind = ResourceKind::image;
  std::string owner;  // the label of the window whose page made it
  std::variant<Image, MenuPart, TrayPart> body;
  Usage charged;  // what its window is charged for it, kept by the table

  MenuPart& menu() { return std::get<MenuPart>(body); }
  TrayPart& tray() { return std::get<TrayPart>(body); }
  Image& image() { return std::get<Image>(body); }
};

// The table itself. Not locked: PageResources hands it out under its lock. It keeps each
// window within the limits above, and its menus free of loops.
class ResourceTable {
 public:
  // Adds the resource for its owner; refused when the owner would pass a limit.
  Result<Rid> add(Resource resource);
  // The rid the next resource added gets.
  Rid next_rid() const { return next_; }
  // Whether `owner` may still add an image of `pixel_bytes`; checked before making one.
  Status afford_image(std::string_view owner, std::size_t pixel_bytes) const;
  // Sets aside what an image of `pixel_bytes` will take while it is decoded elsewhere: a
  // ticket to add it with, or the error past a limit. The ticket is void once the owner's
  // page has gone, and must be either used or given back.
  Result<std::uint64_t> reserve_image(std::string_view owner, std::size_t pixel_bytes);
  void give_back(std::string_view owner, std::uint64_t ticket);
  // Adds the image on its ticket, in place of what the ticket set aside.
  Result<Rid> add_reserved(std::uint64_t ticket, Resource image);
  // The resource `rid` of the window `owner`, when it is of one of `kinds` (any when empty).
  // Its texts, icon and items change only through swap and swap_items.
  Result<Resource*> get(std::string_view owner, Rid rid, std::vector<ResourceKind> kinds = {});
  // Puts `value` into `field` of the menu or item `rid` and hands back what was there;
  // refused, with nothing changed, when its window would pass a limit.
  template <class T>
  Status swap(Rid rid, T MenuPart::*field, T& value) {
    Resource& r = resources_.at(rid);
    std::swap(r.menu().*field, value);
    if (auto fits = recharge(r); !fits) {
      std::swap(r.menu().*field, value);
      return fits;
    }
    return {};
  }
  // The same for the items of the menu `rid`; also refused when the menu would hold
  // itself, or submenus would nest deeper than kMaxMenuDepth levels.
  Status swap_items(Rid rid, std::vector<Rid>& items);
  // Removes it, and takes it out of every menu and tray that used it. The trays whose
  // menus changed by that are added to `changed_trays`.
  void erase(Rid rid, std::vector<Rid>& changed_trays);
  // Removes everything the window `owner` made; the backend ids of its tray icons.
  std::vector<std::string> erase_owner(std::string_view owner);
  std::vector<Rid> trays_of(std::string_view owner) const;
  std::vector<Rid> all_of(ResourceKind kind) const;
  Usage usage(std::string_view owner) const;
  // Whether `target` is `from` or lies in its submenus. Visits each resource once; walks
  // that share `seen` skip what an earlier one visited without finding `target`.
  bool reaches(Rid from, Rid target) const;
  bool reaches(Rid from, Rid target, std::unordered_set<Rid>& seen) const;
  // The first item, in the order they show, in the submenus of `menu` whose page id is `id`.
  std::optional<Rid> item_with_id(Rid menu, std::string_view id) const;
  // What the backend shows for the menu or submenu `rid`; an error when it nests too
  // deep or would show more than kMaxShownItems items or kMaxShownBytes bytes.
  Result<MenuSpec> layout(Rid rid) const;
  Resource* find(Rid rid);
  const Resource* find(Rid rid) const;
  std::size_t size() const { return resources_.size(); }

 private:
  struct Holdings {
    Usage used;  // with what the tickets set aside
    std::set<Rid> all, menus, trays;
    std::map<std::uint64_t, std::size_t> tickets;
  };
  struct ShownBudget {
    std::size_t items = kMaxShownItems;
    std::size_t bytes = kMaxShownBytes;
  };

  // Charges the window of `r` what `r` holds now; refused, with nothing charged, past a limit.
  Status recharge(Resource& r);
  // Whether the menus `roots`, held `above` levels deep, nest at most kMaxMenuDepth levels.
  Status check_depth(const std::vector<Rid>& roots, int above) const;
  const MenuPart* menu_part(Rid rid) const;
  Status spec_items(const MenuPart& menu, std::vector<MenuItemSpec>& out, int depth, ShownBudget& budget) const;

  Rid next_ = 1;
  std::uint64_t next_ticket_ = 1;
  std::map<Rid, Resource> resources_;
  std::map<std::string, Holdings, std::less<>> holdings_;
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
