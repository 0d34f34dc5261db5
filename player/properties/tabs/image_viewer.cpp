// The picture viewer window and the image_viewer service over it.
#include "player/properties/tabs/image_viewer.h"

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/gdi/text.h"
#include "sdk/ui/image_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MultiProperties {

namespace {

constexpr const char* viewer_class = "{6B0E4C61-3F2A-4D8B-9C51-2E7A90D4B1F3}";
constexpr const char* g_undecodable = "This picture cannot be shown.";
// The largest client area a viewer opens with.
constexpr int max_width = 1024, max_height = 768;

// The state of one window, reached through GWLP_USERDATA. open_image_viewer creates it and hands
// it to the window, and WM_NCDESTROY deletes it.
struct viewer_t {
    tlyn::memBlock::ptr data;
    tlyn::image::ptr picture; // null when the data did not decode
    tlyn::image::ptr shown;   // the picture fitted to the client area
    ui::SIZE shownFor{};      // the client size shown was made for
};

// Null until open_image_viewer stores the pointer, so messages sent during creation find none, and
// null again after WM_NCDESTROY.
viewer_t* viewer_of(ui::HWND hwnd) {
    return reinterpret_cast<viewer_t*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
}

// The picture scaled down (never up) to fit the box, keeping its shape.
ui::SIZE fitted(const tlyn::imageSize_t& size, int boxWidth, int boxHeight) {
    if (size.width <= 0 || size.height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
    // The tighter side decides: 3000 x 2000 in a 1024 x 768 box gives min(1, 0.341, 0.384) =
    // 0.341, so 1024 x 683; 200 x 100 keeps its size.
    const double scale = std::min({1.0, boxWidth / size.width, boxHeight / size.height});
    // A very flat picture would round to nothing: 5000 x 2 in a 1024 x 768 box scales its height
    // to 0.41, which is raised to 1.
    return {std::max(1, static_cast<int>(std::lround(scale * size.width))),
            std::max(1, static_cast<int>(std::lround(scale * size.height)))};
}

// The fitted picture for the current client size, made when that changed.
const tlyn::bitmap* fitted_bitmap(viewer_t& v, ui::HWND hwnd, ui::SIZE& out) {
    out = {};
    if (v.picture.is_empty()) return nullptr;
    ui::RECT client;
    ui::GetClientRect(hwnd, &client);
    const ui::SIZE box{client.right, client.bottom};
    if (v.shown.is_empty() || v.shownFor.cx != box.cx || v.shownFor.cy != box.cy) {
        // Dropped before the new one is made, so a failed resize leaves shown empty instead of at
        // the old size, and the next call tries again.
        v.shown.release();
        v.shownFor = box;
        const ui::SIZE size = fitted(v.picture->size(), box.cx, box.cy);
        // Nothing fits a client area without width or height, as when the window is minimised.
        if (size.cx == 0) return nullptr;
        try {
            v.shown = v.picture->resize(size.cx, size.cy);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    const tlyn::bitmap* bitmap = v.shown.is_valid() ? v.shown->nativeBitmap() : nullptr;
    // The size comes from the bitmap itself, not from the one asked for, so the centring in paint
    // matches what is drawn.
    if (bitmap) out = {static_cast<int>(bitmap->width()), static_cast<int>(bitmap->height())};
    return bitmap;
}

void paint(ui::HWND hwnd, viewer_t& v) {
    ui::PAINTSTRUCT ps;
    ui::HDC dc = ui::BeginPaint(hwnd, &ps);
    ui::RECT client;
    ui::GetClientRect(hwnd, &client);
    // Covers the whole client area, since WM_ERASEBKGND erases nothing and the picture may leave
    // margins.
    ui::FillRect(dc, &client, ui::GetSysColorBrush(ui::COLOR_WINDOW));
    ui::SIZE size;
    if (const tlyn::bitmap* bitmap = fitted_bitmap(v, hwnd, size)) {
        draw_bitmap_at(dc, *bitmap, (client.right - size.cx) / 2, (client.bottom - size.cy) / 2);
    } else {
        ui::SetBkMode(dc, ui::TRANSPARENT);
        ui::DrawText(dc, g_undecodable, -1, &client, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    }
    ui::EndPaint(hwnd, &ps);
}

ui::LRESULT viewer_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    viewer_t* v = viewer_of(hwnd);
    switch (msg) {
    case ui::WM_PAINT:
        if (!v) break;
        paint(hwnd, *v);
        return 0;
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_SIZE:
        // Scale and centring depend on the whole client area, so all of it is redrawn, not just
        // the newly uncovered part.
        ui::InvalidateRect(hwnd, nullptr, ui::FALSE);
        return 0;
    case ui::WM_KEYDOWN:
        if (wparam == ui::VK_ESCAPE) {
            ui::DestroyWindow(hwnd);
            return 0;
        }
        break;
    case ui::WM_LBUTTONUP:
        ui::DestroyWindow(hwnd);
        return 0;
    case ui::WM_NCDESTROY:
        // The last message a window gets. The pointer is cleared before the delete so that
        // viewer_of cannot return freed state; if creation failed, v is null here and
        // open_image_viewer does the delete.
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, 0);
        delete v;
        break;
    default:
        break;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

class image_viewer_impl : public image_viewer {
public:
    void show(platform::window_handle parent, tlyn::memBlock::ptr data) override {
        open_image_viewer(ui::detail::to_hwnd(parent), std::move(data));
    }
};

service_factory_single_t<image_viewer_impl, image_viewer> g_image_viewer;

} // namespace

void draw_bitmap_at(ui::HDC dc, const tlyn::bitmap& source, int x, int y) {
    if (source.width() == 0 || source.height() == 0) return;
    ui::Gdiplus::Bitmap picture(static_cast<int>(source.width()), static_cast<int>(source.height()));
    ui::Gdiplus::BitmapData locked;
    if (picture.LockBits(nullptr, ui::Gdiplus::ImageLockModeWrite, ui::Gdiplus::PixelFormat32bppARGB, &locked) !=
        ui::Gdiplus::Ok)
        return;
    // Goes row by row because the two bitmaps may pad their rows differently. The bytes are copied
    // unconverted, so source has to hold 32-bit pixels in the ARGB layout locked above.
    for (uint32_t row = 0; row < source.height(); ++row)
        std::memcpy(static_cast<uint8_t*>(locked.Scan0) + std::size_t(row) * locked.Stride, source.row(row),
                    source.stride());
    picture.UnlockBits(&locked);
    ui::Gdiplus::Graphics graphics(dc);
    graphics.SetInterpolationMode(ui::Gdiplus::InterpolationModeHighQualityBicubic);
    // Giving the width and height keeps GDI+ from scaling by the bitmap's resolution against that
    // of the device.
    graphics.DrawImage(&picture, x, y, static_cast<int>(source.width()), static_cast<int>(source.height()));
}

ui::HWND open_image_viewer(ui::HWND owner, tlyn::memBlock::ptr data) {
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &viewer_proc;
        wc.hCursor = ui::LoadCursor(nullptr, ui::IDC_ARROW);
        wc.lpszClassName = viewer_class;
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    auto* v = new viewer_t;
    v->data = std::move(data);
    if (v->data.is_valid()) {
        try {
            v->picture = tlyn::imageFactory::get()->loadFromData(v->data, {});
        } catch (const std::exception&) {
            // The notice stands in for the picture.
        }
    }
    ui::SIZE client{320, 120};
    if (v->picture.is_valid())
        if (const ui::SIZE size = fitted(v->picture->size(), max_width, max_height); size.cx > 0) client = size;
    const ui::DWORD style = ui::WS_OVERLAPPEDWINDOW;
    // Starts as the wanted client area; the call widens it by borders and caption, which moves
    // left and top below zero, hence the differences used for the outer size.
    ui::RECT frame{0, 0, client.cx, client.cy};
    ui::AdjustWindowRectEx(&frame, style, ui::FALSE, 0);
    // A little below and right of the owner's top left.
    ui::RECT at{0, 0, 0, 0};
    if (owner) ui::GetWindowRect(owner, &at);
    ui::HWND hwnd = ui::CreateWindowEx(0, viewer_class, "Image viewer", style, at.left + 40, at.top + 40,
                                       frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                                       nullptr, nullptr);
    if (!hwnd) {
        delete v;
        return nullptr;
    }
    // Stored before ShowWindow, so that the first WM_PAINT already finds the viewer.
    ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(v));
    ui::ShowWindow(hwnd, ui::SW_SHOW);
    ui::SetFocus(hwnd);
    return hwnd;
}

ui::SIZE image_viewer_shown_size(ui::HWND viewer) {
    // Another window's user data is not a viewer_t, so the window procedure is compared before the
    // pointer is used.
    if (ui::GetWindowLongPtr(viewer, ui::GWLP_WNDPROC) != reinterpret_cast<ui::LONG_PTR>(&viewer_proc))
        return {};
    viewer_t* v = viewer_of(viewer);
    ui::SIZE size;
    if (!v || !fitted_bitmap(*v, viewer, size)) return {};
    return size;
}

} // namespace MultiProperties
