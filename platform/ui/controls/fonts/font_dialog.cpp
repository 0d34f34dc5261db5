// The font chooser dialog.
#include "platform/ui/controls/fonts/font_dialog.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/utf8.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/font_families.h"
#include "platform/ui/gdi/gdi.h"

namespace ui {

namespace {

namespace fd = font_dialog;

// Runs a modal font chooser. ChooseFont builds a chooser on its stack and passes its address
// through DialogBoxParam, and proc keeps that pointer in DWLP_USER until WM_DESTROY. init fills
// the controls from the starting font, each later change redraws the sample through show_sample,
// and OK goes to finish. Both read the controls with current_font, so the sample and the returned
// font follow the same rules. The caller's LOGFONT is written in finish alone, so Cancel leaves it
// as it was.
constexpr DWORD list_style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

// The order matters: a label's mnemonic passes the focus on to the control after it, so each label
// stands just before its combo box.
constexpr DialogItem items[] = {
    {fd::family_label, "Static", "&Font:", 7, 7, 110, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {fd::family, "ComboBox", "", 7, 18, 110, 80, list_style},
    {fd::style_label, "Static", "Font st&yle:", 124, 7, 60, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {fd::style, "ComboBox", "", 124, 18, 60, 60, list_style},
    {fd::size_label, "Static", "&Size:", 191, 7, 32, 8, WS_CHILD | WS_VISIBLE | SS_LEFT},
    {fd::size, "ComboBox", "", 191, 18, 32, 80,
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL},
    {fd::sample_group, "Button", "Sample", 7, 38, 216, 56, WS_CHILD | WS_VISIBLE | BS_GROUPBOX},
    {fd::sample, "Static", fd::sample_text, 14, 50, 202, 38, WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX},
    {IDOK, "Button", "OK", 119, 102, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 173, 102, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

constexpr DialogTemplate chooser_template{
    .id = fd::template_id,
    .cx = 230,
    .cy = 123,
    .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    .ex_style = WS_EX_DLGMODALFRAME,
    .caption = "Font",
    .font = "MS Shell Dlg",
    .point_size = 8,
    .items = items,
};

// Its address alone is used, as a handle value that no other object in the process shares.
int tag;

// What one run of the dialog works on.
struct chooser {
    CHOOSEFONT* choice;
    // Fields the dialog has no control for, such as the character set, reach the result from here.
    LOGFONT start;
    // Owned by the dialog: show_sample replaces it and WM_DESTROY deletes it.
    HFONT sample_font = nullptr;
};

std::string item_text(HWND combo, LRESULT index) {
    const LRESULT length = SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // With nothing selected the index is CB_ERR, the length query fails and the text comes back
    // empty.
    if (length == CB_ERR || length < 0) return {};
    // The length leaves out the ending zero that CB_GETLBTEXT writes, hence one byte more.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::string selected_text(HWND dialog, int id) {
    HWND combo = GetDlgItem(dialog, id);
    return item_text(combo, SendMessage(combo, CB_GETCURSEL, 0, 0));
}

void add_item(HWND dialog, int id, const char* text) {
    SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// A whole number of points in range, or 0.
int parse_points(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Refuses overflow and anything after the digits: "12.5" stops at the point, so at is not end.
    // 0 can stand for failure because min_points is 1.
    if (error != std::errc() || at != end || text.empty()) return 0;
    return value >= fd::min_points && value <= fd::max_points ? value : 0;
}

// The face copied whole characters at a time into the record's field.
void copy_face(LOGFONT& lf, const std::string& face) {
    std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    // If the cut falls inside a UTF-8 character, step back to that character's first byte: with
    // three-byte characters, 31 bytes become 30.
    while (n > 0 && n < face.size() && utf8_continuation(face[n]))
        --n;
    std::memcpy(lf.lfFaceName, face.data(), n);
    // Ends the string and clears what is left of the starting font's face, which out was copied
    // from.
    std::memset(lf.lfFaceName + n, 0, LF_FACESIZE - n);
}

// The font the controls show now; false when the size is not usable.
bool current_font(HWND dialog, const chooser& c, LOGFONT& out, int& points) {
    points = parse_points(get_dlg_item_text(dialog, fd::size));
    if (points == 0) return false;
    out = c.start;
    const LRESULT style = SendDlgItemMessage(dialog, fd::style, CB_GETCURSEL, 0, 0);
    // The list index is read as two bits, 2 for bold and 1 for italic, so the order of fd::styles
    // must not change; index 3 is Bold Italic.
    const int s = style == CB_ERR ? 0 : static_cast<int>(style);
    // Negative means an em height: 20 points give MulDiv(20, 96, 72) = 27, stored as -27.
    out.lfHeight = -MulDiv(points, 96, 72);
    // A width kept from the starting font would stretch the glyphs at another height; 0 keeps the
    // face's own proportions.
    out.lfWidth = 0;
    out.lfWeight = (s & 2) ? FW_BOLD : FW_NORMAL;
    out.lfItalic = (s & 1) ? 1 : 0;
    copy_face(out, selected_text(dialog, fd::family));
    return true;
}

void show_sample(HWND dialog, chooser& c) {
    LOGFONT lf;
    int points = 0;
    // While the size field is empty or half typed, the last good sample stays.
    if (!current_font(dialog, c, lf, points)) return;
    HFONT font = CreateFontIndirect(&lf);
    if (!font) return;
    SendDlgItemMessage(dialog, fd::sample, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The old font is deleted after WM_SETFONT has moved the control to the new one; a control
    // does not own its font.
    if (c.sample_font) DeleteObject(c.sample_font);
    c.sample_font = font;
}

void init(HWND dialog, chooser& c) {
    std::vector<std::string> families;
    try {
        families = font_families();
    } catch (const std::exception&) {
        // Without the text libraries the list holds the starting face only.
    }
    const std::string face = c.start.lfFaceName;
    if (!face.empty()) {
        // Ignores case as CB_FINDSTRINGEXACT does below, so a face differing only in case is not
        // listed twice.
        const bool listed = std::any_of(families.begin(), families.end(), [&](const std::string& f) {
            return f.size() == face.size() &&
                   std::equal(f.begin(), f.end(), face.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                   });
        });
        // The list box does not sort, so a face that is not installed stays first and can be
        // returned unchanged.
        if (!listed) families.insert(families.begin(), face);
    }
    for (const std::string& f : families)
        add_item(dialog, fd::family, f.c_str());
    LRESULT at = face.empty() ? CB_ERR
                              : SendDlgItemMessage(dialog, fd::family, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(face.c_str()));
    SendDlgItemMessage(dialog, fd::family, CB_SETCURSEL, at == CB_ERR ? 0 : at, 0);

    for (const char* s : fd::styles)
        add_item(dialog, fd::style, s);
    // Weights from 600 up show as bold, and OK then returns them as FW_BOLD.
    const int style = (c.start.lfWeight >= 600 ? 2 : 0) + (c.start.lfItalic ? 1 : 0);
    SendDlgItemMessage(dialog, fd::style, CB_SETCURSEL, static_cast<WPARAM>(style), 0);

    for (int s : fd::sizes)
        add_item(dialog, fd::size, std::to_string(s).c_str());
    const LONG height = c.start.lfHeight < 0 ? -c.start.lfHeight : c.start.lfHeight;
    // A height of -11 gives MulDiv(11, 72, 96) = 8; a height of 0 also starts at 8 points.
    const int points = std::clamp(height == 0 ? 8 : MulDiv(height, 72, 96), fd::min_points, fd::max_points);
    const std::string text = std::to_string(points);
    const LRESULT listed = SendDlgItemMessage(dialog, fd::size, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(text.c_str()));
    if (listed != CB_ERR) SendDlgItemMessage(dialog, fd::size, CB_SETCURSEL, static_cast<WPARAM>(listed), 0);
    // A size outside the list, such as 13, has no item to select, so the field gets its text
    // directly.
    SetDlgItemText(dialog, fd::size, text.c_str());
    show_sample(dialog, c);
}

void finish(HWND dialog, chooser& c) {
    LOGFONT lf;
    int points = 0;
    // The dialog stays open and neither output is touched until the size can be used.
    if (!current_font(dialog, c, lf, points)) {
        MessageBeep(0);
        SetFocus(GetDlgItem(dialog, fd::size));
        return;
    }
    *c.choice->lpLogFont = lf;
    c.choice->iPointSize = points * 10;
    EndDialog(dialog, TRUE);
}

INT_PTR proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        // Stored before init runs, so that a notification raised while the controls are filled
        // finds the chooser.
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        init(dialog, *reinterpret_cast<chooser*>(lparam));
        return TRUE;
    }
    auto* c = reinterpret_cast<chooser*>(GetWindowLongPtr(dialog, DWLP_USER));
    // Messages before WM_INITDIALOG or after WM_DESTROY find no pointer and get the default
    // handling.
    if (!c) return FALSE;
    switch (msg) {
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        const WORD code = HIWORD(wparam);
        if (id == IDOK) {
            finish(dialog, *c);
            return TRUE;
        }
        if (id == IDCANCEL) {
            EndDialog(dialog, FALSE);
            return TRUE;
        }
        if ((id == fd::family || id == fd::style || id == fd::size) &&
            (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
            if (id == fd::size && code == CBN_SELCHANGE) {
                // The field shows the item chosen before the sample reads it.
                HWND combo = GetDlgItem(dialog, fd::size);
                SetWindowText(combo, item_text(combo, SendMessage(combo, CB_GETCURSEL, 0, 0)).c_str());
            }
            show_sample(dialog, *c);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        // Cleared so that later messages stop at the null check above; the chooser lives on
        // ChooseFont's stack.
        SetWindowLongPtr(dialog, DWLP_USER, 0);
        if (c->sample_font) {
            // The sample control still exists here, so it lets go of the font before the font is
            // deleted.
            SendDlgItemMessage(dialog, fd::sample, WM_SETFONT, 0, FALSE);
            DeleteObject(c->sample_font);
            c->sample_font = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

HINSTANCE font_dialog_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&tag);
    // A function-local static, so the template is registered once, on the first call.
    static const bool registered = register_dialog(handle, &chooser_template) != FALSE;
    (void)registered;
    return handle;
}

BOOL ChooseFont(CHOOSEFONT* choice) {
    if (!choice || choice->lStructSize != sizeof(CHOOSEFONT) || !choice->lpLogFont) return FALSE;
    chooser c{choice, {}};
    if (choice->Flags & CF_INITTOLOGFONTSTRUCT) {
        c.start = *choice->lpLogFont;
        // The caller's face may fill its whole field without a zero, and init reads it as a C
        // string.
        c.start.lfFaceName[LF_FACESIZE - 1] = '\0';
    } else {
        GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof c.start, &c.start);
    }
    const INT_PTR result = DialogBoxParam(font_dialog_module(), fd::template_id, choice->hwndOwner, &proc,
                                          reinterpret_cast<LPARAM>(&c));
    // A dialog that could not be created returns neither TRUE nor a choice, so it counts as
    // Cancel.
    return result == TRUE ? TRUE : FALSE;
}

} // namespace ui
