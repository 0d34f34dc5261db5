// A group box of an options page drawn as a header: its caption in the
// hot-light colour at the top left and an etched line from the caption to
// the right edge, in place of the frame; the controls inside the box are
// left as they paint themselves. Main thread.
#pragma once

#include "platform/ui/core/types.h"

namespace options {

class GroupSeparator {
public:
    GroupSeparator() = default;
    ~GroupSeparator();
    GroupSeparator(const GroupSeparator&) = delete;
    GroupSeparator& operator=(const GroupSeparator&) = delete;

    // Takes over the group box's painting until Detach or the box goes;
    // false for a window that is not there or a second Attach.
    bool Attach(ui::HWND group_box);
    void Detach();
    ui::HWND window() const { return m_hWnd; }

private:
    static ui::LRESULT proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR id,
                            ui::DWORD_PTR data);
    void paint();

    ui::HWND m_hWnd = nullptr;
};

} // namespace options
