/*
 * Edits one criterion as rows of a tree control and carries rows about as JSON text. Copying
 * writes the text of ItemJsonText to the clipboard; pasting and duplicating parse such text and
 * have CreateProp build new rows from it, so a move is a duplicate followed by a posted delete of
 * the source. Cut, copy, paste, remove and the moves arrive at OnCommand as WM_COMMAND, from the
 * accelerator table or the context menu, and act on the caret row. A drag starts in BeginDrag,
 * follows the mouse through the drop highlight and finishes in EndDrag, whose notification to the
 * parent is reflected back and ends in Drop.
 */
#include "plugins/video/ui/criteria/props_tree.h"

#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>

#include "platform/ui/controls/image_list.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/exchange/global_memory.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/ui_update.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/ui/criteria/props.h"

namespace cr::repo {

namespace {

// Closes the clipboard however the block is left.
struct clipboard_session {
    bool open = false;
    // A failed open does not throw here, so users have to test open themselves; the destructor
    // closes only what was really opened.
    explicit clipboard_session(ui::HWND owner) : open(ui::OpenClipboard(owner) != ui::FALSE) {}
    ~clipboard_session() {
        if (open) ui::CloseClipboard();
    }
};

ui::HACCEL make_accelerators() {
    using ui::ACCEL;
    constexpr ui::BYTE V = ui::FVIRTKEY, C = ui::FCONTROL, S = ui::FSHIFT, A = ui::FALT;
    // OnCommand handles the clipboard, remove and move ids. The others in this table make it
    // return false and so go on to the base class. Alt+1 to Alt+5 need five consecutive ids from
    // kCmdCondition0.
    const ACCEL entries[] = {
        {V | C, 'X', kCmdCut},
        {V | C, 'C', kCmdCopy},
        {V | C, 'V', kCmdPaste},
        {V, static_cast<ui::WORD>(ui::VK_DELETE), kCmdRemove},
        {V | C | S, static_cast<ui::WORD>(ui::VK_UP), kCmdMoveUp},
        {V | C | S, static_cast<ui::WORD>(ui::VK_DOWN), kCmdMoveDown},
        {V | C | S, static_cast<ui::WORD>(ui::VK_HOME), kCmdMoveTop},
        {V | C | S, static_cast<ui::WORD>(ui::VK_END), kCmdMoveBottom},
        {V | C, 'N', kCmdNegated},
        {V | C, 'S', kCmdStrict},
        {V | C, 'T', kCmdThreshold},
        {V | C, 'A', kCmdMatchCompare},
        {V | C, 'M', kCmdMatch},
        {V | C, 'O', kCmdCompare},
        {V | A, '1', kCmdCondition0 + 0},
        {V | A, '2', kCmdCondition0 + 1},
        {V | A, '3', kCmdCondition0 + 2},
        {V | A, '4', kCmdCondition0 + 3},
        {V | A, '5', kCmdCondition0 + 4},
    };
    // The system copies the entries into its own table, so the local array may go out of scope.
    // The caller owns the handle and has to destroy it.
    return ui::CreateAcceleratorTable(entries, static_cast<int>(std::size(entries)));
}

// Set on the main thread once the first tree's shortcuts are known.
bool g_shortcuts_registered = false;

void warn(const std::string& text) {
    util::log::Logger(util::log::Severity::warning) << text;
}

} // namespace

// Registering the same name again gives the same id, so nothing is cached here. Zero means the
// registration failed, which is why callers test the result before using it.
ui::UINT CriteriaClipboardFormat() {
    return ui::RegisterClipboardFormat(kCriteriaClipboardFormat);
}

PropsTree::PropsTree(std::string repository, std::string edited_name, Templates repository_templates)
    : m_repository(std::move(repository)), m_edited_name(std::move(edited_name)),
      m_repository_templates(std::move(repository_templates)), m_accel(make_accelerators()) {
    // Each tree builds its table from the same fixed entries, so loading the shortcut texts from
    // the first one is enough for the later ones.
    if (!g_shortcuts_registered) {
        TheUiUpdate().LoadShortcutTexts(m_accel);
        g_shortcuts_registered = true;
    }
}

// Whatever SetFont stored is deleted here, so a font got from GetFont must not be used after the
// tree is gone, nor deleted by the one who asked for it.
PropsTree::~PropsTree() {
    for (auto& font : m_fonts)
        if (font) ui::DeleteObject(font);
    if (m_accel) ui::DestroyAcceleratorTable(m_accel);
}

void PropsTree::Init() {
    TreeCtrl::Init();
    TheUiUpdate().AttachWindow(m_hWnd);
}

std::vector<std::string> PropsTree::RepositoryNames() {
    // A name source that has been set replaces the manager completely; the two lists are never
    // merged.
    if (m_names) return m_names();
    std::vector<std::string> names;
    auto mgr = TheMgr();
    const uint64_t count = mgr->Count(m_repository);
    for (uint64_t i = 0; i < count; ++i)
        names.push_back(mgr->NameAt(m_repository, static_cast<size_t>(i)));
    return names;
}

// An empty slot falls back to the window's font just as a bad index does, so rows can be drawn
// before the three fonts are stored.
ui::HFONT PropsTree::GetFont(int index) const {
    if (index >= 0 && index < 3 && m_fonts[index]) return m_fonts[index];
    return reinterpret_cast<ui::HFONT>(SendMessage(ui::WM_GETFONT));
}

// Takes over the handle. The slot's former font is deleted before the new one is stored, so the
// same handle must not be stored twice, and nothing may still be drawing with the old one. With an
// index outside 0 to 2 the font is not taken over and stays the caller's.
void PropsTree::SetFont(int index, ui::HFONT font) {
    if (index < 0 || index >= 3) return;
    if (m_fonts[index]) ui::DeleteObject(m_fonts[index]);
    m_fonts[index] = font;
}

// The one way this class walks the tree: how is a TVGN_ code and null comes back when there is no
// such row. For TVGN_ROOT, TVGN_CARET and TVGN_DROPHILITE the starting row plays no part, so
// callers pass null.
ui::HTREEITEM PropsTree::Next(ui::UINT how, ui::HTREEITEM from) const {
    return reinterpret_cast<ui::HTREEITEM>(
        SendMessage(ui::TVM_GETNEXTITEM, how, reinterpret_cast<ui::LPARAM>(from)));
}

util::json::Object PropsTree::ItemJson(ui::HTREEITEM row) {
    BaseProp* prop = PropOf(*this, row);
    if (!prop) throw std::logic_error("could not retrieve criteria data");
    return prop->Json();
}

// No row gives text that still parses, while a row without an editor throws. CopyItem and
// DuplicateItem therefore call this inside their try blocks.
std::string PropsTree::ItemJsonText(ui::HTREEITEM row) {
    if (!row) return "{}";
    BaseProp* prop = PropOf(*this, row);
    if (!prop) throw std::logic_error("could not retrieve criteria data");
    return prop->GetUtf8("type", "");
}

util::json::Object PropsTree::CurrentJson() {
    const ui::HTREEITEM root = Next(ui::TVGN_ROOT, nullptr);
    if (!root) return {};
    return ItemJson(root);
}

// A null row, a row without an item and an item without settings all count as not composite, so
// callers can ask without checking first.
bool PropsTree::IsComposite(ui::HTREEITEM row) {
    if (!row) return false;
    cfgtree::prop::Base* item = ItemOf(row);
    IAvSettings* settings = item ? item->GetSettings() : nullptr;
    return settings && settings->GetInt("is_composite", 0) != 0;
}

// Null and TVI_ROOT both mean the top level, and there the answer depends on the tree being empty.
// Any real row as parent is accepted, whether or not it is composite.
bool PropsTree::MayInsert(ui::HTREEITEM parent) const {
    // The dialog keeps one criterion: a second top-level row would be lost.
    return (parent && parent != ui::TVI_ROOT) || !Next(ui::TVGN_ROOT, nullptr);
}

bool PropsTree::CopyItem(ui::HTREEITEM row) {
    if (!row) return false;
    try {
        // The text is fetched before the clipboard is touched: if the row cannot supply it, the
        // exception leaves the user's present clipboard content as it was.
        const std::string text = ItemJsonText(row);
        clipboard_session clipboard(m_hWnd);
        if (!clipboard.open) throw std::runtime_error("could not open the clipboard");
        // Emptying also makes this window the clipboard's owner, which has to happen before data
        // is set.
        if (!ui::EmptyClipboard()) throw std::runtime_error("could not empty the clipboard");
        if (!ui::set_clipboard_text(text)) throw std::runtime_error("could not set the clipboard text");
        // Without a format id the copy still succeeds with plain text only, but PasteFromClipboard
        // will then not accept it.
        if (const ui::UINT format = CriteriaClipboardFormat()) {
            // The text's own UTF-8 bytes: a desktop reader of this target
            // gets what it gets from the text target.
            ui::HGLOBAL block = ui::global_from_bytes(
                std::span<const ui::BYTE>(reinterpret_cast<const ui::BYTE*>(text.data()), text.size()));
            // Once this succeeds the block belongs to the system and must not be freed. On failure
            // it is still ours, hence the GlobalFree. The plain text is already on the clipboard
            // by then, yet the false result keeps a cut from deleting the row.
            if (!ui::SetClipboardData(format, block)) {
                ui::GlobalFree(block);
                throw std::runtime_error("could not set the clipboard data");
            }
        }
        return true;
    } catch (const std::exception& error) {
        warn(std::string("could not copy criteria: ") + error.what());
        return false;
    }
}

// Goes through text and back rather than cloning the editor, so the new row shares nothing with
// the source, and the source is left alone whatever happens.
bool PropsTree::DuplicateItem(ui::HTREEITEM row, ui::HTREEITEM parent, ui::HTREEITEM after) {
    try {
        const util::json::Value json = util::json::read(ItemJsonText(row));
        const ui::HTREEITEM made = CreateProp(json.get_obj(), *this, parent, after);
        if (!made) return false;
        SendMessage(ui::TVM_SELECTITEM, ui::TVGN_CARET, reinterpret_cast<ui::LPARAM>(made));
        // Posted, so that within MoveItem it runs after redrawing is switched on again and, being
        // queued first, before the delete of the source row.
        PostMessage(ui::TVM_ENSUREVISIBLE, 0, reinterpret_cast<ui::LPARAM>(made));
        return true;
    } catch (const std::exception& error) {
        warn(std::string("could not copy criteria: ") + error.what());
        return false;
    }
}

// The source goes only when the duplicate exists, so a failed move loses nothing. DuplicateItem
// turns its exceptions into false, which lets the second WM_SETREDRAW run and the tree paint
// again. The delete takes the child rows along, so parent must never be the row itself or lie
// beneath it: the fresh copy would vanish with the source. EndDrag rules that out for drags.
void PropsTree::MoveItem(ui::HTREEITEM row, ui::HTREEITEM parent, ui::HTREEITEM after) {
    SendMessage(ui::WM_SETREDRAW, ui::FALSE, 0);
    if (DuplicateItem(row, parent, after))
        PostMessage(ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(row));
    SendMessage(ui::WM_SETREDRAW, ui::TRUE, 0);
}

void PropsTree::PasteFromClipboard() {
    const ui::UINT format = CriteriaClipboardFormat();
    // The private format serves as the mark that the clipboard holds criteria. The content itself
    // is then read from the text target, so ordinary text copied elsewhere is ignored without a
    // warning.
    if (!format || !ui::IsClipboardFormatAvailable(format)) return;
    const ui::HTREEITEM selected = Next(ui::TVGN_CARET, nullptr);
    ui::HTREEITEM parent = ui::TVI_ROOT;
    ui::HTREEITEM after = ui::TVI_LAST;
    // A composite row takes the criterion as its last child; another row gets it as the next
    // sibling. With rows A and B in a chain and A selected, the order becomes A, new, B. Without a
    // selection it goes to the top level, which MayInsert allows only in an empty tree.
    if (selected && IsComposite(selected)) {
        parent = selected;
    } else if (selected) {
        const ui::HTREEITEM up = Next(ui::TVGN_PARENT, selected);
        parent = up ? up : ui::TVI_ROOT;
        after = selected;
    }
    if (!MayInsert(parent)) return;
    try {
        std::optional<std::string> text;
        {
            clipboard_session clipboard(m_hWnd);
            if (!clipboard.open) throw std::runtime_error("could not open the clipboard");
            // The inner block closes the clipboard before parsing and row building start, so other
            // programs are not kept waiting for it.
            text = ui::get_clipboard_text();
        }
        if (!text) return;
        const util::json::Value json = util::json::read(*text);
        const ui::HTREEITEM made = CreateProp(json.get_obj(), *this, parent, after);
        if (made) SendMessage(ui::TVM_SELECTITEM, ui::TVGN_CARET, reinterpret_cast<ui::LPARAM>(made));
    } catch (const std::exception& error) {
        warn(std::string("could not paste criteria: ") + error.what());
    }
}

ui::LRESULT PropsTree::OnContextMenu(ui::LPARAM lparam) {
    // Each half is a signed 16-bit number: on a screen left of the primary one, 0xFFF6 has to
    // become -10 and not 65526.
    ui::POINT point{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
    const ui::HTREEITEM target = ContextMenuTarget(m_hWnd, point);
    cfgtree::prop::Base* raw = ItemOf(target);
    // The menu runs its own message loop, in which a queued delete may remove the row. The shared
    // pointer keeps the item alive until OnMenuCommand has been called.
    const std::shared_ptr<cfgtree::prop::Base> item = raw ? raw->shared_from_this() : nullptr;
    const ui::HTREEITEM parent = target ? Next(ui::TVGN_PARENT, target) : nullptr;

    ui::HMENU menu = ui::CreatePopupMenu();
    // A lone top-level row that is not composite can take neither a child nor a sibling, so it
    // gets no "Add" menu and a greyed "Paste". With no row under the menu, adding is offered only
    // while the tree is empty.
    const bool with_add = target ? (IsComposite(target) || parent) : MayInsert(ui::TVI_ROOT);
    if (with_add) {
        AppendAddMenu(menu);
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    }
    const auto tr = [](ui::UINT id, const char* english) { return util::Tr(static_cast<int>(id), english); };
    if (target) {
        ui::AppendMenu(menu, ui::MF_STRING, kCmdCut, tr(kCmdCut, "Cut").c_str());
        ui::AppendMenu(menu, ui::MF_STRING, kCmdCopy, tr(kCmdCopy, "Copy").c_str());
    }
    const ui::UINT format = CriteriaClipboardFormat();
    const bool can_paste = with_add && format && ui::IsClipboardFormatAvailable(format);
    ui::AppendMenu(menu, ui::MF_STRING | (can_paste ? 0 : ui::MF_GRAYED | ui::MF_DISABLED), kCmdPaste,
                   tr(kCmdPaste, "Paste").c_str());
    if (target) {
        // An only child is both first and last, so all four moves are greyed for it.
        const bool first = !Next(ui::TVGN_PREVIOUS, target);
        const bool last = !Next(ui::TVGN_NEXT, target);
        const ui::UINT up = first ? ui::MF_GRAYED | ui::MF_DISABLED : 0;
        const ui::UINT down = last ? ui::MF_GRAYED | ui::MF_DISABLED : 0;
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING, kCmdRemove, tr(kCmdRemove, "Remove").c_str());
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING | up, kCmdMoveTop, tr(kCmdMoveTop, "Move Top").c_str());
        ui::AppendMenu(menu, ui::MF_STRING | up, kCmdMoveUp, tr(kCmdMoveUp, "Move Up").c_str());
        ui::AppendMenu(menu, ui::MF_STRING | down, kCmdMoveDown, tr(kCmdMoveDown, "Move Down").c_str());
        ui::AppendMenu(menu, ui::MF_STRING | down, kCmdMoveBottom, tr(kCmdMoveBottom, "Move Bottom").c_str());
        if (item) item->AppendMenuItems(menu);
    }
    // TPM_RETURNCMD hands the chosen id back instead of sending WM_COMMAND, so the code below can
    // route it. Zero means the menu was dismissed.
    const auto command = static_cast<ui::UINT>(ui::TrackPopupMenuEx(
        menu, ui::TPM_RETURNCMD, util::ClampToWorkArea(point.x, point.y), point.y, m_hWnd, nullptr));
    ui::DestroyMenu(menu);
    if (!command) return 0;
    // The row's own item is asked first. Ids it does not claim split by range: 11301 to 11500 are
    // templates and are inserted at the row the menu was opened on, as last child of a composite
    // or else right after it. The rest are posted with a zero lparam, the mark by which the
    // WM_COMMAND case knows a menu command, and then act on the caret row.
    if (item && item->OnMenuCommand(command)) {
        if (ui::HWND owner = GetParent()) ui::PostMessage(owner, cfgtree::UWM_CFGTREE_CHANGED, 0, 0);
    } else if (command < kFirstTemplateId || command > kLastTemplateId) {
        PostMessage(ui::WM_COMMAND, command, 0);
    } else if (target && IsComposite(target)) {
        InsertFromTemplate(command, target, ui::TVI_LAST);
    } else if (target) {
        InsertFromTemplate(command, parent ? parent : ui::TVI_ROOT, target);
    } else {
        InsertFromTemplate(command, ui::TVI_ROOT, ui::TVI_LAST);
    }
    return 0;
}

// True means the id belongs to this tree, even when there was nothing to do, for example a move
// without a selection. False passes it on to the base class.
bool PropsTree::OnCommand(ui::UINT id) {
    const ui::HTREEITEM selected = Next(ui::TVGN_CARET, nullptr);
    switch (id) {
    case kCmdCopy:
        CopyItem(selected);
        return true;
    case kCmdCut:
        // The row is deleted only after a successful copy. With no selection CopyItem returns
        // false, so nothing is posted.
        if (CopyItem(selected)) PostMessage(ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(selected));
        return true;
    case kCmdPaste:
        PasteFromClipboard();
        return true;
    case kCmdRemove:
        if (selected) PostMessage(ui::TVM_DELETEITEM, 0, reinterpret_cast<ui::LPARAM>(selected));
        return true;
    default:
        break;
    }
    // Relies on the four move ids being consecutive, 11274 to 11277.
    if (id < kCmdMoveUp || id > kCmdMoveBottom) return false;
    if (!selected) return true;
    const ui::HTREEITEM up = Next(ui::TVGN_PARENT, selected);
    const ui::HTREEITEM parent = up ? up : ui::TVI_ROOT;
    const ui::HTREEITEM previous = Next(ui::TVGN_PREVIOUS, selected);
    const ui::HTREEITEM next = Next(ui::TVGN_NEXT, selected);
    switch (id) {
    case kCmdMoveUp:
        if (previous) {
            // Rows are inserted after a sibling, so moving up means going behind the one before
            // the previous. In A, B, C, moving C up finds previous B and before A, and gives A, C,
            // B. Moving B up finds nothing before A and uses TVI_FIRST.
            const ui::HTREEITEM before = Next(ui::TVGN_PREVIOUS, previous);
            MoveItem(selected, parent, before ? before : ui::TVI_FIRST);
        }
        break;
    case kCmdMoveDown:
        // Moving down needs only one step: in A, B, C, moving A goes behind B. The last row has no
        // next and stays, which also avoids rebuilding it for nothing.
        if (next) MoveItem(selected, parent, next);
        break;
    case kCmdMoveTop:
        if (previous) MoveItem(selected, parent, ui::TVI_FIRST);
        break;
    case kCmdMoveBottom:
        if (next) MoveItem(selected, parent, ui::TVI_LAST);
        break;
    default:
        break;
    }
    return true;
}

void PropsTree::Drop(ui::HTREEITEM dragged, ui::HTREEITEM target, ui::POINT at) {
    ui::RECT row{};
    // TVM_GETITEMRECT expects the row's handle in the very bytes of the RECT that it then fills
    // with the result, so the handle is copied over the start of the structure.
    std::memcpy(static_cast<void*>(&row), &target, sizeof target);
    if (!SendMessage(ui::TVM_GETITEMRECT, ui::FALSE, reinterpret_cast<ui::LPARAM>(&row))) return;
    const ui::HTREEITEM up = Next(ui::TVGN_PARENT, target);
    const ui::HTREEITEM target_parent = up ? up : ui::TVI_ROOT;
    ui::HTREEITEM parent = target_parent;
    ui::HTREEITEM after = target;
    // Compares the distances to the row's two edges. For a row from 20 to 40, y = 25 gives 5 < 15,
    // the upper half, and the drop goes before the target. At y = 30 it is 10 < 10, so the exact
    // middle counts as the lower half: first child of a composite, otherwise behind the target.
    if (at.y - row.top < row.bottom - at.y) {
        const ui::HTREEITEM previous = Next(ui::TVGN_PREVIOUS, target);
        after = previous ? previous : ui::TVI_FIRST;
    } else if (IsComposite(target)) {
        parent = target;
        after = ui::TVI_FIRST;
    }
    // Moving within the top level would add a second criterion beside the
    // one the tree holds.
    if (parent == ui::TVI_ROOT) return;
    MoveItem(dragged, parent, after);
}

// The drag image is the item as it draws itself, over a band twice as wide
// as its text, held by the point where the press was.
void PropsTree::BeginDrag(ui::HTREEITEM item, ui::POINT at) {
    m_drag = item;
    ui::RECT band{};
    std::memcpy(static_cast<void*>(&band), &item, sizeof item);
    // TRUE asks for the text's rectangle alone. When the row is not visible or the rectangle is
    // empty, the drag goes on without a picture.
    if (SendMessage(ui::TVM_GETITEMRECT, ui::TRUE, reinterpret_cast<ui::LPARAM>(&band)) &&
        band.right > band.left && band.bottom > band.top) {
        // A text from 40 to 100 gives a band from 40 to 160, so cx is 120.
        band.right += band.right - band.left;
        const int cx = band.right - band.left;
        const int cy = band.bottom - band.top;
        ui::HDC screen = ui::GetDC(m_hWnd);
        ui::HDC dc = ui::CreateCompatibleDC(screen);
        // Made from the window's DC because a fresh memory DC holds a monochrome bitmap, and one
        // compatible with that would lose the colours.
        ui::HBITMAP picture = ui::CreateCompatibleBitmap(screen, cx, cy);
        ui::ReleaseDC(m_hWnd, screen);
        ui::HGDIOBJ before = ui::SelectObject(dc, picture);
        // -1 is the system's colour.
        const ui::LRESULT own_background = SendMessage(ui::TVM_GETBKCOLOR, 0, 0);
        const ui::COLORREF background = own_background == -1 ? ui::GetSysColor(ui::COLOR_WINDOW)
                                                             : static_cast<ui::COLORREF>(own_background);
        const ui::LRESULT own_text = SendMessage(ui::TVM_GETTEXTCOLOR, 0, 0);
        const ui::COLORREF text =
            own_text == -1 ? ui::GetSysColor(ui::COLOR_WINDOWTEXT) : static_cast<ui::COLORREF>(own_text);
        const ui::RECT whole{0, 0, cx, cy};
        ui::SetDCBrushColor(dc, background);
        ui::FillRect(dc, &whole, static_cast<ui::HBRUSH>(ui::GetStockObject(ui::DC_BRUSH)));
        // The item draws at its place in the tree: the bitmap's origin is
        // moved there.
        ui::SetViewportOrgEx(dc, -band.left, -band.top, nullptr);
        ui::NMTVCUSTOMDRAW cd;
        cd.nmcd.hdr.hwndFrom = m_hWnd;
        cd.nmcd.hdr.idFrom = static_cast<ui::UINT_PTR>(GetDlgCtrlID());
        cd.nmcd.hdr.code = ui::NM_CUSTOMDRAW;
        cd.nmcd.dwDrawStage = ui::CDDS_ITEMPREPAINT;
        cd.nmcd.hdc = dc;
        cd.nmcd.rc = band;
        cd.nmcd.dwItemSpec = reinterpret_cast<ui::DWORD_PTR>(item);
        cd.clrText = text;
        cd.clrTextBk = background;
        // The same notification the control sends when it paints a row, here with the bitmap's DC,
        // so the row is painted by the code that paints it in the tree. It is sent, not posted,
        // because cd and dc live only in this function.
        if (ui::HWND owner = GetParent())
            ui::SendMessage(owner, ui::WM_NOTIFY, cd.nmcd.hdr.idFrom, reinterpret_cast<ui::LPARAM>(&cd));
        ui::SetViewportOrgEx(dc, 0, 0, nullptr);
        // The bitmap has to be out of the DC before ImageList_Add can read it.
        ui::SelectObject(dc, before);
        ui::DeleteDC(dc);
        ui::HIMAGELIST images = ui::ImageList_Create(cx, cy, ui::ILC_COLOR32, 1, 0);
        ui::ImageList_Add(images, picture, nullptr);
        ui::DeleteObject(picture);
        // The hot spot is the press relative to the band: a press at x = 50 on a band starting at
        // 40 holds the picture 10 pixels in.
        if (ui::ImageList_BeginDrag(images, 0, at.x - band.left, at.y - band.top))
            ui::ImageList_DragEnter(m_hWnd, at.x, at.y);
        // ImageList_BeginDrag works with its own temporary list, so this one can go at once.
        ui::ImageList_Destroy(images);
    }
    // Capture brings the mouse moves and the button release here even outside the window. Its loss
    // is what ends the drag, so it is set whether or not there is a picture.
    ui::SetCapture(m_hWnd);
}

// Runs from WM_CAPTURECHANGED, so it sees the end of the drag however capture was given up. m_drag
// is cleared first, so that later mouse moves no longer count as dragging.
void PropsTree::EndDrag() {
    const ui::HTREEITEM dragged = m_drag;
    m_drag = nullptr;
    ui::ImageList_EndDrag();
    // The target is the row highlighted last, so it must be read before the next line clears the
    // highlight.
    const ui::HTREEITEM target = Next(ui::TVGN_DROPHILITE, nullptr);
    SendMessage(ui::TVM_SELECTITEM, ui::TVGN_DROPHILITE, 0);
    // The top-level row is no target, as nothing may stand beside it. A criterion gets into the
    // outermost chain by a drop on one of its members.
    if (!dragged || !target || target == Next(ui::TVGN_ROOT, nullptr)) return;
    // Walks from the target up to the top. Meeting the dragged row means the drop is on itself or
    // inside its own subtree, which the delete in MoveItem would destroy together with the copy.
    for (ui::HTREEITEM p = target; p; p = Next(ui::TVGN_PARENT, p))
        if (p == dragged) return;
    ui::POINT at{};
    // WM_CAPTURECHANGED carries no mouse position, so it is asked for here. Drop needs it in
    // client coordinates to compare it with the row's rectangle.
    ui::GetCursorPos(&at);
    ui::ScreenToClient(m_hWnd, &at);
    ui::NMTREEVIEW nm;
    nm.hdr.hwndFrom = m_hWnd;
    nm.hdr.idFrom = static_cast<ui::UINT_PTR>(GetDlgCtrlID());
    nm.hdr.code = TVN_CRITERIA_DROP;
    nm.itemOld.hItem = dragged;
    nm.itemNew.hItem = target;
    nm.ptDrag = at;
    if (ui::HWND owner = GetParent())
        ui::SendMessage(owner, ui::WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<ui::LPARAM>(&nm));
}

ui::BOOL PropsTree::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                         ui::LRESULT& result, ui::DWORD map_id) {
    switch (msg) {
    case ui::WM_MEASUREITEM:
    case ui::WM_DRAWITEM:
        // The context menu names this window as its owner, so requests to measure and draw menu
        // symbols arrive here.
        if (MenuSymbol(msg, lparam, result)) return ui::TRUE;
        break;
    case ui::WM_CONTEXTMENU:
        // The message also climbs up from child windows such as an open editor; those are left to
        // the base class.
        if (reinterpret_cast<ui::HWND>(wparam) != m_hWnd) break;
        result = OnContextMenu(lparam);
        return ui::TRUE;
    // Moves the caret to the row under the mouse before the context menu opens, because the
    // commands the menu posts act on the caret row. The message still goes on to the base class.
    case ui::WM_RBUTTONDOWN: {
        ui::TVHITTESTINFO hit;
        hit.pt = {static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
        SendMessage(ui::TVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
        if (hit.hItem)
            SendMessage(ui::TVM_SELECTITEM, ui::TVGN_CARET, reinterpret_cast<ui::LPARAM>(hit.hItem));
        break;
    }
    case ui::WM_MOUSEMOVE:
        if (!m_drag) break;
        {
            ui::TVHITTESTINFO hit;
            hit.pt = {static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
            SendMessage(ui::TVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
            ui::ImageList_DragMove(hit.pt.x, hit.pt.y);
            // The drag picture is hidden while the highlight changes, since the tree repaints rows
            // beneath it and the picture would leave traces. No row under the mouse clears the
            // highlight.
            ui::ImageList_DragShowNolock(ui::FALSE);
            if (hit.hItem != Next(ui::TVGN_DROPHILITE, nullptr))
                SendMessage(ui::TVM_SELECTITEM, ui::TVGN_DROPHILITE, reinterpret_cast<ui::LPARAM>(hit.hItem));
            ui::ImageList_DragShowNolock(ui::TRUE);
        }
        result = 0;
        return ui::TRUE;
    case ui::WM_LBUTTONUP:
        // Releasing capture raises WM_CAPTURECHANGED, and EndDrag is called from there, not from
        // here.
        if (ui::GetCapture() == m_hWnd) ui::ReleaseCapture();
        break;
    case ui::WM_CAPTURECHANGED:
        if (m_drag) EndDrag();
        break;
    case ui::WM_COMMAND:
        // A zero lparam marks a menu or accelerator command; control notifications carry the
        // control's handle instead.
        if (lparam == 0 && OnCommand(static_cast<ui::UINT>(wparam & 0xFFFF))) {
            result = 0;
            return ui::TRUE;
        }
        break;
    case ui::OCM_NOTIFY: {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        if (!header) break;
        if (header->code == ui::TVN_DELETEITEM) {
            // An editor row going with the end of an edit changes no criterion.
            const bool criterion = reinterpret_cast<const ui::NMTREEVIEW*>(lparam)->itemOld.lParam != 0;
            if (ui::HWND owner = GetParent(); owner && criterion)
                ui::PostMessage(owner, cfgtree::UWM_CFGTREE_CHANGED, 0, 0);
        } else if (header->code == ui::TVN_BEGINDRAG) {
            const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(lparam);
            BeginDrag(nm->itemNew.hItem, nm->ptDrag);
            result = 0;
            return ui::TRUE;
        } else if (header->code == TVN_CRITERIA_DROP) {
            const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(lparam);
            Drop(nm->itemOld.hItem, nm->itemNew.hItem, nm->ptDrag);
            result = 0;
            return ui::TRUE;
        }
        break;
    }
    default:
        // The range takes in WM_SYSKEYDOWN, which the Alt shortcuts need. A match makes
        // TranslateAccelerator send WM_COMMAND to this window, so the command has run by the time
        // it returns, and the key goes no further.
        if (msg >= ui::WM_KEYDOWN && msg <= 0x109 && m_accel) {
            const ui::MSG message{hwnd, msg, wparam, lparam, 0, ui::POINT{}};
            if (ui::TranslateAccelerator(m_hWnd, m_accel, &message)) {
                result = 0;
                return ui::TRUE;
            }
        }
        break;
    }
    return TreeCtrl::ProcessWindowMessage(hwnd, msg, wparam, lparam, result, map_id);
}

} // namespace cr::repo
