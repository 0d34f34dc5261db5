// Custom draw: the NM_CUSTOMDRAW stages a control sends its parent while it
// paints, so the parent may change colours, draw items itself or draw over
// them afterwards.
#pragma once

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {

inline constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(-12);

inline constexpr DWORD CDDS_PREPAINT = 0x00000001;
inline constexpr DWORD CDDS_POSTPAINT = 0x00000002;
inline constexpr DWORD CDDS_ITEM = 0x00010000;
inline constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
// With CDDS_ITEMPREPAINT: one cell of a report row (NMLVCUSTOMDRAW's
// iSubItem).
inline constexpr DWORD CDDS_SUBITEM = 0x00020000;

inline constexpr LRESULT CDRF_DODEFAULT = 0x00;
inline constexpr LRESULT CDRF_NEWFONT = 0x02;
inline constexpr LRESULT CDRF_SKIPDEFAULT = 0x04;
inline constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x10;
inline constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x20;
// The same bit, answered at an item's stage: a stage for each of its cells.
inline constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x20;

inline constexpr UINT CDIS_SELECTED = 0x0001;
inline constexpr UINT CDIS_FOCUS = 0x0010;
inline constexpr UINT CDIS_HOT = 0x0040;

struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage = 0;
    HDC hdc = nullptr;
    RECT rc{};
    DWORD_PTR dwItemSpec = 0; // the item: a row index, a tree item handle
    UINT uItemState = 0;      // CDIS_*
    LPARAM lItemlParam = 0;
};

namespace detail {

// One paint's stages, sent in order: CDDS_PREPAINT when made, an item's
// stages when the parent asked for them, CDDS_POSTPAINT at the end. Every
// send checks that the control still stands; once it went, nothing more is
// sent and gone() is true, so the painter stops without touching its state.
class custom_draw {
public:
    custom_draw(HWND control, HDC dc, const RECT& area);
    bool gone() const { return gone_; }
    // Sends CDDS_ITEMPREPAINT when the parent asked for item stages and
    // returns its answer (CDRF_DODEFAULT otherwise). item starts with an
    // NMCUSTOMDRAW whose rc, dwItemSpec, uItemState and lItemlParam are set.
    LRESULT item_prepaint(NMCUSTOMDRAW& item);
    // Sends CDDS_ITEMPOSTPAINT when the item's answer asked for it.
    void item_postpaint(NMCUSTOMDRAW& item, LRESULT answer);
    // Sends CDDS_ITEMPREPAINT | CDDS_SUBITEM for one cell of an item whose
    // answer asked for them.
    LRESULT subitem_prepaint(NMCUSTOMDRAW& item);
    // Sends CDDS_POSTPAINT when the first answer asked for it.
    void finish();

private:
    LRESULT send(NMCUSTOMDRAW& nm, DWORD stage);

    HWND control_;
    HDC dc_;
    RECT area_;
    LRESULT first_ = CDRF_DODEFAULT;
    bool gone_ = false;
};

} // namespace detail

} // namespace ui
