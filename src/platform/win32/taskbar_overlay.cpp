// The count badge as the overlay icon of the window's taskbar button (ITaskbarList3).
// Nothing is kept between calls: each builds its COM object and icon and lets go of them.
#include <windows.h>
#include <shobjidl.h>

#include "platform/taskbar_badge.h"
#include "platform/win32/error_text.h"
#include "platform/win32/gdi_badge.h"

namespace parlune::platform {
namespace {

Error com_error(const char* step, HRESULT result) {
  return make_error(std::string(step) + " failed: " + win32::error_text(static_cast<unsigned long>(result)));
}

// COM for the calling thread, as a single-threaded apartment; a thread that already has
// COM keeps its own, and every successful start is balanced.
class ComScope {
 public:
  ComScope() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }

 private:
  HRESULT result_;
};

Status set_overlay(ITaskbarList3* taskbar, HWND window, std::uint32_t count, const RgbaImage& badge) {
  if (count == 0) {
    const HRESULT removed = taskbar->SetOverlayIcon(window, nullptr, nullptr);
    return SUCCEEDED(removed) ? Status{} : com_error("SetOverlayIcon", removed);
  }
  auto bitmaps = win32::icon_bitmaps_of(badge);
  if (!bitmaps) return bitmaps.error();
  ICONINFO info{TRUE, 0, 0, bitmaps->mask(), bitmaps->colour()};
  HICON icon = ::CreateIconIndirect(&info);
  if (icon == nullptr) return make_error("CreateIconIndirect failed: " + win32::last_error_text());
  const HRESULT set = taskbar->SetOverlayIcon(window, icon, nullptr);
  // The taskbar keeps a copy of its own.
  ::DestroyIcon(icon);
  return SUCCEEDED(set) ? Status{} : com_error("SetOverlayIcon", set);
}

class TaskbarOverlay final : public TaskbarBadge {
 public:
  // `badge` is the GDI-drawn disc (draw_text_disc); its pixels become the icon as they are.
  Status show(const TaskbarWindow& window, std::uint32_t count, const RgbaImage& badge) override {
    if (!window.native_handle) return make_error("the window has no handle");
    ComScope com;
    ITaskbarList3* taskbar = nullptr;
    HRESULT made = ::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_ALL, IID_ITaskbarList3,
                                      reinterpret_cast<void**>(&taskbar));
    if (FAILED(made)) return com_error("creating the taskbar list", made);
    // The object must be initialised before any other call on it.
    Status status = SUCCEEDED(made = taskbar->HrInit())
                        ? set_overlay(taskbar, reinterpret_cast<HWND>(*window.native_handle), count, badge)
                        : com_error("initialising the taskbar list", made);
    taskbar->Release();
    return status;
  }
};

}  // namespace

std::shared_ptr<TaskbarBadge> make_system_taskbar_badge(std::string /*desktop_id: the taskbar needs none*/) {
  return std::make_shared<TaskbarOverlay>();
}

}  // namespace parlune::platform
