// The Video panel of the column-UI host: the playing item's picture, its
// message in the host's or the video frame's colours, and the view
// attached only while the host shows the panel when the setting asks so.
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/input/video/popup.h"
#include "plugins/video/ui/cui/cui_panels.h"

namespace zu::cui {

const PanelInfo kVideoPanel{{0x0DFF6390, 0xECBE, 0x4BF9, {0x94, 0x0E, 0x7E, 0x1F, 0xC4, 0x99, 0x98, 0x6F}},
                            "{0DFF6390-ECBE-4BF9-940E-7E1FC499986F}",
                            557,
                            "Video",
                            434,
                            "Displays video of currently playing track.",
                            0x49};

namespace {

// Each panel file has its own pair of clients, built from its own PanelInfo; the constructor
// passes them to the base.
service_factory_single_t<ColoursClient> g_colours(kVideoPanel);
service_factory_single_t<FontsClient> g_fonts(kVideoPanel);
uie::window_factory<CuiVideo> g_factory;

// A frame colour setting: -1 stands for the system colour.
ui::COLORREF FrameSetting(unsigned stored, int system) {
    // -1 read as unsigned is 0xFFFFFFFF. Other values pass unchanged as a COLORREF, red in the
    // lowest byte: 0x000000FF gives pure red.
    return stored == 0xFFFFFFFFu ? ui::GetSysColor(system) : static_cast<ui::COLORREF>(stored);
}

} // namespace

// The view is made here but not attached, so m_view can be used by the other methods before any
// window exists. Attach connects it to the window later.
CuiVideo::CuiVideo()
    : CuiBase(kVideoPanel, g_colours.get_static_instance(), g_fonts.get_static_instance()),
      m_view(std::make_unique<video::PanelVideoHost>(*this)) {
    SetPollVisibility(settings::video_uie_stop_when_invisible.get());
}

CuiVideo::~CuiVideo() = default;

void CuiVideo::append_options(ui::HMENU menu, ui::UINT first) {
    CuiPanel::append_options(menu, first + 1);
    // The mark shows while the host's colours are used.
    ui::AppendMenu(menu, ui::MF_STRING | (Config().custom_colors() ? 0 : ui::MF_CHECKED), first,
                   util::Tr(604, "Theme-based colors for text and background").c_str());
}

// Uses the same numbering as append_options: first is the colour option and the base's commands
// start at first + 1.
bool CuiVideo::run_option(ui::UINT command, ui::UINT first) {
    if (command == first) {
        MutableConfig().set_custom_colors(!Config().custom_colors());
        if (get_wnd()) Redraw();
        return true;
    }
    return CuiPanel::run_option(command, first + 1);
}

ui::COLORREF CuiVideo::TextColour() {
    return Config().custom_colors() ? FrameSetting(settings::fallback_text_color.get(), ui::COLOR_BTNTEXT)
                                    : HostColour(0);
}

ui::COLORREF CuiVideo::BackgroundColour() {
    return Config().custom_colors() ? FrameSetting(settings::background_color.get(), ui::COLOR_BTNFACE)
                                    : HostColour(3);
}

// An opaque panel declines. A transparent one ignores both rectangles and paints its background
// through the dc it is given.
bool CuiVideo::PaintParentBackground(ui::HDC dc, const ui::RECT&, const ui::RECT&) {
    if (!Transparent()) return false;
    return PaintBackground(dc) != 0;
}

void CuiVideo::VideoStateChanged() {
    m_view->VideoStateChanged();
}

void CuiVideo::Attach() {
    // WM_CREATE and a visibility change can both ask for this; the flag makes the second request
    // harmless, and without a window there is nothing to attach to.
    if (m_attached || !get_wnd()) return;
    m_attached = true;
    m_view->OnCreate(get_wnd());
}

void CuiVideo::Detach() {
    if (!m_attached) return;
    // Cleared before the view is torn down, so a nested call to Detach returns at once.
    m_attached = false;
    m_view->OnDestroy();
    // A fresh host takes the place of the used one, so m_view is still there for erasing, layout
    // and state changes while detached, and the next Attach starts with an unused host.
    m_view = std::make_unique<video::PanelVideoHost>(*this);
    Redraw();
}

// Repeated reports of the same state change nothing, as Attach and Detach both check m_attached.
void CuiVideo::on_visibility_changed(bool visible) {
    if (visible)
        Attach();
    else
        Detach();
}

bool CuiVideo::OwnMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM, ui::LRESULT& result) {
    switch (msg) {
    case ui::WM_CREATE:
        // With the setting on, attaching waits until on_visibility_changed reports the panel
        // visible.
        if (!settings::video_uie_stop_when_invisible.get()) Attach();
        return false;
    case ui::WM_DESTROY:
        Detach();
        return false;
    case ui::WM_ERASEBKGND: {
        const auto window = m_view->Window();
        // With a live video window and FitToVideo off, the erase is reported as done and nothing
        // is drawn. With FitToVideo on, or without such a window, the background is painted below.
        if (!FitToVideo() && window && ui::IsWindow(window->Window())) {
            result = 1;
            return true;
        }
        auto dc = reinterpret_cast<ui::HDC>(wparam);
        result = PaintBackground(dc);
        // The message in its colours over the background; a transparent
        // panel keeps the parent's pattern around the text.
        if (!Transparent()) {
            ui::HGDIOBJ before = ui::SelectObject(dc, ContentFont());
            m_view->Paint(dc);
            // The dc belongs to the sender of the message, so its earlier font is put back.
            ui::SelectObject(dc, before);
        }
        return true;
    }
    case ui::WM_PAINT:
        // The begin and end pair marks the area as painted; without it the system would keep
        // sending WM_PAINT. BeginPaint also sends any pending WM_ERASEBKGND, and the background
        // and message are drawn there. A non-zero wparam skips the pair.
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

bool CuiVideo::LogicMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM, ui::LRESULT&) {
    // A minimised window has no useful size to lay out for. The message is not claimed, so false
    // is returned after the layout too.
    if (msg == ui::WM_SIZE && wparam != ui::SIZE_MINIMIZED) m_view->Layout();
    return false;
}

} // namespace zu::cui
