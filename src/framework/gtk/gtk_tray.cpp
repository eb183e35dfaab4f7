#include "framework/gtk/gtk_tray.h"

#include <optional>

#include "platform/session_bus.h"

// The status icon is the tray facility GTK 3 offers on X11; it is deprecated there in
// favour of nothing built in, so its deprecation warnings are silenced in this file only.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace parlune::fw::gtk {

namespace {

const char* kItemId = "parlune-menu-item-id";

GdkPixbuf* pixbuf_of(const Image& image) {
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t(image.width) * image.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                int(image.height), int(image.width) * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case 1: return MouseButton::left;
    case 2: return MouseButton::middle;
    case 3: return MouseButton::right;
    default: return std::nullopt;
  }
}

}  // namespace

GtkTray::GtkTray(GtkBackend& backend, const TraySpec& tray)
    : backend_(backend), id_(tray.id), menu_on_left_click_(tray.menu_on_left_click) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  icon_ = G_OBJECT(icon);
  set_icon(tray.icon);  // an unusable image leaves the icon blank
  set_tooltip(tray.tooltip);

  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const auto& spec_item : tray.menu.items) {
    GtkWidget* item = gtk_menu_item_new_with_label(spec_item.text.c_str());
    gtk_widget_set_sensitive(item, spec_item.enabled);
    g_object_set_data_full(G_OBJECT(item), kItemId, g_strdup(spec_item.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_item), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    gtk_widget_show(item);
    items_.push_back(item);
  }

  g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), this);

  // With a session bus the status icon waits for word on a watcher, so a desktop that
  // has one never sees a second icon; without a bus it is the only way.
  gtk_status_icon_set_visible(icon, !platform::session_bus_address());
  StatusNotifierItem::Handlers handlers;
  handlers.on_tray = [this](const TrayEvent& event) {
    if (auto* sink = backend_.sink()) sink->tray_event(event);
  };
  handlers.on_menu = [this](const std::string& id) {
    if (auto* sink = backend_.sink()) sink->menu_event(MenuEvent{id});
  };
  handlers.on_hosted = [this](bool hosted) { gtk_status_icon_set_visible(GTK_STATUS_ICON(icon_), !hosted); };
  item_ = std::make_unique<StatusNotifierItem>(tray, std::move(handlers));
}

GtkTray::~GtkTray() {
  item_.reset();
  g_signal_handlers_disconnect_by_data(icon_, this);
  for (GtkWidget* item : items_) g_signal_handlers_disconnect_by_data(item, this);
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
  g_object_unref(icon_);
}

void GtkTray::set_tooltip(const std::string& tooltip) {
  gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(icon_), tooltip.c_str());
  if (item_) item_->set_tooltip(tooltip);
}

std::string GtkTray::tooltip() const {
  gchar* text = gtk_status_icon_get_tooltip_text(GTK_STATUS_ICON(icon_));
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void GtkTray::set_icon(const Image& image) {
  GdkPixbuf* pixbuf = pixbuf_of(image);
  if (!pixbuf) return;
  gtk_status_icon_set_from_pixbuf(GTK_STATUS_ICON(icon_), pixbuf);
  g_object_unref(pixbuf);
  if (item_) item_->set_icon(image);
}

gboolean GtkTray::on_button(GObject*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkTray*>(data);
  auto button = button_of(event->button);
  if (!button) return FALSE;
  TrayEvent tray_event;
  tray_event.id = self->id_;
  tray_event.button = *button;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      tray_event.kind = TrayEvent::Kind::click;
      tray_event.state = ButtonState::down;
      break;
    case GDK_2BUTTON_PRESS:
      tray_event.kind = TrayEvent::Kind::double_click;
      tray_event.state = ButtonState::down;
      break;
    case GDK_BUTTON_RELEASE:
      tray_event.kind = TrayEvent::Kind::click;
      tray_event.state = ButtonState::up;
      break;
    default:
      return FALSE;
  }
  if (auto* sink = self->backend_.sink()) sink->tray_event(tray_event);
  const bool opens_menu = *button == MouseButton::right || (*button == MouseButton::left && self->menu_on_left_click_);
  if (event->type == GDK_BUTTON_PRESS && opens_menu && !self->items_.empty())
    gtk_menu_popup(GTK_MENU(self->menu_), nullptr, nullptr, gtk_status_icon_position_menu, self->icon_,
                   event->button, event->time);
  return TRUE;
}

void GtkTray::on_item(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkTray*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemId));
  if (!id) return;
  if (auto* sink = self->backend_.sink()) sink->menu_event(MenuEvent{id});
}

}  // namespace parlune::fw::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
