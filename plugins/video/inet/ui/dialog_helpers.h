// What the cookie dialogs share: the sizable frame of the editor and the
// paste dialog, and the pop-up message they report failures with. Main
// thread.
#pragma once

#include <span>
#include <string>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "platform/ui/wtl/CDialogResize.h"

namespace inet {

class WindowSizeStore;

// A sizable dialog's template: a captioned pop-up with a system menu, laid
// out from the right for a right-to-left language.
ui::DialogTemplate SizableDialogTemplate(int id, short cx, short cy, const std::string& caption,
                                         std::span<const ui::DialogItem> items);

// The frame of a sizable dialog: its controls follow the resize map (a grip
// in the corner, the first size the smallest), it opens at the stored size
// centred on its owner, and its size is kept as it closes.
class SizableDialogFrame {
public:
    SizableDialogFrame(const ui::_AtlDlgResizeMap* map, WindowSizeStore* sizes)
        : m_map(map), m_sizes(sizes) {}
    // From WM_INITDIALOG.
    void Init(ui::HWND dialog);
    // WM_SIZE, WM_GETMINMAXINFO and WM_DESTROY; the others are left alone.
    // The dialog answers FALSE to all of them.
    void Handle(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);

private:
    const ui::_AtlDlgResizeMap* m_map;
    WindowSizeStore* m_sizes;
    ui::dialog_resizer m_resizer;
};

// The message pop-up owned by the dialog, titled with the plug-in's display
// name.
void ShowDialogMessage(ui::HWND dialog, const std::string& text);

} // namespace inet
