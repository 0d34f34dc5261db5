// The Search (Integrated) panel of the column-UI host: the search strip in
// the host's colours, its edit box framed in the scheme's frame colour,
// and its "Search box border" option.
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/ui/cui/cui_panels.h"

namespace zu::cui {

// The id stands here twice, as a structure and as text. Both spell the same value, so a change to
// one needs the same change in the other.
const PanelInfo kSearchPanel{
    {0x98215C2C, 0x68CB, 0x4F41, {0x80, 0xC1, 0xED, 0x10, 0x38, 0x62, 0xED, 0x4E}},
    "{98215C2C-68CB-4f41-80C1-ED103862ED4E}",
    425,
    "Search (Integrated)",
    444,
    "Provides possibility to search on sites with results going directly to playlists.",
    0x49};

namespace {

// These stay below kSearchPanel because statics in one source file are initialised in order of
// definition, and both are built from it.
service_factory_single_t<ColoursClient> g_colours(kSearchPanel);
service_factory_single_t<FontsClient> g_fonts(kSearchPanel);
uie::window_factory<CuiSearchIntegrated> g_factory;

constexpr ui::DWORD kThinBorder = 0x00800000; // WS_BORDER

} // namespace

CuiSearchIntegrated::CuiSearchIntegrated()
    : CuiBase(kSearchPanel, g_colours.get_static_instance(), g_fonts.get_static_instance()) {}

// Finds nothing to do after WM_DESTROY, which has already cleared the frame's window handle; it
// covers an object that goes without that message.
CuiSearchIntegrated::~CuiSearchIntegrated() {
    m_edit_frame.UnsubclassWindow();
}

// Hands out the logic part of the panel's own config by reference, so what a caller writes lands
// in that config without a copying step.
pb::SearchIntegratedLogic& CuiSearchIntegrated::State() {
    return *MutableConfig().mutable_logic();
}

// The panel's own item takes the id first and the base's items start one higher: with first = 100
// the border option is 100 and the base counts from 101. run_option has to use the same shift, or
// a click would reach the wrong option.
void CuiSearchIntegrated::append_options(ui::HMENU menu, ui::UINT first) {
    CuiPanel::append_options(menu, first + 1);
    ui::AppendMenu(menu, ui::MF_STRING | (Config().search_box_border() ? ui::MF_CHECKED : 0), first,
                   util::Tr(603, "Search box border").c_str());
}

bool CuiSearchIntegrated::run_option(ui::UINT command, ui::UINT first) {
    if (command == first) {
        MutableConfig().set_search_box_border(!Config().search_box_border());
        // Without a window only the setting flips; WM_CREATE applies it to the edit box later.
        if (get_wnd()) ApplySearchBoxBorder();
        return true;
    }
    return CuiPanel::run_option(command, first + 1);
}

void CuiSearchIntegrated::ApplySearchBoxBorder() {
    ui::HWND edit = ui::GetDlgItem(get_wnd(), kSearchEdit);
    if (!edit) return;
    const auto style = static_cast<ui::DWORD>(ui::GetWindowLongPtr(edit, ui::GWL_STYLE));
    // Only the border bit changes: a style of 0x50000000 becomes 0x50800000 with the border on,
    // and goes back to 0x50000000 with it off.
    const ui::DWORD wanted = Config().search_box_border() ? (style | kThinBorder) : (style & ~kThinBorder);
    // An unchanged style ends here, which spares the box a new frame calculation and a repaint.
    if (wanted == style) return;
    ui::SetWindowLongPtr(edit, ui::GWL_STYLE, static_cast<ui::LONG_PTR>(wanted));
    // A new style alone does not move the edge of the client area; SWP_FRAMECHANGED makes the
    // window work out its frame again. The other flags keep size, place, order and activation, so
    // the zeros are ignored.
    ui::SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE |
                         ui::SWP_FRAMECHANGED);
    // The box's client area now covers where the border was.
    ui::RedrawWindow(edit, nullptr, nullptr, ui::RDW_INVALIDATE | ui::RDW_ERASE | ui::RDW_FRAME);
}

void CuiSearchIntegrated::on_colours_changed() {
    CuiPanel::on_colours_changed();
    // This only stores the colour. With Flag0 off it is kNoFrameColour, which makes PaintFrame
    // decline and leaves the default frame.
    m_edit_frame.SetFrameColour(Flag0() ? HostColour(6) : kNoFrameColour);
    // Null before WM_CREATE has subclassed the box and after WM_DESTROY; the stored colour then
    // waits for the next frame paint.
    if (ui::HWND edit = m_edit_frame.Window())
        ui::SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                         ui::SWP_NOSIZE | ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE |
                             ui::SWP_FRAMECHANGED);
}

void CuiSearchIntegrated::on_font_changed() {
    CuiPanel::on_font_changed();
    if (get_wnd()) UpdateFonts();
}

// True is returned for the two colour messages alone, with the brush in result. Create and destroy
// do their work and still return false.
bool CuiSearchIntegrated::OwnMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM, ui::LRESULT& result) {
    switch (msg) {
    case ui::WM_CREATE:
        // The order counts: the edit box is looked up by its id after Create, since SubclassWindow
        // refuses a null handle and ApplySearchBoxBorder gives up without the box.
        Create(get_wnd());
        m_edit_frame.SubclassWindow(ui::GetDlgItem(get_wnd(), kSearchEdit));
        apply_config();
        ApplySearchBoxBorder();
        return false;
    case ui::WM_CTLCOLOREDIT: {
        auto dc = reinterpret_cast<ui::HDC>(wparam);
        ui::SetTextColor(dc, HostColour(0));
        ui::SetBkMode(dc, ui::TRANSPARENT);
        ui::SetBkColor(dc, HostColour(3));
        // The brush may not be there yet when a control first asks for its colours, so they are
        // set up on demand before the handle is returned.
        if (!BackgroundBrush()) on_colours_changed();
        // The window layer's brushes are solid: a transparent panel's
        // controls keep the background colour.
        result = reinterpret_cast<ui::LRESULT>(BackgroundBrush());
        return true;
    }
    case ui::WM_CTLCOLORSTATIC: {
        auto dc = reinterpret_cast<ui::HDC>(wparam);
        ui::SetTextColor(dc, HostColour(0));
        ui::SetBkMode(dc, ui::TRANSPARENT);
        if (!BackgroundBrush()) on_colours_changed();
        result = reinterpret_cast<ui::LRESULT>(BackgroundBrush());
        return true;
    }
    case ui::WM_DESTROY:
        // The parent gets WM_DESTROY while its children still exist, so the subclass comes off a
        // live edit box, ahead of Destroy.
        m_edit_frame.UnsubclassWindow();
        Destroy();
        return false;
    default:
        return false;
    }
}

bool CuiSearchIntegrated::LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                       ui::LRESULT& result) {
    return ProcessMessage(msg, wparam, lparam, result);
}

} // namespace zu::cui
