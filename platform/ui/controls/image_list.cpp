// Image lists as one bitmap per image, drawn with BitBlt.
#include "platform/ui/controls/image_list.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/core/backend.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"

namespace ui {

namespace {

// Keeps image lists as one bitmap per image and runs at most one drag image per thread. A handle
// is the address of its image_list, but it is looked up in g_lists before use, so a destroyed list
// is refused rather than followed. ImageList_Add cuts a strip into cells, and ImageList_Draw
// copies one out with BitBlt. ImageList_BeginDrag takes its own copy of an image, so the list may
// go away during the drag; the calls after it change g_drag and report through tell_backend.
struct image_list {
    int cx = 0;
    int cy = 0;
    std::vector<HBITMAP> images;
};

// The lists alive: a destroyed or made-up handle answers as invalid.
thread_local std::map<HIMAGELIST, std::unique_ptr<image_list>> g_lists;

// Also null for a list made on another thread, because g_lists is thread_local.
image_list* find(HIMAGELIST list) {
    auto it = g_lists.find(list);
    return it == g_lists.end() ? nullptr : it->second.get();
}

// Returns -1 for a handle that is no bitmap with pixels, and then leaves height alone.
int bitmap_width(HBITMAP bitmap, int& height) {
    auto b = detail::find_as<detail::bitmap_object>(bitmap, detail::gdi_kind::bitmap);
    if (!b || !b->pixels) return -1;
    height = b->pixels->height;
    return b->pixels->width;
}

struct drag_state {
    HBITMAP image = nullptr;
    int cx = 0;
    int cy = 0;
    POINT hotspot{0, 0};
    // The window that at is measured from; null before ImageList_DragEnter and after
    // ImageList_DragLeave.
    HWND lock = nullptr;
    POINT at{0, 0}; // the hotspot's place
    bool shown = false;
};

// Empty when no drag is running.
thread_local std::optional<drag_state> g_drag;

// Hands the backend the drag image where it now shows, or hides it there.
void tell_backend() {
    detail::thread_state* st = detail::state_if_any();
    if (!st) return;
    const detail::drag_image_info info = detail::drag_image();
    RECT at{0, 0, 0, 0};
    if (!info.shown) {
        st->backend().drag_image_changed(at, {});
        return;
    }
    RECT lock;
    GetWindowRect(info.lock, &lock);
    // Measured from the window's outer corner, not its client area: a window at 100,50 with
    // info.at 10,5 and a 16 by 16 image gives 110,55 to 126,71.
    at = RECT{lock.left + info.at.x, lock.top + info.at.y, lock.left + info.at.x + info.cx,
              lock.top + info.at.y + info.cy};
    st->backend().drag_image_changed(at, info.pixels);
}

} // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx < 1 || cy < 1) return nullptr;
    auto list = std::make_unique<image_list>();
    list->cx = cx;
    list->cy = cy;
    // Taken before the move below, which leaves list null.
    const auto handle = reinterpret_cast<HIMAGELIST>(list.get());
    g_lists.emplace(handle, std::move(list));
    return handle;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP) {
    image_list* list = find(handle);
    int height = 0;
    const int width = image ? bitmap_width(image, height) : -1;
    if (!list || width < 0) return -1;
    const int first = static_cast<int>(list->images.size());
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ from_before = SelectObject(from, image);
    // Takes whole cells only: a strip 50 wide with cx 16 gives images at 0, 16 and 32, and the
    // last two columns are dropped.
    for (int x = 0; x + list->cx <= width; x += list->cx) {
        HBITMAP copy = CreateCompatibleBitmap(from, list->cx, list->cy);
        HGDIOBJ to_before = SelectObject(to, copy);
        // A strip lower than the cell is copied for its own height, so nothing is read below its
        // last row.
        BitBlt(to, 0, 0, list->cx, std::min(list->cy, height), from, x, 0, SRCCOPY);
        // A bitmap can be selected into one device context at a time, so it is released here for
        // ImageList_Draw to select later.
        SelectObject(to, to_before);
        list->images.push_back(copy);
    }
    SelectObject(from, from_before);
    DeleteDC(from);
    DeleteDC(to);
    return first;
}

BOOL ImageList_Draw(HIMAGELIST handle, int i, HDC dc, int x, int y, UINT) {
    image_list* list = find(handle);
    if (!list || !dc || i < 0 || i >= static_cast<int>(list->images.size())) return FALSE;
    HDC from = CreateCompatibleDC(dc);
    HGDIOBJ before = SelectObject(from, list->images[static_cast<size_t>(i)]);
    // SRCCOPY replaces every pixel in the cell, so images are drawn opaque.
    const BOOL drawn = BitBlt(dc, x, y, list->cx, list->cy, from, 0, 0, SRCCOPY);
    SelectObject(from, before);
    DeleteDC(from);
    return drawn;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    image_list* list = find(handle);
    return list ? static_cast<int>(list->images.size()) : -1;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
    image_list* list = find(handle);
    if (!list || !cx || !cy) return FALSE;
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
    auto it = g_lists.find(handle);
    if (it == g_lists.end()) return FALSE;
    // The list owns these bitmaps, and erasing the entry would free just their handles.
    for (HBITMAP b : it->second->images)
        DeleteObject(b);
    g_lists.erase(it);
    return TRUE;
}

BOOL ImageList_BeginDrag(HIMAGELIST handle, int i, int dx, int dy) {
    image_list* list = find(handle);
    // A second drag is refused until ImageList_EndDrag ends the first.
    if (g_drag || !list || i < 0 || i >= static_cast<int>(list->images.size())) return FALSE;
    HDC from = CreateCompatibleDC(nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HBITMAP copy = CreateCompatibleBitmap(from, list->cx, list->cy);
    HGDIOBJ from_before = SelectObject(from, list->images[static_cast<size_t>(i)]);
    HGDIOBJ to_before = SelectObject(to, copy);
    BitBlt(to, 0, 0, list->cx, list->cy, from, 0, 0, SRCCOPY);
    SelectObject(to, to_before);
    SelectObject(from, from_before);
    DeleteDC(from);
    DeleteDC(to);
    // dx and dy become the hotspot. shown stays false until ImageList_DragEnter, so the backend
    // has nothing to hear yet.
    g_drag = drag_state{copy, list->cx, list->cy, POINT{dx, dy}};
    return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
    if (!g_drag || !IsWindow(lock)) return FALSE;
    g_drag->lock = lock;
    g_drag->at = {x, y};
    g_drag->shown = true;
    tell_backend();
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
    if (!g_drag) return FALSE;
    g_drag->at = {x, y};
    tell_backend();
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
    if (!g_drag) return FALSE;
    // Without a window there is no place to show the image, so it stays hidden whatever show says.
    g_drag->shown = show && g_drag->lock;
    tell_backend();
    return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
    if (!g_drag) return FALSE;
    // The image itself is kept, so the drag can enter another window.
    g_drag->lock = nullptr;
    g_drag->shown = false;
    tell_backend();
    return TRUE;
}

void ImageList_EndDrag() {
    if (!g_drag) return;
    DeleteObject(g_drag->image);
    // Read before the reset, while tell_backend runs after it: drag_image then reports no drag and
    // the backend hides the image.
    const bool shown = g_drag->shown;
    g_drag.reset();
    if (shown) tell_backend();
}

namespace detail {

drag_image_info drag_image() {
    drag_image_info info;
    if (!g_drag) return info;
    info.dragging = true;
    // The window may have been destroyed since the drag entered it; the image then counts as
    // hidden, and tell_backend does not ask for its rectangle.
    info.lock = IsWindow(g_drag->lock) ? g_drag->lock : nullptr;
    // Turns the hotspot's place into the image's top left corner: 40,30 with a hotspot of 8,8
    // gives 32,22.
    info.at = {g_drag->at.x - g_drag->hotspot.x, g_drag->at.y - g_drag->hotspot.y};
    info.hotspot = g_drag->hotspot;
    info.shown = g_drag->shown && info.lock;
    info.cx = g_drag->cx;
    info.cy = g_drag->cy;
    if (auto b = find_as<bitmap_object>(g_drag->image, gdi_kind::bitmap); b && b->pixels) {
        info.pixels.reserve(static_cast<size_t>(info.cx) * static_cast<size_t>(info.cy));
        // Row by row from the top, keeping the low 24 bits of each pixel.
        for (int y = 0; y < info.cy; ++y)
            for (int x = 0; x < info.cx; ++x)
                info.pixels.push_back(b->pixels->pixels[static_cast<size_t>(y) * b->pixels->width + x] &
                                      0xFFFFFF);
    }
    return info;
}

} // namespace detail

} // namespace ui
