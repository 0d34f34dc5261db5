// The Analysis Cache panel of the column-UI host: the cache's tree in the
// host's colours, drawn over the parent's background while Transparent,
// and its "Hide scroll" option.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/ui/cui/cui_panels.h"

namespace zu::cui {

// Shows the cache's tree in a host panel and feeds it the panel's fonts, colours and stored
// options. WM_CREATE builds the tree logic and subclasses the tree; WM_DESTROY takes both down,
// and without a cache the panel stays empty, so users of the tree check for null. Painting arrives
// as custom-draw notifications: while Transparent, one paint captures the parent's background,
// copies it behind the rows and drops it at the end. Tree messages that move rows force a full
// repaint and, with hidden scroll bars, a new fit. The colour mask 0x5B sets bits 0, 1, 3, 4 and
// 6.
const PanelInfo kHistoryPanel{{0xFFFB8E0A, 0xAB61, 0x4B12, {0x9F, 0xA9, 0x74, 0x9D, 0xEB, 0xC2, 0x21, 0x44}},
                              "{FFFB8E0A-AB61-4b12-9FA9-749DEBC22144}",
                              424,
                              "Analysis Cache",
                              446,
                              "Displays info about all streams found during the track analysis.",
                              0x5B};

namespace {

// Both clients keep a reference to kHistoryPanel, so it has to be defined above them and outlive
// them.
service_factory_single_t<ColoursClient> g_colours(kHistoryPanel);
service_factory_single_t<FontsClient> g_fonts(kHistoryPanel);
uie::window_factory<CuiHistory> g_factory;

} // namespace

// The cache's tree logic, asking the panel for its state and font.
class CuiHistory::Logic : public cache::Logic {
public:
    Logic(CuiHistory& panel, history::History& cache) : cache::Logic(kHistoryTree, cache), m_panel(panel) {}

protected:
    // The logic writes straight into the panel's own message, so its state is part of what
    // Config() returns.
    pb::HistoryLogic& GetConfig() override { return *m_panel.MutableConfig().mutable_logic(); }
    // The tree font exists only after a font change has reached a live tree; until then the
    // content font serves.
    ui::HFONT GetFont() override { return m_panel.m_tree_font ? m_panel.m_tree_font : m_panel.ContentFont(); }

private:
    CuiHistory& m_panel;
};

CuiHistory::CuiHistory()
    : CuiBase(kHistoryPanel, g_colours.get_static_instance(), g_fonts.get_static_instance()) {}

// The tree font outlives the window and is freed only here, so a window created again can start
// with it.
CuiHistory::~CuiHistory() {
    DropBackground();
    if (m_tree_font) ui::DeleteObject(m_tree_font);
}

ui::HWND CuiHistory::Tree() const {
    return m_logic ? m_logic->Tree() : nullptr;
}

// Takes first for its own item and gives the base the identifiers from first + 1, a split
// run_option has to mirror. With first = 100, "Hide scroll" is 100 and the common options begin at
// 101, although they stand above it in the menu.
void CuiHistory::append_options(ui::HMENU menu, ui::UINT first) {
    CuiPanel::append_options(menu, first + 1);
    ui::AppendMenu(menu, ui::MF_STRING | (Config().hide_scroll() ? ui::MF_CHECKED : 0), first,
                   util::Tr(550, "Hide scroll").c_str());
}

bool CuiHistory::run_option(ui::UINT command, ui::UINT first) {
    if (command == first) {
        MutableConfig().set_hide_scroll(!Config().hide_scroll());
        if (get_wnd() && Tree()) {
            // Nothing is moved or sized by this call: it only has the frame worked out again.
            // FitTree then sets the size the new option asks for.
            ui::SetWindowPos(Tree(), nullptr, 0, 0, 0, 0,
                             ui::SWP_NOSIZE | ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_FRAMECHANGED |
                                 ui::SWP_NOOWNERZORDER);
            FitTree();
        }
        return true;
    }
    return CuiPanel::run_option(command, first + 1);
}

void CuiHistory::append_context_items(ui::HMENU menu, ui::UINT first) {
    if (m_logic) m_logic->BuildMenu(menu, first);
}

// Once there is a logic, each command counts as taken, whether or not the logic knows it.
bool CuiHistory::run_context_command(ui::UINT command, ui::UINT first) {
    if (!m_logic) return false;
    m_logic->OnMenuCommand(command, first);
    return true;
}

// The base goes first, so that ContentFont() below answers with the font after the change. The
// tree takes over its height and weight but has a fixed-pitch face.
void CuiHistory::on_font_changed() {
    CuiPanel::on_font_changed();
    if (!Tree()) return;
    ui::LOGFONT font{};
    ui::GetObject(ContentFont(), sizeof font, &font);
    std::snprintf(font.lfFaceName, sizeof font.lfFaceName, "%s", "Courier New");
    if (m_tree_font) ui::DeleteObject(m_tree_font);
    m_tree_font = ui::CreateFontIndirect(&font);
    ui::SendMessage(Tree(), ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(m_tree_font), ui::TRUE);
}

// Keeps the marker child alive exactly while Transparent, and may be called again without a
// change. A STATIC control sends its parent WM_CTLCOLORSTATIC when it paints, which tells
// OwnMessage that the area was redrawn and the tree must follow.
void CuiHistory::apply_config() {
    if (Transparent() && !m_marker) {
        m_marker = ui::CreateWindowEx(0, "STATIC", "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS, 0,
                                      0, 1, 1, get_wnd(), nullptr, nullptr, nullptr);
    } else if (!Transparent() && m_marker) {
        ui::DestroyWindow(m_marker);
        m_marker = nullptr;
    }
    Redraw();
}

namespace {

// The room the tree's shown scroll bars take at its right and bottom edges:
// the window layer's views draw them as child scroll bars inside their
// client area.
ui::SIZE ScrollBarRoom(ui::HWND tree) {
    ui::SIZE room{0, 0};
    for (ui::HWND child = ui::GetWindow(tree, ui::GW_CHILD); child;
         child = ui::GetWindow(child, ui::GW_HWNDNEXT)) {
        // Sixteen bytes hold "ScrollBar" with room to spare; a longer class name is cut short and
        // still does not match.
        char name[16] = {};
        ui::GetClassName(child, name, sizeof name);
        if (std::strcmp(name, "ScrollBar") != 0 || !ui::IsWindowVisible(child)) continue;
        ui::RECT r{};
        ui::GetWindowRect(child, &r);
        // The longer side tells the direction: a bar 17 wide and 300 high adds 17 to cx, one 400
        // wide and 17 high adds 17 to cy.
        if (r.bottom - r.top >= r.right - r.left)
            room.cx = std::max<int>(room.cx, r.right - r.left);
        else
            room.cy = std::max<int>(room.cy, r.bottom - r.top);
    }
    return room;
}

} // namespace

// Sizes the tree to the client area, plus the bars' room while they are hidden: a client of 300 by
// 200 with a 17 wide vertical bar gives a tree of 317 by 200. It stops as soon as the size already
// fits, so repeated calls cost little.
void CuiHistory::FitTree() {
    ui::HWND tree = Tree();
    if (!tree || !get_wnd()) return;
    ui::RECT client{};
    ui::GetClientRect(get_wnd(), &client);
    // While the bars are hidden the tree grows by their size beyond the
    // panel, whose client area clips them away, and scrolls as before. The
    // bars may come or go with the new size: a second pass settles that.
    for (int pass = 0; pass < 2; ++pass) {
        int width = client.right, height = client.bottom;
        if (Config().hide_scroll()) {
            const ui::SIZE room = ScrollBarRoom(tree);
            width += room.cx;
            height += room.cy;
        }
        ui::RECT now{};
        ui::GetWindowRect(tree, &now);
        if (now.right - now.left == width && now.bottom - now.top == height) return;
        // Resizing sends messages to the tree before SetWindowPos returns; the flag keeps
        // TreeMessage from starting another fit inside this one.
        m_fitting = true;
        ui::SetWindowPos(tree, nullptr, 0, 0, width, height, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        m_fitting = false;
        // Rows now stand where a bar stood: all of them are painted again.
        ui::InvalidateRect(tree, nullptr, ui::TRUE);
    }
}

void CuiHistory::RepaintTree() {
    if (ui::HWND tree = Tree()) {
        ++m_tree_repaints;
        ui::InvalidateRect(tree, nullptr, ui::TRUE);
    }
}

// Returns false throughout, so the common handling still sees each message.
bool CuiHistory::OwnMessage(ui::UINT msg, ui::WPARAM, ui::LPARAM, ui::LRESULT&) {
    switch (msg) {
    case ui::WM_CREATE: {
        service_ptr_t<history::History> cache;
        if (std_api_try_get(cache)) {
            m_logic = std::make_unique<Logic>(*this, *cache);
            m_logic->Attach(get_wnd());
        } else {
            util::log::Logger(util::log::Severity::error)
                << "analysis cache UIE: failed to initialize cache items tree: no analysis cache";
        }
        // The tree exists only after Attach, so the subclass and the first fit have to come later.
        if (ui::HWND tree = Tree())
            ui::SetWindowSubclass(tree, &CuiHistory::TreeProc, 0, reinterpret_cast<ui::DWORD_PTR>(this));
        apply_config();
        FitTree();
        return false;
    }
    case ui::WM_CTLCOLORSTATIC:
        if (Transparent()) RepaintTree();
        return false;
    // The children still exist during WM_DESTROY, so the logic can detach from a live tree. From
    // the reset on Tree() is null, and late messages to the tree make RepaintTree and FitTree do
    // nothing. The marker goes with its parent window, so only the handle is cleared.
    case ui::WM_DESTROY:
        DropBackground();
        if (m_logic) m_logic->Detach();
        m_logic.reset();
        m_marker = nullptr;
        return false;
    default:
        return false;
    }
}

bool CuiHistory::LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) {
    if (msg == ui::WM_NOTIFY) {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        // Custom drawing is answered before the logic is asked, so the logic never receives it.
        if (header && header->code == ui::NM_CUSTOMDRAW) {
            result = CustomDraw(lparam);
            return true;
        }
    }
    const bool taken = m_logic && m_logic->HandleMessage(msg, wparam, lparam, result);
    // The fit follows the logic's own handling of the size and so has the last word. A minimized
    // window has no useful client area to fit.
    if (msg == ui::WM_SIZE && wparam != ui::SIZE_MINIMIZED) FitTree();
    return taken;
}

// Has the panel's parent erase into a bitmap as large as its own client area, so it paints in its
// usual coordinates; the clip limits that to the part under the tree. m_tree_offset turns tree
// positions into bitmap positions: with the tree at (40, 30), a row at top 16 is found at y = 46.
// Without a parent or tree nothing is captured and m_captured stays null.
void CuiHistory::CaptureBackground(ui::HDC like) {
    DropBackground();
    ui::HWND parent = ui::GetParent(get_wnd());
    ui::HWND tree = Tree();
    if (!parent || !tree) return;
    ui::RECT client{};
    ui::GetClientRect(tree, &client);
    ui::POINT corner{0, 0};
    ui::MapWindowPoints(tree, parent, &corner, 1);
    m_tree_offset = corner;
    ui::RECT size{};
    ui::GetClientRect(parent, &size);
    m_captured = ui::CreateCompatibleDC(like);
    m_captured_bitmap =
        ui::CreateCompatibleBitmap(like, std::max<int>(size.right, 1), std::max<int>(size.bottom, 1));
    m_captured_old = ui::SelectObject(m_captured, m_captured_bitmap);
    ui::IntersectClipRect(m_captured, corner.x, corner.y, corner.x + client.right, corner.y + client.bottom);
    ui::SendMessage(parent, ui::WM_ERASEBKGND, reinterpret_cast<ui::WPARAM>(m_captured), 0);
}

// The old bitmap goes back in first, because a bitmap still selected into a device context cannot
// be deleted. Clearing the handles makes a second call harmless.
void CuiHistory::DropBackground() {
    if (!m_captured) return;
    ui::SelectObject(m_captured, m_captured_old);
    ui::DeleteObject(m_captured_bitmap);
    ui::DeleteDC(m_captured);
    m_captured = nullptr;
    m_captured_bitmap = nullptr;
    m_captured_old = nullptr;
}

ui::LRESULT CuiHistory::CustomDraw(ui::LPARAM lparam) {
    auto* draw = reinterpret_cast<ui::NMTVCUSTOMDRAW*>(lparam);
    ui::NMCUSTOMDRAW& cd = draw->nmcd;
    switch (cd.dwDrawStage) {
    case ui::CDDS_PREPAINT:
        // Other controls' notifications get the default answer, so no item stages are requested
        // for them.
        if (cd.hdr.idFrom != static_cast<ui::UINT_PTR>(kHistoryTree)) return 0;
        if (Transparent()) {
            CaptureBackground(cd.hdc);
            if (m_captured) {
                ui::RECT client{};
                ui::GetClientRect(Tree(), &client);
                ui::BitBlt(cd.hdc, 0, 0, client.right, client.bottom, m_captured, m_tree_offset.x,
                           m_tree_offset.y, ui::SRCCOPY);
            }
            // The post-paint stage is requested only here, since only a transparent paint has a
            // capture to drop.
            return ui::CDRF_NOTIFYITEMDRAW | ui::CDRF_NOTIFYPOSTPAINT;
        }
        if (!BackgroundBrush()) on_colours_changed();
        ui::FillRect(cd.hdc, &cd.rc, BackgroundBrush());
        return ui::CDRF_NOTIFYITEMDRAW;
    case ui::CDDS_ITEMPREPAINT: {
        const bool selected = (cd.uItemState & (ui::CDIS_SELECTED | ui::CDIS_FOCUS)) != 0;
        draw->clrText = HostColour(selected ? 1 : 0);
        draw->clrTextBk = HostColour(selected ? 4 : 3);
        // An opaque row is left to the tree, which draws it with the two colours just set.
        if (!Transparent()) return 0;
        ui::SetTextColor(cd.hdc, draw->clrText);
        ui::SetBkMode(cd.hdc, ui::TRANSPARENT);
        // TVM_GETITEMRECT expects the item handle in the first bytes of the rectangle it then
        // fills. Its wparam 0 asks for the whole row, 1 further down for the label only.
        ui::RECT row{};
        *reinterpret_cast<ui::HTREEITEM*>(&row) = reinterpret_cast<ui::HTREEITEM>(cd.dwItemSpec);
        ui::SendMessage(Tree(), ui::TVM_GETITEMRECT, 0, reinterpret_cast<ui::LPARAM>(&row));
        if (m_captured)
            ui::BitBlt(cd.hdc, row.left, row.top, row.right - row.left, row.bottom - row.top, m_captured,
                       m_tree_offset.x + row.left, m_tree_offset.y + row.top, ui::SRCCOPY);
        ui::RECT label{};
        *reinterpret_cast<ui::HTREEITEM*>(&label) = reinterpret_cast<ui::HTREEITEM>(cd.dwItemSpec);
        ui::SendMessage(Tree(), ui::TVM_GETITEMRECT, 1, reinterpret_cast<ui::LPARAM>(&label));
        // A label longer than 511 characters is drawn cut off.
        char text[512] = {};
        ui::TVITEM item;
        item.mask = ui::TVIF_TEXT | ui::TVIF_HANDLE;
        item.hItem = reinterpret_cast<ui::HTREEITEM>(cd.dwItemSpec);
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ui::SendMessage(Tree(), ui::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
        ui::DrawText(cd.hdc, text, -1, &label, ui::DT_SINGLELINE);
        // The row is complete, so the tree must not draw over the copied background.
        return ui::CDRF_SKIPDEFAULT;
    }
    case ui::CDDS_POSTPAINT:
        if (Transparent()) DropBackground();
        return 0;
    default:
        return 0;
    }
}

ui::LRESULT CuiHistory::TreeMessage(ui::HWND tree, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_ERASEBKGND:
        // The custom drawing paints the background.
        return 1;
    case ui::WM_KEYDOWN:
    case ui::WM_HSCROLL:
    case ui::WM_VSCROLL:
    case ui::WM_MOUSEWHEEL:
    case ui::TVM_DELETEITEM:
    case ui::TVM_EXPAND:
    case ui::TVM_SELECTITEM:
    case ui::TVM_ENSUREVISIBLE:
    case ui::TVM_INSERTITEM:
        // Scrolling shifts pixels already drawn, background included, while the parent's
        // background stands still; a partial repaint would leave it displaced. Invalidating only
        // marks the area, so the painting comes later and shows the new state.
        if (Transparent()) RepaintTree();
        break;
    default:
        break;
    }
    // The tree handles the message first, so the fit below measures the scroll bars as they are
    // afterwards.
    const ui::LRESULT result = ui::DefSubclassProc(tree, msg, wparam, lparam);
    // Rows come and go: the scroll bars with them.
    if (Config().hide_scroll() && !m_fitting &&
        (msg == ui::TVM_INSERTITEM || msg == ui::TVM_DELETEITEM || msg == ui::TVM_EXPAND))
        FitTree();
    return result;
}

// self is the panel pointer given to SetWindowSubclass in WM_CREATE.
ui::LRESULT CuiHistory::TreeProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR, ui::DWORD_PTR self) {
    return reinterpret_cast<CuiHistory*>(self)->TreeMessage(hwnd, msg, wparam, lparam);
}

} // namespace zu::cui
