/*
 * Draws a text disc with GDI into a colour bitmap and a one-bit mask, and converts between such
 * bitmap pairs and RGBA pixels. draw_icon_bitmaps paints the pair, rgba_of reads it back, and
 * draw_text_disc chains the two; icon_bitmaps_of goes from pixels to bitmaps. Small guards own
 * each device context and GDI object. IconBitmaps takes the two bitmaps through release() only
 * after every step has succeeded, so an early return leaves them to the guards.
 */
#include "platform/win32/gdi_badge.h"

#include <utility>
#include <vector>

#include "platform/win32/error_text.h"
#include "platform/win32/wide.h"

namespace parlune::platform::win32 {
namespace {

// RGB packs the channels as 0x00BBGGRR, the layout GDI expects.
COLORREF colour_ref(Rgb colour) { return RGB(colour.r, colour.g, colour.b); }

// A GDI object deleted when it goes away; selected objects are swapped out first by
// the device context's own guard, which is declared after them.
template <class T>
class Gdi {
 public:
  explicit Gdi(T object) : object_(object) {}
  Gdi(const Gdi&) = delete;
  Gdi& operator=(const Gdi&) = delete;
  ~Gdi() {
    if (object_ != nullptr) ::DeleteObject(object_);
  }
  T get() const { return object_; }
  // Gives up ownership, so the destructor then deletes nothing.
  T release() { return std::exchange(object_, nullptr); }

 private:
  T object_;
};

// A memory device context that puts back what was selected into it before it is deleted,
// so the objects it held can be deleted too.
class MemoryDc {
 public:
  explicit MemoryDc(HDC screen) : dc_(::CreateCompatibleDC(screen)) {}
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  ~MemoryDc() {
    if (dc_ == nullptr) return;
    // Originals are put back in reverse order, so if one kind was selected twice, the first
    // original is the one the context ends with.
    for (auto it = originals_.rbegin(); it != originals_.rend(); ++it) ::SelectObject(dc_, *it);
    ::DeleteDC(dc_);
  }
  HDC get() const { return dc_; }
  void select(HGDIOBJ object) {
    HGDIOBJ original = ::SelectObject(dc_, object);
    // A failed select records nothing, so nothing is put back for it.
    if (original != nullptr && original != HGDI_ERROR) originals_.push_back(original);
  }

 private:
  HDC dc_;
  std::vector<HGDIOBJ> originals_;
};

class ScreenDc {
 public:
  // This is the whole screen's context, used so that the colour bitmap gets the screen's format. A
  // bitmap made compatible with a fresh memory context would be one-bit.
  ScreenDc() : dc_(::GetDC(nullptr)) {}
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc_ != nullptr) ::ReleaseDC(nullptr, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

Error gdi_error(const char* step) { return make_error(std::string(step) + " failed: " + last_error_text()); }

// The disc that fills the square, drawn with a solid brush and a zero-width pen of one colour.
void fill_disc(MemoryDc& dc, HBRUSH brush, HPEN pen, int size) {
  // Ellipse fills with the selected brush and outlines with the selected pen. Both are in the disc
  // colour, so the disc has no visible edge, and the box 0..size excludes its right and bottom
  // edges.
  dc.select(brush);
  dc.select(pen);
  ::Ellipse(dc.get(), 0, 0, size, size);
}

}  // namespace

IconBitmaps::IconBitmaps(IconBitmaps&& other) noexcept
    : colour_(std::exchange(other.colour_, nullptr)), mask_(std::exchange(other.mask_, nullptr)) {}

IconBitmaps::~IconBitmaps() {
  if (colour_ != nullptr) ::DeleteObject(colour_);
  if (mask_ != nullptr) ::DeleteObject(mask_);
}

Result<IconBitmaps> draw_icon_bitmaps(const TextDisc& d) {
  const int size = static_cast<int>(d.size);
  ScreenDc screen;
  if (screen.get() == nullptr) return gdi_error("GetDC");
  Gdi<HBITMAP> colour(::CreateCompatibleBitmap(screen.get(), size, size));
  // The mask is created with no bits, so its contents are undefined until the second block fills
  // it.
  Gdi<HBITMAP> mask(::CreateBitmap(size, size, 1, 1, nullptr));
  if (colour.get() == nullptr || mask.get() == nullptr) return gdi_error("CreateBitmap");

  {
    MemoryDc dc(screen.get());
    if (dc.get() == nullptr) return gdi_error("CreateCompatibleDC");
    Gdi<HBRUSH> brush(::CreateSolidBrush(colour_ref(d.disc)));
    Gdi<HPEN> pen(::CreatePen(PS_SOLID, 0, colour_ref(d.disc)));
    // A positive height asks for the character cell height, which is how TextDisc's font_height is
    // measured.
    Gdi<HFONT> font(::CreateFontW(d.font_height, 0, 0, 0, d.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                                  ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  DEFAULT_PITCH | FF_DONTCARE, to_wide(d.face).c_str()));
    dc.select(colour.get());
    fill_disc(dc, brush.get(), pen.get(), size);
    // With no text, or no positive font height, only the disc is drawn and the font made above
    // goes unused.
    if (!d.text.empty() && d.font_height > 0) {
      ::SetBkMode(dc.get(), TRANSPARENT);
      ::SetTextColor(dc.get(), colour_ref(d.text_colour));
      dc.select(font.get());
      std::wstring text = to_wide(d.text);
      // DT_VCENTER works only with DT_SINGLELINE. The box is the whole square, so text that spills
      // past the disc stays in the colour bitmap until the mask clears it.
      RECT box{0, 0, size, size};
      ::DrawTextW(dc.get(), text.data(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
  }  // the context lets go of the bitmap, brush, pen and font before they are deleted
  {
    MemoryDc dc(screen.get());
    if (dc.get() == nullptr) return gdi_error("CreateCompatibleDC");
    Gdi<HBRUSH> white(::CreateSolidBrush(RGB(255, 255, 255)));
    Gdi<HBRUSH> black(::CreateSolidBrush(RGB(0, 0, 0)));
    Gdi<HPEN> black_pen(::CreatePen(PS_SOLID, 0, RGB(0, 0, 0)));
    // The mask is white everywhere, then gets a black disc in the same box as the colour disc, so
    // the two line up pixel for pixel.
    dc.select(mask.get());
    RECT all{0, 0, size, size};
    ::FillRect(dc.get(), &all, white.get());
    fill_disc(dc, black.get(), black_pen.get(), size);
  }
  return IconBitmaps(colour.release(), mask.release());
}

Result<IconBitmaps> icon_bitmaps_of(const RgbaImage& image) {
  if (!image.well_formed()) return make_error("the icon image has no pixels");
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  ScreenDc screen;
  if (screen.get() == nullptr) return gdi_error("GetDC");
  Gdi<HBITMAP> colour(::CreateCompatibleBitmap(screen.get(), width, height));
  // One bit a pixel, rows padded to 16 bits; a set bit is white: clear.
  const std::size_t stride = (std::size_t(width) + 15) / 16 * 2;
  std::vector<BYTE> mask_bits(stride * height, 0);
  std::vector<BYTE> bgra(std::size_t(width) * height * 4, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = (std::size_t(y) * width + x) * 4;
      // Only alpha 0 counts as clear, and the colour pixel stays black there. Any other alpha,
      // even 1, is drawn fully opaque.
      if (image.rgba[at + 3] == 0) {
        // Bits run from the most significant bit first: x = 10 sets bit 0x20 of the row's second
        // byte.
        mask_bits[y * stride + x / 8] |= BYTE(0x80 >> (x % 8));
        continue;
      }
      // Converts RGBA to the BGRA order of a 32-bit DIB; the fourth byte is left at 0.
      bgra[at] = image.rgba[at + 2];
      bgra[at + 1] = image.rgba[at + 1];
      bgra[at + 2] = image.rgba[at];
    }
  }
  Gdi<HBITMAP> mask(::CreateBitmap(width, height, 1, 1, mask_bits.data()));
  if (colour.get() == nullptr || mask.get() == nullptr) return gdi_error("CreateBitmap");
  BITMAPINFO info{};
  // A negative height makes the DIB top-down, so row 0 is the image's top row, as in rgba.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  // SetDIBits returns the number of rows it set, so anything short of all of them is treated as
  // failure.
  if (::SetDIBits(screen.get(), colour.get(), 0, height, bgra.data(), &info, DIB_RGB_COLORS) != height)
    return gdi_error("SetDIBits");
  return IconBitmaps(colour.release(), mask.release());
}

Result<RgbaImage> rgba_of(const IconBitmaps& bitmaps, std::uint32_t size) {
  // `size` must be the bitmaps' width and height, since both are read as size by size.
  const int n = static_cast<int>(size);
  ScreenDc screen;
  if (screen.get() == nullptr) return gdi_error("GetDC");
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), n, -n, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<BYTE> colour(std::size_t(n) * n * 4), mask(std::size_t(n) * n * 4);
  // A one-bit bitmap read as 32 bits comes out black or white, whatever its palette.
  if (::GetDIBits(screen.get(), bitmaps.colour(), 0, n, colour.data(), &info, DIB_RGB_COLORS) != n ||
      ::GetDIBits(screen.get(), bitmaps.mask(), 0, n, mask.data(), &info, DIB_RGB_COLORS) != n)
    return gdi_error("GetDIBits");
  RgbaImage image{size, size, std::vector<std::uint8_t>(std::size_t(n) * n * 4, 0)};
  for (std::size_t at = 0; at < colour.size(); at += 4) {
    // Read at 32 bits, a mask pixel has 0 or 255 in every channel, so its blue byte alone decides.
    if (mask[at] != 0) continue;  // white in the mask: clear
    image.rgba[at] = colour[at + 2];
    image.rgba[at + 1] = colour[at + 1];
    image.rgba[at + 2] = colour[at];
    image.rgba[at + 3] = 255;
  }
  return image;
}

}  // namespace parlune::platform::win32

namespace parlune::platform {

RgbaImage draw_text_disc(const TextDisc& disc) {
  auto bitmaps = win32::draw_icon_bitmaps(disc);
  // Any GDI failure yields an image with no pixels rather than an error.
  if (!bitmaps) return {};
  auto image = win32::rgba_of(*bitmaps, disc.size);
  return image ? std::move(*image) : RgbaImage{};
}

}  // namespace parlune::platform
