// The Activity panel of the column-UI host and the registration of its
// window factory and its colours and fonts clients.
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/ui/cui/cui_panels.h"

namespace zu::cui {

// Defines the Activity panel's identity and joins the shared activity logic to the column-UI host.
// The factories below let the host find the panel's colours client, fonts client and window.
// Messages pass OwnMessage first, which starts and stops the logic with the window and keeps erase
// and paint to itself; LogicMessage gets what the common handling leaves over.
const PanelInfo kActivityPanel{{0x38C8D05C, 0x0796, 0x4BE1, {0x82, 0x7C, 0x4A, 0xF8, 0x7F, 0x0F, 0x4A, 0xC7}},
                               "{38C8D05C-0796-4be1-827C-4AF87F0F4AC7}",
                               442,
                               "Activity",
                               443,
                               "Displays info about files currently opened by the component.",
                               0x59};

namespace {

service_factory_single_t<ColoursClient> g_colours(kActivityPanel);
service_factory_single_t<FontsClient> g_fonts(kActivityPanel);
uie::window_factory<CuiActivity> g_factory;

} // namespace

CuiActivity::CuiActivity()
    : CuiBase(kActivityPanel, g_colours.get_static_instance(), g_fonts.get_static_instance()) {}

// Roles without a host colour of their own take a contrast to the colour they relate to: kReaders
// contrasts with identifier 4, which kInfoText uses directly. An unknown role gives black.
ui::COLORREF CuiActivity::Colour(int role) {
    switch (role) {
    case panels::kBackground:
        return HostColour(3);
    case panels::kNameText:
        return HostColour(0);
    case panels::kInfoText:
        return HostColour(4);
    case panels::kIdText:
        return util::ContrastColor(HostColour(0));
    case panels::kAxis:
        return HostColour(4);
    case panels::kRanges:
        return util::ContrastColor(HostColour(4));
    case panels::kConnections:
        return HostColour(4);
    case panels::kReaders:
        return util::ContrastColor(HostColour(4));
    case panels::kMarks:
        return HostColour(4);
    default:
        return 0;
    }
}

void CuiActivity::on_font_changed() {
    CuiPanel::on_font_changed();
    if (get_wnd()) OnFontChanged();
}

bool CuiActivity::OwnMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM, ui::LRESULT& result) {
    switch (msg) {
    case ui::WM_CREATE:
        Start(get_wnd());
        // False lets the common WM_CREATE step run next, so its first font notification comes
        // after Start.
        return false;
    case ui::WM_DESTROY:
        Stop();
        return false;
    case ui::WM_ERASEBKGND: {
        // The canvas draws the list over its own erase; the panel's part is
        // the background around and under it.
        result = PaintBackground(reinterpret_cast<ui::HDC>(wparam));
        return true;
    }
    case ui::WM_PAINT:
        // BeginPaint and EndPaint validate the update region; without them WM_PAINT would keep
        // coming. A non-zero wparam skips this pair.
        if (wparam == 0) {
            ui::PAINTSTRUCT ps{};
            ui::BeginPaint(get_wnd(), &ps);
            ui::EndPaint(get_wnd(), &ps);
        }
        result = 0;
        return true;
    default:
        return false;
    }
}

bool CuiActivity::LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) {
    return HandleMessage(msg, wparam, lparam, result);
}

} // namespace zu::cui
