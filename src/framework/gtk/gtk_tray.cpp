#include "framework/gtk/gtk_tray.h"

#include <gdk/gdkx.h>

#include <optional>

#include "framework/gtk/gtk_menu.h"
#include "framework/gtk/gtk_pixbuf.h"
#include "platform/session_bus.h"

// The status icon is the tray facility GTK 3 offers on X11; it is deprecated there in
// favour of nothing built in, so its deprecation warnings are silenced in this file only.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace parlune::fw::gtk {

namespace {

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
    : backend_(backend), id_(tray.id), menu_on_left_click_(tray.menu_on_left_click), tooltip_(tray.tooltip) {
  pixbuf_ = pixbuf_of(tray.icon);  // an unusable image leaves the icon blank
  set_menu(tray.menu);

  // With a session bus the status icon waits for word on a watcher, so a desktop that
  // has one never sees a second icon; without a bus it is the only way.
  status_icon_wanted_ = !platform::session_bus_address();
  show_status_icon();
  StatusNotifierItem::Handlers handlers;
  handlers.on_tray = [this](const TrayEvent& event) {
    if (auto* sink = backend_.sink()) sink->tray_event(event);
  };
  handlers.on_menu = [this](const std::string& id) {
    if (auto* sink = backend_.sink()) sink->menu_event(MenuEvent{id});
  };
  handlers.on_hosted = [this](bool hosted) {
    status_icon_wanted_ = !hosted;
    show_status_icon();
  };
  item_ = std::make_unique<StatusNotifierItem>(tray, std::move(handlers));
}

GtkTray::~GtkTray() {
  item_.reset();
  drop_status_icon();
  disconnect_menu(menu_.get(), this);
}

void GtkTray::set_tooltip(const std::string& tooltip) {
  tooltip_ = tooltip;
  if (icon_) gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(icon_.get()), tooltip.c_str());
  if (item_) item_->set_tooltip(tooltip);
}

// The status icon exists only while it is shown. Hiding one would keep its window
// object for the next showing, together with a resize still waiting for the display's
// answer when it was hidden; that stale wait makes GDK thaw the new window once too
// often when it is mapped (a critical). A fresh icon each time has nothing stale.
void GtkTray::show_status_icon() {
  // XEmbed needs X11: on a Wayland display GTK would make an icon without a window.
  const bool wanted = visible_ && status_icon_wanted_ && GDK_IS_X11_DISPLAY(gdk_display_get_default());
  if (wanted && !icon_) {
    GtkStatusIcon* icon = gtk_status_icon_new();
    icon_ = adopt(G_OBJECT(icon));
    if (pixbuf_) gtk_status_icon_set_from_pixbuf(icon, pixbuf_.get());
    gtk_status_icon_set_tooltip_text(icon, tooltip_.c_str());
    if (!title_.empty()) gtk_status_icon_set_title(icon, title_.c_str());
    g_signal_connect(icon, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(on_button), this);
  } else if (!wanted && icon_) {
    drop_status_icon();
  }
}

void GtkTray::drop_status_icon() {
  if (!icon_) return;
  // An open menu is placed beside the icon it belongs to.
  if (menu_ && gtk_widget_get_visible(menu_.get())) gtk_menu_popdown(GTK_MENU(menu_.get()));
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  icon_.reset();
}

void GtkTray::set_menu(const MenuSpec& menu) {
  if (menu_) {
    disconnect_menu(menu_.get(), this);
    menu_.reset();
  }
  menu_.reset(GTK_WIDGET(g_object_ref_sink(build_menu(menu.items, G_CALLBACK(on_item), this))));
  items_.clear();
  g_autoptr(GList) children = gtk_container_get_children(GTK_CONTAINER(menu_.get()));
  for (GList* child = children; child; child = child->next) items_.push_back(GTK_WIDGET(child->data));
  if (item_) item_->set_menu(menu);
}

void GtkTray::set_title(const std::string& title) {
  title_ = title;
  if (icon_) gtk_status_icon_set_title(GTK_STATUS_ICON(icon_.get()), title.c_str());
  if (item_) item_->set_title(title);
}

void GtkTray::set_visible(bool visible) {
  visible_ = visible;
  show_status_icon();
  if (item_) item_->set_visible(visible);
}

void GtkTray::set_menu_on_left_click(bool on_left) {
  menu_on_left_click_ = on_left;
  if (item_) item_->set_menu_on_left_click(on_left);
}

void GtkTray::set_icon(const Image& image) {
  auto pixbuf = pixbuf_of(image);
  if (!pixbuf) return;
  pixbuf_ = std::move(pixbuf);
  if (icon_) gtk_status_icon_set_from_pixbuf(GTK_STATUS_ICON(icon_.get()), pixbuf_.get());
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
    default: return FALSE;
  }
  if (auto* sink = self->backend_.sink()) sink->tray_event(tray_event);
  const bool opens_menu = *button == MouseButton::right || (*button == MouseButton::left && self->menu_on_left_click_);
  if (event->type == GDK_BUTTON_PRESS && opens_menu && !self->items_.empty())
    gtk_menu_popup(GTK_MENU(self->menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu, self->icon_.get(),
                   event->button, event->time);
  return TRUE;
}

void GtkTray::on_item(GtkMenuItem* item, gpointer data) {
  auto* self = static_cast<GtkTray*>(data);
  const char* id = menu_item_id(GTK_WIDGET(item));
  if (!id) return;
  if (auto* sink = self->backend_.sink()) sink->menu_event(MenuEvent{id});
}

}  // namespace parlune::fw::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
