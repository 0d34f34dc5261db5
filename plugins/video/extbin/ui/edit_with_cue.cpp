/*
 * Attach and Detach set and clear the handle the cue calls need; a refused Attach leaves it
 * unchanged.
 */
#include "plugins/video/extbin/ui/edit_with_cue.h"

#include "platform/ui/core/window.h"

bool CEditWithCue::Attach(ui::HWND edit) {
    if (!edit || !ui::IsWindow(edit)) return false;
    m_hWnd = edit;
    return true;
}

ui::HWND CEditWithCue::Detach() {
    ui::HWND was = m_hWnd;
    m_hWnd = nullptr;
    return was;
}
