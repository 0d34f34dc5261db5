// Image lists: numbered pictures of one size that views draw for their
// items (a tree view's state images). The pictures are copies: the bitmap
// added may be deleted afterwards. Owner thread of the GDI objects.
#pragma once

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

} // namespace ui
