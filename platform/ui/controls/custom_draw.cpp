/*
 * Sends a painting control's NM_CUSTOMDRAW stages to its parent through one function, send, which
 * checks after each notification that the control still exists. The parent's first answer, kept
 * from construction, decides whether item_prepaint and finish send anything.
 */
#include "platform/ui/controls/custom_draw.h"

#include "platform/ui/controls/control_class.h"
#include "platform/ui/core/window.h"

namespace ui::detail {

custom_draw::custom_draw(HWND control, HDC dc, const RECT& area) : control_(control), dc_(dc), area_(area) {
    NMCUSTOMDRAW nm;
    nm.rc = area_;
    first_ = send(nm, CDDS_PREPAINT);
}

LRESULT custom_draw::send(NMCUSTOMDRAW& nm, DWORD stage) {
    if (gone_) return CDRF_SKIPDEFAULT;
    nm.dwDrawStage = stage;
    nm.hdc = dc_;
    const LRESULT answer = notify_parent(control_, NM_CUSTOMDRAW, nm.hdr);
    // The parent's handler may destroy the control; from then on send answers CDRF_SKIPDEFAULT
    // without notifying the parent again.
    if (!IsWindow(control_)) {
        gone_ = true;
        return CDRF_SKIPDEFAULT;
    }
    return answer;
}

LRESULT custom_draw::item_prepaint(NMCUSTOMDRAW& item) {
    if (!(first_ & CDRF_NOTIFYITEMDRAW)) return CDRF_DODEFAULT;
    return send(item, CDDS_ITEMPREPAINT);
}

LRESULT custom_draw::subitem_prepaint(NMCUSTOMDRAW& item) {
    return send(item, CDDS_ITEMPREPAINT | CDDS_SUBITEM);
}

void custom_draw::item_postpaint(NMCUSTOMDRAW& item, LRESULT answer) {
    if (answer & CDRF_NOTIFYPOSTPAINT) send(item, CDDS_ITEMPOSTPAINT);
}

void custom_draw::finish() {
    if (!(first_ & CDRF_NOTIFYPOSTPAINT)) return;
    NMCUSTOMDRAW nm;
    nm.rc = area_;
    send(nm, CDDS_POSTPAINT);
}

} // namespace ui::detail
