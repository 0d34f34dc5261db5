// A single-line edit field that shows a grey, italic hint (the cue text, for
// example "URL") while it is empty. The window layer's edit control draws
// the cue itself, so the field passes every message on, the cue-banner
// message included; the search field of the site search derives from the
// same template. Main thread.
#pragma once

#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/types.h"

template <class T> class CEditWithCueImpl {
public:
    // Sets the cue; with show_while_focused it stays while the field has the
    // focus. True when the field took it.
    bool SetCueBannerText(const std::string& text, bool show_while_focused = false) {
        T* self = static_cast<T*>(this);
        return self->m_hWnd && ui::SendMessage(self->m_hWnd, ui::EM_SETCUEBANNER, show_while_focused ? 1 : 0,
                                               reinterpret_cast<ui::LPARAM>(text.c_str())) != 0;
    }
    // The cue set; empty when none.
    std::string GetCueBannerText() const {
        const T* self = static_cast<const T*>(this);
        char buffer[512] = {};
        if (!self->m_hWnd || !ui::SendMessage(self->m_hWnd, ui::EM_GETCUEBANNER,
                                              reinterpret_cast<ui::WPARAM>(buffer), sizeof buffer))
            return {};
        return buffer;
    }
};

// Attached to an existing edit field of a dialog when it initialises, and
// forgotten with its window.
class CEditWithCue : public CEditWithCueImpl<CEditWithCue> {
public:
    // The field; false for a window that is not there.
    bool Attach(ui::HWND edit);
    ui::HWND Detach();

    ui::HWND m_hWnd = nullptr;
};
