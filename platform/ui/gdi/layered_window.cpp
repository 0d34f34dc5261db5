// Pixels that a caller writes itself (DIB sections) and layered windows
// given their pixels whole: the window's backing store takes a copy of them,
// and the backend shows it with the blending the window keeps.
#include <algorithm>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_state.h"

namespace ui {

using namespace detail;

// The pointer handed out through bits leads straight into the bitmap's own pixel vector, so what
// the caller writes there is what a DC with this bitmap selected reads. The memory lives as long
// as something shares the store, so the pointer must not outlast the bitmap.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD) {
    // Cleared ahead of the checks, so a refused call leaves the caller with null and not a stale
    // pointer.
    if (bits) *bits = nullptr;
    (void)dc; // a DIB section does not depend on a device
    if (!info || !bits || section || usage != DIB_RGB_COLORS) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A negative biHeight means rows run from the top down, the order the backing store keeps.
    // Bottom-up images and other pixel formats are refused, not converted.
    if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight >= 0) return nullptr;
    const long long width = h.biWidth;
    // Widened before negating, because the lowest 32-bit value has no positive counterpart. A
    // biHeight of -600 gives 600 rows.
    const long long height = -static_cast<long long>(h.biHeight);
    // The same bound as CreateCompatibleBitmap's.
    if (width * height > (1LL << 28)) return nullptr;
    auto b = std::make_shared<bitmap_object>();
    b->pixels = std::make_shared<backing_store>();
    b->pixels->width = static_cast<int>(width);
    b->pixels->height = static_cast<int>(height);
    b->pixels->pixels.assign(static_cast<size_t>(width * height), 0u);
    // The store never changes size, so the pointer stays valid.
    *bits = b->pixels->pixels.data();
    return reinterpret_cast<HBITMAP>(issue(b));
}

// The checks down to the source bounds come before the first change, so a call they refuse leaves
// the window as it was. A null src skips the pixel copy and changes only place, size and blending.
BOOL UpdateLayeredWindow(HWND hwnd, HDC, const POINT* pos, const SIZE* size, HDC src, const POINT* src_pos,
                         COLORREF key, const BLENDFUNCTION* blend, DWORD flags) {
    window* w = live(hwnd);
    if (!w || w->parent || !(w->ex_style & WS_EX_LAYERED)) return FALSE;
    if ((flags & ~(ULW_COLORKEY | ULW_ALPHA | ULW_OPAQUE)) != 0) return FALSE;
    if ((flags & ULW_ALPHA) && (!blend || blend->BlendOp != AC_SRC_OVER)) return FALSE;
    if (size && (size->cx <= 0 || size->cy <= 0)) return FALSE;
    const RECT now = w->rect;
    const int width = size ? size->cx : now.right - now.left;
    const int height = size ? size->cy : now.bottom - now.top;
    std::shared_ptr<dc_object> from;
    if (src) {
        from = find_dc(src);
        if (!from || !from->target) return FALSE;
        const POINT at = src_pos ? *src_pos : POINT{0, 0};
        // Summed in 64 bits so that extreme coordinates cannot wrap past the test. Once it passes,
        // the same sums fit the int values used for copying.
        const long long x0 = static_cast<long long>(at.x) + from->origin.x;
        const long long y0 = static_cast<long long>(at.y) + from->origin.y;
        if (x0 < 0 || y0 < 0 || x0 + width > from->target->width || y0 + height > from->target->height)
            return FALSE;
    }
    if (pos || size) {
        UINT move = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!pos) move |= SWP_NOMOVE;
        if (!size) move |= SWP_NOSIZE;
        SetWindowPos(hwnd, nullptr, pos ? pos->x : 0, pos ? pos->y : 0, width, height, move);
        // Looked up again because the window may be gone once SetWindowPos returns, and the old
        // pointer would then dangle.
        w = live(hwnd);
        if (!w) return FALSE;
    }
    const bool alpha = (flags & ULW_ALPHA) != 0;
    w->per_pixel_alpha = alpha && (blend->AlphaFormat & AC_SRC_ALPHA);
    w->layered_alpha = alpha ? blend->SourceConstantAlpha : 255;
    // A key takes 24 bits, so -1 can stand for no key.
    w->color_key = (flags & ULW_COLORKEY) ? static_cast<int64_t>(key & 0xFFFFFF) : -1;
    if (src) {
        w->layered_pixels = true;
        // Nothing of the window's own painting is due any more.
        w->update.clear();
        w->frame_invalid = false;
        w->erase = false;
        if (std::shared_ptr<backing_store> store = state().backend().store(hwnd)) {
            const POINT at = src_pos ? *src_pos : POINT{0, 0};
            const int sx = at.x + from->origin.x;
            const int sy = at.y + from->origin.y;
            // The store may be smaller than the size asked for, so the copy is cut to what both
            // hold.
            const int rows = std::min(height, store->height);
            const int cols = std::min(width, store->width);
            for (int row = 0; row < rows; ++row) {
                const uint32_t* in =
                    from->target->pixels.data() + static_cast<size_t>(sy + row) * from->target->width + sx;
                uint32_t* out = store->pixels.data() + static_cast<size_t>(row) * store->width;
                if (w->per_pixel_alpha)
                    std::copy_n(in, cols, out);
                else
                    std::transform(in, in + cols, out, [](uint32_t p) { return p | 0xFF000000u; });
            }
            state().backend().painted(hwnd, RECT{0, 0, store->width, store->height});
        }
    }
    state().backend().layering_changed(hwnd);
    return TRUE;
}

} // namespace ui
