// Resources a page makes and later closes by id. Images live here; menus and tray icons
// in their own files. Each belongs to the window whose page made it and goes with that page.

#include "framework/commands/resources.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "framework/commands/page_events.h"
#include "framework/task_pool.h"
#include "platform/png.h"

namespace parlune::fw::commands {

namespace {

constexpr std::size_t kTrimAfter = 1u << 20;
constexpr std::string_view kBadImage = "the pixels do not fill width x height x 4 bytes";
constexpr std::string_view kNoImagePaths =
    "images are not read from paths: a page may name any file; pass the image's bytes to from_bytes";

Error too_wide() { return make_error("images are at most " + std::to_string(kMaxImageSide) + " pixels on a side"); }

// Whether the window may still hold an image of this size; asked before the pixels are made.
Status afford(const Call& c, std::uint32_t width, std::uint32_t height) {
  if (width > kMaxImageSide || height > kMaxImageSide) return too_wide();
  const std::size_t bytes = std::size_t(width) * height * 4;
  return page_resources(c.app)->with(
      [&](ResourceTable& t) { return t.afford_image(c.invocation.window_label, bytes); });
}

void add_image(const Call& c, Image image) {
  auto rid = page_resources(c.app)->with([&](ResourceTable& t) {
    return t.add(Resource{ResourceKind::image, c.invocation.window_label, std::move(image)});
  });
  if (!failed(c, rid)) c.resolve(*rid);
}

// Decodes the PNG `png` on a worker, with what its declared size takes set aside first,
// and adds the image. Decoding the largest image takes longer than the loop may wait.
void decode_off_loop(const Call& c, std::vector<std::uint8_t> png, std::size_t pixel_bytes) {
  auto table = page_resources(c.app);
  const std::string owner = c.invocation.window_label;
  auto ticket = table->with([&](ResourceTable& t) { return t.reserve_image(owner, pixel_bytes); });
  if (failed(c, ticket)) return;
  auto queued = spawn_task([table, owner, ticket = *ticket, png = std::move(png), responder = c.invocation.responder] {
    auto image = platform::decode_png(png);
    // The decoder's word is the last: an image larger than its header said is not kept.
    if (image && (image->width > kMaxImageSide || image->height > kMaxImageSide)) image = too_wide();
    auto rid = table->with([&](ResourceTable& t) -> Result<Rid> {
      if (!image) {
        t.give_back(owner, ticket);
        return image.error();
      }
      return t.add_reserved(ticket, Resource{ResourceKind::image, owner, std::move(*image)});
    });
    if (rid) responder.resolve(std::to_string(*rid));
    else responder.reject(rid.error_text());
  });
  if (queued) return;
  table->with([&](ResourceTable& t) { t.give_back(owner, *ticket); });
  c.reject(queued.error_text());
}

// The pixels as a JSON list of numbers, written straight from the table's copy: up to
// 16 MiB of text, so each number is copied from a table of the 256.
std::string rgba_json(const Image& image) {
  struct Digits {
    std::array<char, 4> text{};
    std::size_t size = 0;
  };
  static const auto kDigits = [] {
    std::array<Digits, 256> out;
    for (unsigned v = 0; v < out.size(); ++v)
      out[v].size = std::size_t(std::to_chars(out[v].text.data(), out[v].text.data() + 3, v).ptr - out[v].text.data());
    return out;
  }();
  std::string out(image.rgba.size() * 4 + 2, '\0');
  char* at = out.data();
  *at++ = '[';
  for (std::uint8_t v : image.rgba) {
    std::memcpy(at, kDigits[v].text.data(), 4);
    at += kDigits[v].size;
    *at++ = ',';
  }
  if (!image.rgba.empty()) --at;  // no comma after the last
  *at++ = ']';
  out.resize(std::size_t(at - out.data()));
  return out;
}

// The bytes of an encoded image: the call's byte payload, or `bytes` as a sequence of numbers.
Result<std::vector<std::uint8_t>> encoded_bytes(const Call& c) {
  if (const auto* payload = std::get_if<Bytes>(&c.invocation.args)) return *payload;
  const nlohmann::json* given = c.raw("bytes");
  if (!given) return c.args().text("bytes").error();  // the missing-key text
  std::vector<std::uint8_t> out;
  if (given->is_array()) {
    out.reserve(given->size());
    for (const auto& v : *given) {
      if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
        return c.invalid("bytes", v, "u8");
      out.push_back(static_cast<std::uint8_t>(v.get<std::uint64_t>()));
    }
    return out;
  }
  return c.invalid("bytes", *given, "a sequence of bytes");
}

// A PNG's size is in its header, the chunk that must come first; a small file may stand
// for a huge image, so the size is read and judged before anything is decoded.
Result<std::pair<std::uint32_t, std::uint32_t>> png_size(const std::vector<std::uint8_t>& png) {
  static constexpr std::uint8_t kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (png.size() < 24 || !std::equal(std::begin(kStart), std::end(kStart), png.begin()))
    return make_error("the bytes are not a PNG image");
  auto side = [&](std::size_t at) {
    return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 | std::uint32_t(png[at + 2]) << 8 |
           std::uint32_t(png[at + 3]);
  };
  return std::pair{side(16), side(20)};
}

bool image_command(const Call& c, std::string_view n) {
  if (n == "new") {
    auto args = c.args();
    auto width = args.count("width");
    if (failed(c, width)) return true;
    auto height = args.count("height");
    if (failed(c, height)) return true;
    if (auto fits = afford(c, *width, *height); !fits) return c.reject(fits.error_text()), true;
    const nlohmann::json* pixels = c.raw("rgba");
    if (!pixels || !pixels->is_array() || pixels->size() != std::uint64_t(*width) * std::uint64_t(*height) * 4)
      return c.reject(std::string(kBadImage)), true;
    Image image{*width, *height, {}};
    image.rgba.reserve(pixels->size());
    for (const auto& v : *pixels) {
      if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255)
        return c.reject(std::string(kBadImage)), true;
      image.rgba.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
    }
    add_image(c, std::move(image));
    return true;
  }
  if (n == "from_bytes") {
    auto bytes = encoded_bytes(c);
    if (failed(c, bytes)) return true;
    auto size = png_size(*bytes);
    if (failed(c, size)) return true;
    if (size->first > kMaxImageSide || size->second > kMaxImageSide) return c.reject(too_wide().text), true;
    decode_off_loop(c, std::move(*bytes), std::size_t(size->first) * size->second * 4);
    return true;
  }
  if (n == "from_path") return c.reject(std::string(kNoImagePaths)), true;
  if (n == "rgba" || n == "size") {
    auto rid = c.args().count("rid");
    if (failed(c, rid)) return true;
    auto image = page_resources(c.app)->with([&](ResourceTable& t) -> Result<Image> {
      auto found = t.get(c.invocation.window_label, *rid, {ResourceKind::image});
      if (!found) return found.error();
      const Image& held = (*found)->image();
      if (n == "size") return Image{held.width, held.height, {}};
      return held;
    });
    if (failed(c, image)) return true;
    if (n == "size") return c.resolve({{"width", image->width}, {"height", image->height}}), true;
    // Up to 16 MiB of text, written on a worker from one copy of the pixels.
    auto queued = spawn_task(
        [image = std::move(*image), responder = c.invocation.responder] { responder.resolve(rgba_json(image)); });
    if (!queued) c.reject(queued.error_text());
    return true;
  }
  return false;
}

// Takes the tray icons of closed resources off the desktop and shows the changed
// menus of the rest. Outside the table's lock: these wait for the event loop.
void settle(const App& app, const Released& released) {
  for (const auto& id : released.tray_ids) (void)app.remove_tray(id);
  refresh_trays(app, released.changed_trays);
#if defined(__GLIBC__)
  // Images are decoded on workers, whose heaps keep freed pages: a large release hands
  // them back to the system, so a page's images leave nothing behind.
  if (released.bytes >= kTrimAfter) malloc_trim(0);
#endif
}

}  // namespace

Result<Rid> read_ref(const Call& c, std::string_view key, const nlohmann::json& value) {
  constexpr std::string_view kWantRef = "a resource id or [id, kind]";
  const nlohmann::json* id = &value;
  if (value.is_array()) {
    if (value.size() != 2 || !value[1].is_string()) return c.invalid(key, value, kWantRef);
    id = &value[0];
  }
  if (!id->is_number_integer() || id->get<std::int64_t>() < 0 ||
      id->get<std::uint64_t>() > std::numeric_limits<Rid>::max())
    return c.invalid(key, value, kWantRef);
  return static_cast<Rid>(id->get<std::uint64_t>());
}

Released release(ResourceTable& table, Rid rid) {
  Released out;
  Resource* gone = table.find(rid);
  if (!gone) return out;
  if (gone->kind == ResourceKind::tray) out.tray_ids.push_back(gone->tray().backend_id);
  const std::string owner = gone->owner;
  const std::size_t before = table.usage(owner).bytes;
  table.erase(rid, out.changed_trays);
  out.bytes = before - table.usage(owner).bytes;
  std::erase(out.changed_trays, rid);
  return out;
}

void refresh_trays(const App& app, const std::vector<Rid>& trays) {
  for (Rid rid : trays) {
    auto wanted =
        page_resources(app)->with([&](ResourceTable& t) -> std::optional<std::pair<std::string, Result<MenuSpec>>> {
          Resource* tray = t.find(rid);
          if (!tray || tray->kind != ResourceKind::tray) return std::nullopt;
          const auto& part = tray->tray();
          return std::pair{part.backend_id, part.menu ? t.layout(*part.menu) : Result<MenuSpec>(MenuSpec{})};
        });
    if (!wanted || !wanted->second) continue;
    if (auto icon = app.tray_by_id(wanted->first)) (void)icon->set_menu(*wanted->second);
  }
}

bool resource_command(const Call& c) {
  std::string_view key = c.invocation.command;
  const std::string_view set = key.substr(0, key.find('|'));
  if (set == "plugin:image") return image_command(c, c.name);
  if (set == "plugin:menu") return menu_command(c);
  if (set == "plugin:tray") return tray_command(c);
  if (set != "plugin:resources" || c.name != "close") return false;
  auto rid = c.args().count("rid");
  if (failed(c, rid)) return true;
  auto released = page_resources(c.app)->with([&](ResourceTable& t) -> Result<Released> {
    if (auto found = t.get(c.invocation.window_label, *rid); !found) return found.error();
    return release(t, *rid);
  });
  if (failed(c, released)) return true;
  settle(c.app, *released);
  c.resolve(nullptr);
  return true;
}

void page_changed(const App& app, std::string_view label) {
  // The owner's trays are all gone: none is left to show a changed menu.
  const Released released = page_resources(app)->with([&](ResourceTable& t) {
    Released all;
    all.bytes = t.usage(label).bytes;
    all.tray_ids = t.erase_owner(label);
    return all;
  });
  settle(app, released);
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
