// The text disc drawn with cairo; fonts come from fontconfig.
#include <cairo.h>

#include <cmath>
#include <string_view>

#include "platform/posix/cairo_pixels.h"
#include "platform/text_disc.h"

namespace parlune::platform {
namespace {

// Debian's free faces with the same metrics as the Windows faces named by the caller,
// so text takes the same room it takes there.
std::string font_family(std::string_view face) {
  if (face == "Arial") return "Liberation Sans";
  return std::string(face);
}

void set_source(cairo_t* cr, Rgb colour) {
  cairo_set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

}  // namespace

RgbaImage draw_text_disc(const TextDisc& d) {
  const int n = int(d.size);
  posix::OwnedSurface surface = posix::new_surface(n, n);
  posix::OwnedCairo owned_cr(cairo_create(surface.get()));
  cairo_t* cr = owned_cr.get();

  // Hard-edged, like the one-bit mask of a Windows icon: every pixel is in or out.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_arc(cr, n / 2.0, n / 2.0, n / 2.0, 0, 2 * M_PI);
  set_source(cr, d.disc);
  cairo_fill_preserve(cr);
  cairo_clip(cr);

  if (!d.text.empty() && d.font_height > 0) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_select_font_face(cr, font_family(d.face).c_str(), CAIRO_FONT_SLANT_NORMAL,
                           d.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);

    // The height names the character cell, as a Windows font height does: scale the
    // em so that ascent plus descent fills it.
    const double height = d.font_height;
    cairo_set_font_size(cr, height);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    if (font.ascent + font.descent > 0) cairo_set_font_size(cr, height * height / (font.ascent + font.descent));
    cairo_font_extents(cr, &font);
    cairo_text_extents_t text;
    cairo_text_extents(cr, d.text.c_str(), &text);

    // One line centred in the square on whole pixels.
    const double left = std::floor((n - std::lround(text.x_advance)) / 2.0);
    const double top = std::floor((n - d.font_height) / 2.0);
    cairo_move_to(cr, left, top + std::lround(font.ascent));
    set_source(cr, d.text_colour);
    cairo_show_text(cr, d.text.c_str());
  }

  owned_cr.reset();  // done drawing
  return posix::image_of(surface.get());
}

}  // namespace parlune::platform
