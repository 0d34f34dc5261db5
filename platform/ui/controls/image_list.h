// Image lists: numbered pictures of one size that views draw for their
// items (a tree view's state images). The pictures are copies: the bitmap
// added may be deleted afterwards. Owner thread of the GDI objects.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/gdi/gdi_types.h"

namespace ui {

struct image_list_tag;
using HIMAGELIST = image_list_tag*;

inline constexpr UINT ILC_MASK = 0x0001;
inline constexpr UINT ILC_COLOR32 = 0x0020;
inline constexpr UINT ILD_NORMAL = 0x0000;

// A list of images cx by cy (both at least 1; null otherwise). The flags,
// the initial size and the growth step are taken and change nothing: the
// images are opaque and the list grows as needed.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
// Appends the images the bitmap holds side by side (its width divided by
// cx; the part below cy and a last partial one are left out). Returns the
// index of the first, or -1 for an invalid list or bitmap. mask is ignored.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Draws image i with its top left corner at (x, y); FALSE for an invalid
// list, image or DC.
BOOL ImageList_Draw(HIMAGELIST list, int i, HDC dc, int x, int y, UINT style);
// -1 for an invalid list (one destroyed included).
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// The list and its copies are gone; FALSE for an invalid list.
BOOL ImageList_Destroy(HIMAGELIST list);

// The drag image: one per thread, a copy of an image taken when the drag
// begins, so the list may go before the drag ends. The layer keeps where it
// is and whether it shows, as it does for the caret, and hands both to the
// backend, which draws it above the windows where it shows them; the
// windows' own pixels never hold it, so pictures do not depend on the
// pointer.
//
// Takes image i with its hotspot at (dx, dy) from the image's top left
// corner; FALSE for an invalid list or image, or while a drag is on.
BOOL ImageList_BeginDrag(HIMAGELIST list, int i, int dx, int dy);
// Shows the image over lock with the hotspot at (x, y), relative to the
// top left corner of lock's window rectangle; FALSE without a drag or for
// an invalid window.
BOOL ImageList_DragEnter(HWND lock, int x, int y);
// Moves the hotspot to (x, y) in the same coordinates, shown or hidden;
// FALSE without a drag.
BOOL ImageList_DragMove(int x, int y);
// Hides or shows the image without ending the drag; FALSE without a drag.
BOOL ImageList_DragShowNolock(BOOL show);
// Hides the image until the next DragEnter; FALSE without a drag.
BOOL ImageList_DragLeave(HWND lock);
// The drag is over and its image gone.
void ImageList_EndDrag();

namespace detail {
// The thread's drag image: whether a drag is on, its window (null before
// DragEnter and after DragLeave), the image's top left corner (the hotspot's
// place less the hotspot, lock's window coordinates), whether it shows, and
// its pixels (0x00RRGGBB, cx by cy, row by row).
struct drag_image_info {
    bool dragging = false;
    HWND lock = nullptr;
    POINT at{0, 0};
    POINT hotspot{0, 0};
    bool shown = false;
    int cx = 0;
    int cy = 0;
    std::vector<uint32_t> pixels;
};
drag_image_info drag_image();
} // namespace detail

} // namespace ui
