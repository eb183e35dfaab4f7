// Resources a page creates and later closes by id: images. Menus and tray icons made
// from a page are refused with a clear error, as are template icons (a macOS notion).

#include <map>
#include <mutex>
#include <set>

#include "framework/commands/command_kit.h"

namespace parlune::fw::commands {

namespace {

constexpr std::string_view kBadImage = "the pixels do not fill width x height x 4 bytes";
constexpr std::string_view kUnknownResource = "no resource with this id";
constexpr std::string_view kNoEncodedImages = "only RGBA pixels are read as images";
constexpr std::string_view kNoPageMenus = "menus and tray icons are not created from pages here";

class Resources {
 public:
  std::uint32_t add(Image image) {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_id_++;
    images_.emplace(id, std::move(image));
    return id;
  }
  std::optional<Image> image(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(id);
    if (it == images_.end()) return std::nullopt;
    return it->second;
  }
  bool close(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    return images_.erase(id) > 0;
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, Image> images_;
};

std::shared_ptr<Resources> resources_of(const App& app) {
  static std::mutex made;
  std::lock_guard lock(made);
  auto found = app.state().get<Resources>();
  if (!found) {
    found = std::make_shared<Resources>();
    app.state().manage(found);
  }
  return found;
}

bool image_command(const Call& c, std::string_view n) {
  if (n == "new") {
    auto args = c.args();
    auto width = args.count("width");
    if (failed(c, width)) return true;
    auto height = args.count("height");
    if (failed(c, height)) return true;
    const nlohmann::json* pixels = c.raw("rgba");
    if (!pixels || !pixels->is_array() ||
        pixels->size() != std::uint64_t(*width) * std::uint64_t(*height) * 4)
      return c.reject(std::string(kBadImage)), true;
    Image image{*width, *height, {}};
    image.rgba.reserve(pixels->size());
    for (const auto& v : *pixels) {
      if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
        return c.reject(std::string(kBadImage)), true;
      image.rgba.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
    }
    c.resolve(resources_of(c.app)->add(std::move(image)));
    return true;
  }
  if (n == "from_bytes" || n == "from_path") return c.reject(std::string(kNoEncodedImages)), true;
  if (n == "rgba" || n == "size") {
    auto rid = c.args().count("rid");
    if (failed(c, rid)) return true;
    auto image = resources_of(c.app)->image(*rid);
    if (!image) return c.reject(std::string(kUnknownResource)), true;
    if (n == "size") c.resolve({{"width", image->width}, {"height", image->height}});
    else c.resolve(image->rgba);
    return true;
  }
  return false;
}

}  // namespace

bool resource_command(const Call& c) {
  std::string_view key = c.invocation.command;
  const auto bar = key.find('|');
  const std::string_view set = key.substr(0, bar);
  const std::string_view n = c.name;
  if (set == "plugin:image") return image_command(c, n);
  if (set == "plugin:resources") {
    if (n != "close") return false;
    auto rid = c.args().count("rid");
    if (failed(c, rid)) return true;
    if (!resources_of(c.app)->close(*rid)) return c.reject(std::string(kUnknownResource)), true;
    c.resolve(nullptr);
    return true;
  }
  static const std::set<std::string_view, std::less<>> kMenuTray = {
      "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text", "get_by_id", "remove_by_id", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
  if ((set == "plugin:menu" || set == "plugin:tray") && kMenuTray.contains(n)) {
    // macOS application, window and help menus, and template icons, mean nothing here.
    if (n == "set_as_app_menu" || n == "set_as_window_menu" || n == "set_as_help_menu_for_nsapp" ||
        n == "set_as_windows_menu_for_nsapp" || n == "set_icon_as_template" || n == "set_icon_with_as_template" ||
        n == "set_temp_dir_path")
      return c.resolve(nullptr), true;
    c.reject(std::string(kNoPageMenus));
    return true;
  }
  return false;
}

bool notification_extra_command(const Call& c) {
  const auto& n = c.name;
  if (n == "permission_state" || n == "check_permissions") {
    c.resolve("granted");
  } else if (n == "get_active" || n == "get_pending" || n == "list_channels") {
    // Shown notifications are the desktop's; none are pending or grouped in channels here.
    c.resolve(nlohmann::json::array());
  } else if (n == "cancel" || n == "remove_active" || n == "create_channel" || n == "delete_channel" ||
             n == "register_action_types") {
    c.resolve(nullptr);
  } else if (n == "register_listener") {
    c.resolve(0);
  } else {
    return false;
  }
  return true;
}

}  // namespace parlune::fw::commands
