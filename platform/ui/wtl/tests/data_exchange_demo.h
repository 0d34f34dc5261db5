// The data-exchange demonstration's dialog: a resizable dialog built in
// memory holding a folder tree ("Music" with "Jazz" and "Folk") and a
// playlist; a tree item dragged onto the list adds a row from the private
// format, and "Copy" puts the selected row on the clipboard as text.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/CDialogResize.h"

namespace ui::data_exchange_demo {

// Carries a dragged tree item to the list as raw bytes in a registered clipboard format. The
// tree's drag notification packs the item's text into a data object and runs the drag with
// button_source, which decides when it ends; playlist_target, registered on the list, reads the
// same format back and appends a row. The target is registered while the dialog initialises and
// revoked when it is destroyed, and the outcome of the last drag stays in two public fields.
enum : int { kDemo = 500, kFolders = 501, kPlaylist = 502, kCopy = 503, kCaption = 504 };

// Registering the same name again returns the same id, so source and target can each call this and
// agree without sharing a variable. Registered ids fit in 16 bits, so callers may narrow the
// result to CLIPFORMAT.
inline UINT item_format() {
    return RegisterClipboardFormat("tamberlyne demo item");
}

// Copies the characters without a terminator: "Jazz" becomes four bytes. The receiver must take
// the length from the data, as Drop does.
inline std::vector<BYTE> bytes_of(const std::string& s) {
    return std::vector<BYTE>(s.begin(), s.end());
}

// Drops when the button is released, stops at Escape.
class button_source : public ref_counted<button_source, IDropSource> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!(iid == IID_IUnknown || iid == IID_IDropSource)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IDropSource*>(this);
        return S_OK;
    }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
        // Escape is tested first, so it cancels even if the button is released at the same moment.
        if (escape) return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Takes items of the private format and adds them as rows.
class playlist_target : public ref_counted<playlist_target, IDropTarget> {
public:
    explicit playlist_target(HWND list) : list_(list) {}
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!(iid == IID_IUnknown || iid == IID_IDropTarget)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IDropTarget*>(this);
        return S_OK;
    }
    HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        FORMATETC f;
        f.cfFormat = static_cast<CLIPFORMAT>(item_format());
        // Remembered because DragOver is given no data object to ask again.
        accept_ = data->QueryGetData(&f) == S_OK;
        *effect = accept_ ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
        return S_OK;
    }
    // The effect comes in as what the source allows and goes out as what a drop would do. Copy and
    // move allowed (1 | 2) gives 1, copy; move alone gives 0, which is DROPEFFECT_NONE.
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = accept_ ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT DragLeave() override { return S_OK; }
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        std::vector<BYTE> bytes;
        if (!read_data(data, static_cast<CLIPFORMAT>(item_format()), bytes)) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        std::string text(bytes.begin(), bytes.end());
        LVITEM item;
        item.mask = LVIF_TEXT;
        // The current count is the index just past the last row, so the new row is appended; an
        // empty list gives 0.
        item.iItem = static_cast<int>(SendMessage(list_, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = text.data();
        SendMessage(list_, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }

private:
    HWND list_;
    bool accept_ = false;
};

// The label stands just before the tree so that it names it for accessibility clients. When the
// dialog widens, the list takes the extra width and the tree grows downwards only.
class demo_dialog : public CIndirectDialogImpl<demo_dialog>, public CDialogResize<demo_dialog> {
public:
    enum { IDD = kDemo };
    BEGIN_DIALOG(0, 0, 260, 140)
    DIALOG_CAPTION("Data exchange")
    DIALOG_STYLE(WS_POPUP | WS_CAPTION | WS_THICKFRAME | DS_SETFONT)
    DIALOG_FONT(8, "MS Shell Dlg")
    END_DIALOG()
    BEGIN_CONTROLS_MAP()
    CONTROL_LTEXT("&Folders", kCaption, 7, 5, 100, 8, 0, 0)
    CONTROL_CONTROL("", kFolders, WC_TREEVIEW,
                    WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 7, 15, 110, 100, 0)
    CONTROL_CONTROL("", kPlaylist, WC_LISTVIEW, WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 123, 15, 130,
                    100, 0)
    CONTROL_PUSHBUTTON("&Copy", kCopy, 203, 120, 50, 14, 0, 0)
    END_CONTROLS_MAP()
    BEGIN_DLGRESIZE_MAP(demo_dialog)
    DLGRESIZE_CONTROL(kFolders, DLSZ_SIZE_Y)
    DLGRESIZE_CONTROL(kPlaylist, DLSZ_SIZE_X | DLSZ_SIZE_Y)
    DLGRESIZE_CONTROL(kCopy, DLSZ_MOVE_X | DLSZ_MOVE_Y)
    END_DLGRESIZE_MAP()
    BEGIN_MSG_MAP(demo_dialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    NOTIFY_HANDLER(kFolders, TVN_BEGINDRAG, OnBeginDrag)
    COMMAND_ID_HANDLER(kCopy, OnCopy)
    CHAIN_MSG_MAP(CDialogResize<demo_dialog>)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
        // Runs before anything else so that the resize map starts from the template's layout.
        DlgResize_Init();
        HWND tree = GetDlgItem(kFolders);
        // The handle is kept because the two children need it as their parent, and the node can be
        // expanded only once it has them.
        HTREEITEM music = add(tree, TVI_ROOT, "Music");
        add(tree, music, "Jazz");
        add(tree, music, "Folk");
        ::ui::SendMessage(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(music));
        HWND list = GetDlgItem(kPlaylist);
        // A report view shows its rows under columns, so one must exist before a drop can show
        // anything.
        LVCOLUMN col;
        col.mask = LVCF_TEXT | LVCF_WIDTH;
        col.pszText = const_cast<char*>("Playlist");
        col.cx = 150;
        ::ui::SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&col));
        com_ptr<playlist_target> target = com_ptr<playlist_target>::attach(new playlist_target(list));
        // Registration holds its own reference, so the target outlives this function's pointer
        // until RevokeDragDrop releases it.
        RegisterDragDrop(list, target.get());
        return TRUE;
    }
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
        // The dialog gets WM_DESTROY before its children are destroyed, so the list's handle is
        // still valid here.
        RevokeDragDrop(GetDlgItem(kPlaylist));
        // Lets the message go on to the resize map and the default handling.
        handled = FALSE;
        return 0;
    }
    LRESULT OnBeginDrag(int, NMHDR* header, BOOL&) {
        const auto* n = reinterpret_cast<const NMTREEVIEW*>(header);
        char text[128] = {};
        TVITEM item;
        item.mask = TVIF_TEXT;
        item.hItem = n->itemNew.hItem;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ::ui::SendMessage(header->hwndFrom, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
        com_ptr<memory_data_object> data = com_ptr<memory_data_object>::attach(memory_data_object::create());
        // The conversion to a string stops at the first null, so the item's characters are sent
        // and not all 128 bytes of the buffer.
        data->set(static_cast<CLIPFORMAT>(item_format()), bytes_of(text));
        data->set_text(text);
        com_ptr<button_source> source = com_ptr<button_source>::attach(new button_source());
        // Blocks until the drop or the cancel, so the local data and source objects last for the
        // whole drag.
        drag_result = DoDragDrop(data.get(), source.get(), DROPEFFECT_COPY, &drag_effect);
        return 0;
    }
    LRESULT OnCopy(WORD, WORD, HWND, BOOL&) {
        HWND list = GetDlgItem(kPlaylist);
        const int row = static_cast<int>(
            ::ui::SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        // LVM_GETNEXTITEM gives -1 when no row is selected; the clipboard then keeps what it had.
        if (row < 0) return 0;
        char text[128] = {};
        LVITEM item;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ::ui::SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        com_ptr<memory_data_object> data = com_ptr<memory_data_object>::attach(memory_data_object::create());
        data->set_text(text);
        // The clipboard takes its own reference to the data object, so the local pointer may go.
        OleSetClipboard(data.get());
        return 0;
    }

    // E_UNEXPECTED until a drag has finished, which tells "never dragged" from a drop or a cancel.
    HRESULT drag_result = E_UNEXPECTED;
    DWORD drag_effect = DROPEFFECT_NONE;

private:
    // Returns the new item's handle, which can serve as the parent of further items. The cast is
    // needed because the structure's text field is not const, though inserting only reads it.
    static HTREEITEM add(HWND tree, HTREEITEM parent, const char* text) {
        TVINSERTSTRUCT in;
        in.hParent = parent;
        in.item.mask = TVIF_TEXT;
        in.item.pszText = const_cast<char*>(text);
        return reinterpret_cast<HTREEITEM>(
            ::ui::SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&in)));
    }
};

} // namespace ui::data_exchange_demo
