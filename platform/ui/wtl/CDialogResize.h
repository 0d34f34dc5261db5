// Resize maps: a dialog lists how each control follows the dialog's size
// (grows with it, moves with its right or bottom edge), keeps its first
// size as the smallest, and shows a size grip in its corner except while
// maximised. T chains its map to CDialogResize<T> and calls
// DlgResize_Init from WM_INITDIALOG. Owner thread.
#pragma once

#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/wtl/message_map.h"

namespace ui {

inline constexpr DWORD DLSZ_SIZE_X = 0x00000001;
inline constexpr DWORD DLSZ_SIZE_Y = 0x00000002;
inline constexpr DWORD DLSZ_MOVE_X = 0x00000004;
inline constexpr DWORD DLSZ_MOVE_Y = 0x00000008;
inline constexpr DWORD DLSZ_REPAINT = 0x00000010;

// The id of the size grip a resize map adds.
inline constexpr int ATL_IDW_SIZE_BOX = 0xE820;

struct _AtlDlgResizeMap {
    int m_nCtlID;
    DWORD m_dwResizeFlags;
};

// How the controls of a dialog follow its client size, from where they
// stood at the first size. Shared by every CDialogResize.
class dialog_resizer {
public:
    // Records the controls' places and the dialog's size; adds the grip.
    void init(HWND dialog, const _AtlDlgResizeMap* map, bool add_gripper, bool use_min_track_size,
              DWORD force_style);
    // Moves the controls for the new client size (WM_SIZE).
    void update(HWND dialog, WPARAM kind, int cx, int cy);
    // Keeps the first size as the smallest (WM_GETMINMAXINFO).
    void limit(MINMAXINFO* mmi) const;

private:
    struct control {
        int id;
        DWORD flags;
        RECT rect; // client coordinates of the dialog at the first size
    };
    std::vector<control> controls_;
    SIZE client_{};
    POINT min_track_{};
    bool use_min_ = false;
    HWND grip_ = nullptr;
    RECT grip_rect_{};
};

template <class T> class CDialogResize {
public:
    BEGIN_MSG_MAP(CDialogResize)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    END_MSG_MAP()

    void DlgResize_Init(bool add_gripper = true, bool use_min_track_size = true,
                        DWORD force_style = WS_CLIPCHILDREN) {
        T* self = static_cast<T*>(this);
        resizer_.init(self->m_hWnd, T::GetDlgResizeMap(), add_gripper, use_min_track_size, force_style);
    }

    LRESULT OnSize(UINT, WPARAM wparam, LPARAM lparam, BOOL& handled) {
        resizer_.update(static_cast<T*>(this)->m_hWnd, wparam, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        handled = FALSE;
        return 0;
    }
    LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
        resizer_.limit(reinterpret_cast<MINMAXINFO*>(lparam));
        handled = FALSE;
        return 0;
    }

private:
    dialog_resizer resizer_;
};

} // namespace ui

#define BEGIN_DLGRESIZE_MAP(thisClass)                                                                       \
    static const ::ui::_AtlDlgResizeMap* GetDlgResizeMap() {                                                 \
        static const ::ui::_AtlDlgResizeMap theMap[] = {
#define DLGRESIZE_CONTROL(id, flags) {id, flags},
#define END_DLGRESIZE_MAP()                                                                                  \
    {-1, 0},                                                                                                 \
    }                                                                                                        \
    ;                                                                                                        \
    return theMap;                                                                                           \
    }
