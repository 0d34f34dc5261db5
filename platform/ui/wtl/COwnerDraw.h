// Owner draw as a mix-in: WM_DRAWITEM and WM_MEASUREITEM (sent to the
// parent, or reflected to the control as OCM_ messages in the alternate map
// 1) go to T's DrawItem and MeasureItem. Owner thread.
#pragma once

#include "platform/ui/controls/controls.h"
#include "platform/ui/wtl/message_map.h"

namespace ui {

template <class T> class COwnerDraw {
public:
    BEGIN_MSG_MAP(COwnerDraw)
    MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
    MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
    ALT_MSG_MAP(1)
    MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
    MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasureItem)
    END_MSG_MAP()

    LRESULT OnDrawItem(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
        if (!lparam) {
            handled = FALSE;
            return FALSE;
        }
        static_cast<T*>(this)->DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    }
    LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
        if (!lparam) {
            handled = FALSE;
            return FALSE;
        }
        static_cast<T*>(this)->MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lparam));
        return TRUE;
    }

    // T draws its items; nothing is drawn here.
    void DrawItem(DRAWITEMSTRUCT*) {}
    // Items keep the size the control proposes unless T changes it.
    void MeasureItem(MEASUREITEMSTRUCT*) {}
};

} // namespace ui
