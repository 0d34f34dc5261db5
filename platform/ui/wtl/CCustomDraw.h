// Custom draw as a mix-in: NM_CUSTOMDRAW (sent to the parent, or reflected
// to the control as OCM_NOTIFY in the alternate map 1) goes to T's stage
// handlers, which answer CDRF_ values. Owner thread.
#pragma once

#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/wtl/message_map.h"

namespace ui {

template <class T> class CCustomDraw {
public:
    BEGIN_MSG_MAP(CCustomDraw)
    NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
    ALT_MSG_MAP(1)
    REFLECTED_NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
    END_MSG_MAP()

    LRESULT OnCustomDraw(int id, NMHDR* header, BOOL& handled) {
        T* self = static_cast<T*>(this);
        auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(header);
        switch (cd->dwDrawStage) {
        case CDDS_PREPAINT:
            return self->OnPrePaint(id, cd);
        case CDDS_POSTPAINT:
            return self->OnPostPaint(id, cd);
        case CDDS_ITEMPREPAINT:
            return self->OnItemPrePaint(id, cd);
        case CDDS_ITEMPOSTPAINT:
            return self->OnItemPostPaint(id, cd);
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            return self->OnSubItemPrePaint(id, cd);
        default:
            handled = FALSE;
            return CDRF_DODEFAULT;
        }
    }

    DWORD OnPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
    DWORD OnPostPaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
    DWORD OnItemPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
    DWORD OnItemPostPaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
    DWORD OnSubItemPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
};

} // namespace ui
