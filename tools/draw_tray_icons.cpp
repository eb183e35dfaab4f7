// Build-time generator of the two tray images: the program's round mark (white disc in
// an orange ring, orange angular emblem), once plain and once with the red unread dot.
// Writes both as 128 x 128 RGBA PNG files, for review, and as C++ constant data; or the
// plain mark at the sizes an install gives the desktop, as <folder>/<N>x<N>.png.
//
//   draw_tray_icons --png-dir <folder> --out <file.cpp>
//   draw_tray_icons --icon-dir <folder> --icon-sizes <N>,<N>...

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 128;

struct Colour {
  double r, g, b;
};
constexpr Colour kOrange{245 / 255.0, 132 / 255.0, 39 / 255.0};
constexpr Colour kWhite{1, 1, 1};
constexpr Colour kRed{230 / 255.0, 40 / 255.0, 40 / 255.0};

void fill_circle(cairo_t* cr, double cx, double cy, double r, Colour c) {
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_fill(cr);
}

void polygon(cairo_t* cr, const std::vector<std::pair<double, double>>& points) {
  cairo_move_to(cr, points[0].first, points[0].second);
  for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].first, points[i].second);
  cairo_close_path(cr);
}

void draw_mark(cairo_t* cr) {
  fill_circle(cr, 64, 64, 62, kOrange);  // the ring
  fill_circle(cr, 64, 64, 51, kWhite);   // the disc inside it
  // The emblem: an angular P, its bowl cut by an angular counter.
  cairo_new_path(cr);
  polygon(cr, {{44, 32}, {76, 32}, {90, 46}, {90, 62}, {76, 76}, {59, 76}, {59, 96}, {44, 96}});
  polygon(cr, {{59, 45}, {71, 45}, {76, 50}, {76, 58}, {71, 63}, {59, 63}});
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgb(cr, kOrange.r, kOrange.g, kOrange.b);
  cairo_fill(cr);
}

// The unread dot covers columns 81 to 125 and rows 3 to 47 (45 pixels across); a white
// rim sets it off from the ring.
void draw_dot(cairo_t* cr) {
  constexpr double cx = 81 + 45 / 2.0, cy = 3 + 45 / 2.0, r = 45 / 2.0;
  fill_circle(cr, cx, cy, r + 2.5, kWhite);
  fill_circle(cr, cx, cy, r, kRed);
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

std::vector<unsigned char> draw(bool with_dot, int size = kSize) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, double(size) / kSize, double(size) / kSize);
  draw_mark(cr);
  if (with_dot) draw_dot(cr);
  cairo_destroy(cr);
  std::vector<unsigned char> png;
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, append, &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(cairo_status_to_string(status));
  return png;
}

void write_array(std::ostream& out, const std::string& name, const std::vector<unsigned char>& bytes) {
  out << "const std::uint8_t k_" << name << "[" << bytes.size() << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) out << (i % 24 == 0 ? "\n   " : "") << ' ' << int(bytes[i]) << ',';
  out << "\n};\n\n";
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

// "16,32,128": each a size from 1 to 1024.
std::vector<int> sizes_of(const std::string& list) {
  std::vector<int> sizes;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, end - start);
    std::size_t used = 0;
    int size = 0;
    try {
      size = std::stoi(item, &used);
    } catch (const std::exception&) {
    }
    if (used == 0 || used != item.size() || size < 1 || size > 1024)
      throw std::runtime_error("not an icon size: \"" + item + "\"");
    sizes.push_back(size);
    start = end + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::string png_dir, out, icon_dir, icon_sizes;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--png-dir") png_dir = argv[i + 1];
    else if (flag == "--out") out = argv[i + 1];
    else if (flag == "--icon-dir") icon_dir = argv[i + 1];
    else if (flag == "--icon-sizes") icon_sizes = argv[i + 1];
  }
  const bool tray = !png_dir.empty() && !out.empty(), icons = !icon_dir.empty() && !icon_sizes.empty();
  if (tray == icons) {
    std::cerr << "usage: draw_tray_icons --png-dir <folder> --out <file.cpp>\n"
                 "       draw_tray_icons --icon-dir <folder> --icon-sizes <N>,<N>...\n";
    return 2;
  }
  try {
    if (icons) {
      for (int size : sizes_of(icon_sizes))
        write_file(icon_dir + "/" + std::to_string(size) + "x" + std::to_string(size) + ".png", draw(false, size));
      return 0;
    }
    const std::vector<unsigned char> badge = draw(true), plain = draw(false);
    write_file(png_dir + "/tray_badge.png", badge);
    write_file(png_dir + "/tray_plain.png", plain);
    std::ofstream source(out, std::ios::binary);
    source << "// Generated by tools/draw_tray_icons.cpp; do not edit.\n"
              "#include \"shell/tray_images.h\"\n\nnamespace parlune {\nnamespace {\n\n";
    write_array(source, "badge", badge);
    write_array(source, "plain", plain);
    source << "}  // namespace\n\n"
              "std::span<const std::uint8_t> tray_badge_png() { return k_badge; }\n"
              "std::span<const std::uint8_t> tray_plain_png() { return k_plain; }\n\n"
              "}  // namespace parlune\n";
    if (!source) throw std::runtime_error("cannot write " + out);
  } catch (const std::exception& e) {
    std::cerr << "draw_tray_icons: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
