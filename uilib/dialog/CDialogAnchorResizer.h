// Resizable dialogs: each control is anchored by four factors that say how
// far its left, top, right and bottom edges follow the growth of the
// dialog's client area. Popup dialogs get a size grip in the bottom-right
// corner, and the tracking size is kept within limits in dialog units. A
// dialog chains the resizer into its message map (ProcessWindowMessage).
// UI thread; one dialog at a time (WM_DESTROY frees it for the next).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/core/types.h"

struct DialogAnchor {
    int id = 0;
    float xLeft = 0;
    float yTop = 0;
    float xRight = 0;
    float yBottom = 0;
};

// Flags of the packed form: bits 0-15 the id, bits 16-19 these; moving
// wins over stretching on an axis.
inline constexpr uint32_t anchor_move_x = 1;
inline constexpr uint32_t anchor_size_x = 2;
inline constexpr uint32_t anchor_move_y = 4;
inline constexpr uint32_t anchor_size_y = 8;
constexpr uint32_t anchor_packed(int id, uint32_t flags) {
    return (static_cast<uint32_t>(id) & 0xFFFF) | (flags << 16);
}
DialogAnchor anchor_from_packed(uint32_t value);

class CDialogAnchorResizer {
public:
    // Sizes in dialog units; 0 means no limit.
    CDialogAnchorResizer(std::vector<uint32_t> packed = {}, ui::SIZE minSize = {}, ui::SIZE maxSize = {},
                         bool wantGrip = true);

    void SetAnchors(const DialogAnchor* anchors, std::size_t count);
    void SetAnchorsPacked(const uint32_t* values, std::size_t count);
    // Places one more control now, from its present rectangle (the handle,
    // or the id when the handle is null; empty when neither is a window).
    void AddControl(const DialogAnchor& anchor, ui::HWND control);
    void OnMinMaxInfo(ui::MINMAXINFO* info) const;

    // WM_INITDIALOG captures the controls and makes the grip; WM_SIZE moves
    // them (one deferred positioning); WM_GETMINMAXINFO sets the limits (and
    // is consumed); WM_DESTROY forgets everything. True when consumed.
    ui::BOOL ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::LRESULT& result, ui::DWORD map_id = 0);

    // The size grip; null when there is none.
    ui::HWND grip() const { return m_grip; }

private:
    struct placed {
        ui::HWND window = nullptr; // used instead of the id when set
        ui::RECT rect{};           // client coordinates at capture
        int width = 0;             // the client size at capture
        int height = 0;
        DialogAnchor anchor;
    };
    void capture(ui::HWND dialog);
    void reposition(int width, int height);
    void place_grip(ui::HWND dialog, ui::HDWP* batch);
    void limit(ui::SIZE dlu, ui::POINT& out) const;

    ui::HWND m_dialog = nullptr;
    bool m_wantGrip;
    std::vector<placed> m_controls;
    std::vector<DialogAnchor> m_anchors;
    ui::HWND m_grip = nullptr;
    ui::SIZE m_minSize;
    ui::SIZE m_maxSize;
};
