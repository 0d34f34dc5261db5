// The Video tab "Window": its options in the order they are initialised,
// applied and reset, and the page's own pending colours, font and
// positions.
#include "plugins/video/ui/prefs/video_frame_page.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/controls/colours/colour_dialog.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/fonts/font_dialog.h"
#include "platform/ui/core/cursor.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/input/video/playback.h"
#include "plugins/video/input/video/video_child.h"
#include "sdk/ui/modal_dialog.h"

namespace options {

using namespace ui;

namespace {

// The window layer's colour dialog, fully open, with custom colours kept for
// the life of the process. The layer centres a dialog on its owner.
std::optional<uint32_t> SystemColourChooser(HWND owner, uint32_t initial) {
    static COLORREF custom[colour_dialog::custom_count] = {
        RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
        RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
        RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
        RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
    CHOOSECOLOR choice;
    choice.hwndOwner = owner;
    choice.rgbResult = initial;
    // The dialog reads its custom colours from this array and writes the user's edits back into
    // it, so the array has to outlive the call.
    choice.lpCustColors = custom;
    choice.Flags = CC_FULLOPEN | CC_RGBINIT;
    if (!ChooseColor(&choice)) return std::nullopt;
    return choice.rgbResult;
}

ColourChooser& Chooser() {
    static ColourChooser chooser = SystemColourChooser;
    return chooser;
}

// The swatches take clicks: the pointer over them is the hand.
LRESULT SwatchCursor(HWND swatch, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (msg == WM_SETCURSOR) {
        // Loaded once: a system cursor is shared and needs no clean-up. Returning TRUE ends
        // WM_SETCURSOR here, since the default handling would put the class cursor back. If
        // loading failed, the message takes the default path.
        static const HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
        if (hand) {
            SetCursor(hand);
            return TRUE;
        }
    }
    return DefSubclassProc(swatch, msg, wparam, lparam);
}

// Brings a position into the range 0 to 8: 12 becomes 8 and -1 becomes 0. get_state clamps the
// stored and default values as well, so an out-of-range setting does not count as a change by
// itself.
int Clamped(::Alignment value) {
    return std::clamp(static_cast<int>(value), 0, 8);
}

} // namespace

// An empty function is swapped for the system dialog here, so Chooser() never holds one and
// choose_colour can call it unchecked.
void SetColourChooser(ColourChooser chooser) {
    Chooser() = chooser ? std::move(chooser) : ColourChooser(SystemColourChooser);
}

bool FontsDiffer(const settings::LogFont& a, const settings::LogFont& b) {
    if (a.height != b.height || a.width != b.width || a.escapement != b.escapement ||
        a.orientation != b.orientation || a.weight != b.weight || a.italic != b.italic ||
        a.underline != b.underline || a.strike_out != b.strike_out || a.char_set != b.char_set ||
        a.out_precision != b.out_precision || a.clip_precision != b.clip_precision ||
        a.quality != b.quality || a.pitch_and_family != b.pitch_and_family)
        return true;
    // Names are compared up to their terminator, so characters left behind it do not matter; a
    // name that fills the whole array ends where the array does. The four-iterator equal compares
    // lengths too: "Arial" and "Arial Black" differ.
    const auto end_a = std::find(std::begin(a.face_name), std::end(a.face_name), u'\0');
    const auto end_b = std::find(std::begin(b.face_name), std::end(b.face_name), u'\0');
    return !std::equal(std::begin(a.face_name), end_a, std::begin(b.face_name), end_b);
}

// The colours are read here; the font and the two positions are read in OnInitDialog, where their
// controls are set up.
VideoFramePage::VideoFramePage(service_ptr_t<preferences_page_callback> callback, ui_config_manager* config)
    : Page(std::move(callback), false, config), m_text_colour(settings::fallback_text_color.get()),
      m_bg_colour(settings::background_color.get()) {
    using namespace settings;
    using namespace zu::video;
    add(std::make_unique<String>(fallback_text_pattern, res::vf_pattern));
    add(std::make_unique<Int>(fallback_text_x, res::vf_x, res::vf_x_spin));
    add(std::make_unique<Int>(fallback_text_y, res::vf_y, res::vf_y_spin));
    auto& image = add(std::make_unique<File<BgImageSource>>(
        background_image_source, background_image_path, res::vf_image,
        CustomChoiceBase::Choices{{620, 624}, 33207, static_cast<int>(BgImageSource::external)}));
    image.set_filter(LoadText(529), "*.png;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.bmp");
    // Size, position and transparency have no effect without an image, so their controls are
    // greyed while the source is none. A notice that arrives before the window exists is dropped.
    image.subscribe([this](const BgImageSource& source) {
        if (!m_hWnd) return;
        for (int id : {res::vf_size_label, res::vf_size, res::vf_image_position_label, res::vf_image_position,
                       res::vf_transparency_label, res::vf_transparency, res::vf_transparency_spin})
            if (HWND control = ::ui::GetDlgItem(m_hWnd, id))
                ::ui::EnableWindow(control, source != BgImageSource::none ? TRUE : FALSE);
    });
    add(std::make_unique<EnumT<BgImageSize>>(background_image_size, res::vf_size,
                                             std::vector<int>{427, 428, 429}));
    add(std::make_unique<Int>(background_transparency, res::vf_transparency, res::vf_transparency_spin));
}

VideoFramePage::~VideoFramePage() {
    drop_brushes();
}

platform::window_handle VideoFramePage::get_wnd() {
    return detail::to_handle(m_hWnd);
}

// The page owns both brushes. Each pointer must become null after the deletion, because
// OnCtlColorStatic makes a new brush only when it finds null and the destructor comes through here
// again.
void VideoFramePage::drop_brushes() {
    for (HBRUSH* brush : {&m_text_brush, &m_bg_brush})
        if (*brush) {
            DeleteObject(*brush);
            *brush = nullptr;
        }
}

void VideoFramePage::repaint(int id) {
    if (HWND control = m_hWnd ? ::ui::GetDlgItem(m_hWnd, id) : nullptr)
        ::ui::InvalidateRect(control, nullptr, TRUE);
}

// The combo gets the address of a member, so the record lives as long as the page. Call this after
// a change of m_font, once the combo is subclassed.
void VideoFramePage::show_font() {
    m_shown_font = ToLogFont(m_font);
    m_font_combo.set_font(&m_shown_font);
    m_font_combo.show_font();
}

uint32_t VideoFramePage::get_state() {
    using namespace settings;
    uint32_t state = 0;
    const settings::LogFont font_default = fallback_text_font.get_default();
    // Resettable means that reset() would alter something. Both colours fall back to kSystemColour
    // there, not to a default asked from the settings, so this test and reset() must stay in step.
    if (m_text_colour != kSystemColour || FontsDiffer(m_font, font_default) ||
        m_text_position.selected != Clamped(fallback_text_position.get_default()) ||
        m_bg_colour != kSystemColour ||
        m_image_position.selected != Clamped(background_image_position.get_default()))
        state |= kResettable;
    // Changed means that apply() would store something new. With a stored text colour of 0x0000FF
    // and kSystemColour pending after a reset, the colour sets this bit but not kResettable.
    if (m_text_colour != fallback_text_color.get() || FontsDiffer(m_font, fallback_text_font.get()) ||
        m_text_position.selected != Clamped(fallback_text_position.get()) ||
        m_bg_colour != background_color.get() ||
        m_image_position.selected != Clamped(background_image_position.get()))
        state |= kChanged;
    return state | Page::get_state();
}

void VideoFramePage::apply() {
    using namespace settings;
    Page::apply();
    fallback_text_color.set(m_text_colour);
    // Skipped when equal, so a font that differs only behind its name's terminator is not written
    // again.
    if (FontsDiffer(m_font, fallback_text_font.get())) fallback_text_font.set(m_font);
    fallback_text_position.set(static_cast<::Alignment>(m_text_position.selected));
    background_color.set(m_bg_colour);
    background_image_position.set(static_cast<::Alignment>(m_image_position.selected));
    // The open video frames draw with the new look at once.
    if (zu::video::Playback* const* controller = zu::video::GetController(); controller && *controller)
        for (const auto& window : (*controller)->Windows())
            if (window) window->RefreshBars();
}

void VideoFramePage::reset() {
    using namespace settings;
    m_text_colour = kSystemColour;
    m_bg_colour = kSystemColour;
    // The cached brushes still hold the old colours and OnCtlColorStatic would hand them out
    // again, so they go before the repaint.
    drop_brushes();
    repaint(res::vf_text_color);
    repaint(res::vf_bg_color);
    m_font = fallback_text_font.get_default();
    if (m_hWnd) show_font();
    m_text_position.selected = Clamped(fallback_text_position.get_default());
    m_image_position.selected = Clamped(background_image_position.get_default());
    repaint(res::vf_text_position);
    repaint(res::vf_image_position);
    Page::reset();
}

void VideoFramePage::choose_colour(int swatch) {
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return;
    }
    uint32_t& pending = swatch == res::vf_text_color ? m_text_colour : m_bg_colour;
    const int system = swatch == res::vf_text_color ? COLOR_BTNTEXT : COLOR_BTNFACE;
    // A copy, so that a SetColourChooser call made while the dialog runs its message loop cannot
    // destroy the function in use.
    const ColourChooser chooser = Chooser();
    // kSystemColour is a marker, not a real colour, so the dialog starts from the colour it stands
    // for. Accepting that colour unchanged makes it a fixed one: with a button face of 0xF0F0F0
    // the pending value becomes 0xF0F0F0 and no longer follows the system.
    const uint32_t start = pending == kSystemColour ? GetSysColor(system) : pending;
    const std::optional<uint32_t> chosen = chooser(::ui::GetAncestor(m_hWnd, GA_ROOT), start);
    if (!chosen) return;
    pending = *chosen;
    HBRUSH& brush = swatch == res::vf_text_color ? m_text_brush : m_bg_brush;
    if (brush) {
        DeleteObject(brush);
        brush = nullptr;
    }
    repaint(swatch);
    changed();
}

void VideoFramePage::choose_font() {
    if (!ModalDialog_CanCreateNew()) {
        ModalDialog_PokeExisting();
        return;
    }
    // The dialog edits this local copy, so cancelling leaves m_font as it was.
    LOGFONT font = ToLogFont(m_font);
    CHOOSEFONT choice;
    choice.hwndOwner = m_hWnd;
    choice.lpLogFont = &font;
    choice.Flags = CF_INITTOLOGFONTSTRUCT;
    if (!ChooseFont(&choice)) return;
    m_font = FromLogFont(font);
    show_font();
    changed();
}

LRESULT VideoFramePage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    using namespace settings;
    attach_dialog(m_hWnd);
    ::ui::SetWindowText(m_hWnd, LoadText(586).c_str());
    add_group_header(m_hWnd, res::vf_text_group);
    add_group_header(m_hWnd, res::vf_bg_group);
    for (int swatch : {res::vf_text_color, res::vf_bg_color})
        ::ui::SetWindowSubclass(::ui::GetDlgItem(m_hWnd, swatch), SwatchCursor, 1, 0);
    m_font = fallback_text_font.get();
    m_font_combo.SubclassWindow(::ui::GetDlgItem(m_hWnd, res::vf_font));
    show_font();
    // Each position is set before its control is attached, so the control has its selection from
    // the start.
    m_text_position.selected = Clamped(fallback_text_position.get());
    m_text_position.Attach(::ui::GetDlgItem(m_hWnd, res::vf_text_position));
    m_image_position.selected = Clamped(background_image_position.get());
    m_image_position.Attach(::ui::GetDlgItem(m_hWnd, res::vf_image_position));
    // Left unhandled so that the message map passes the message on to Page as well.
    handled = FALSE;
    return 0;
}

LRESULT VideoFramePage::OnCtlColorStatic(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    HWND control = reinterpret_cast<HWND>(lparam);
    const int id = control ? ::ui::GetDlgCtrlID(control) : 0;
    if ((id != res::vf_text_color && id != res::vf_bg_color) || !::ui::IsWindowEnabled(control)) {
        handled = FALSE;
        return 0;
    }
    const bool text = id == res::vf_text_color;
    HBRUSH& brush = text ? m_text_brush : m_bg_brush;
    // Made on first need and kept: Windows does not free a brush returned for this message, so a
    // new one for each paint would leak.
    if (!brush) {
        const uint32_t pending = text ? m_text_colour : m_bg_colour;
        brush = CreateSolidBrush(pending == kSystemColour ? GetSysColor(text ? COLOR_BTNTEXT : COLOR_BTNFACE)
                                                          : pending);
    }
    if (!brush) {
        handled = FALSE;
        return 0;
    }
    return reinterpret_cast<LRESULT>(brush);
}

LRESULT VideoFramePage::OnSysColorChange(UINT, WPARAM, LPARAM, BOOL& handled) {
    // A brush made for kSystemColour holds the colour of that moment and is now out of date. A
    // brush of a fixed colour goes too and is simply rebuilt the same.
    drop_brushes();
    repaint(res::vf_text_color);
    repaint(res::vf_bg_color);
    handled = FALSE;
    return 0;
}

LRESULT VideoFramePage::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    const int id = LOWORD(wparam);
    const int code = HIWORD(wparam);
    if ((id == res::vf_text_color || id == res::vf_bg_color) && code == STN_CLICKED) {
        choose_colour(id);
        return 0;
    }
    // The whole wparam is compared, control id and notification code together, so other messages
    // of the font combo fall through to Page.
    if (wparam == FontComboBox::kChooseFont) {
        choose_font();
        return 0;
    }
    handled = FALSE;
    return 0;
}

LRESULT VideoFramePage::OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header && header->code == AlignmentCtrl::kNotifyCode &&
        (header->idFrom == static_cast<UINT_PTR>(res::vf_text_position) ||
         header->idFrom == static_cast<UINT_PTR>(res::vf_image_position))) {
        // Nothing needs copying: the control's own selected field is the pending value that
        // get_state and apply read.
        changed();
        return 0;
    }
    handled = FALSE;
    return 0;
}

} // namespace options
