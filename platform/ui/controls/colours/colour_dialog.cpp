// The colour chooser dialog.
#include "platform/ui/controls/colours/colour_dialog.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

namespace ui {

namespace {

namespace cd = colour_dialog;

constexpr DWORD cell_style = WS_CHILD | WS_VISIBLE | SS_NOTIFY | WS_BORDER;
constexpr DWORD label_style = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD field_style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr short cell_cx = 14;
constexpr short cell_cy = 11;
constexpr short cell_step_x = 18;
constexpr short cell_step_y = 14;

constexpr int fixed_count = 13;
constexpr int item_count = fixed_count + cd::basic_count + cd::custom_count;

DialogItem cell(int id, int index, short top) {
    return {id,
            "Static",
            "",
            static_cast<short>(7 + (index % cd::columns) * cell_step_x),
            static_cast<short>(top + (index / cd::columns) * cell_step_y),
            cell_cx,
            cell_cy,
            cell_style};
}

const std::array<DialogItem, item_count>& items() {
    static const std::array<DialogItem, item_count> all = [] {
        std::array<DialogItem, item_count> a{};
        int n = 0;
        a[n++] = {cd::basic_label, "Static", "&Basic colors:", 7, 7, 140, 8, label_style};
        for (int i = 0; i < cd::basic_count; ++i)
            a[n++] = cell(cd::first_basic + i, i, 18);
        a[n++] = {cd::custom_label, "Static", "&Custom colors:", 7, 104, 140, 8, label_style};
        for (int i = 0; i < cd::custom_count; ++i)
            a[n++] = cell(cd::first_custom + i, i, 115);
        a[n++] = {cd::preview, "Static", "", 160, 18, 70, 38, WS_CHILD | WS_VISIBLE | WS_BORDER};
        a[n++] = {cd::red_label, "Static", "&Red:", 160, 66, 32, 8, label_style};
        a[n++] = {cd::red, "Edit", "", 196, 64, 34, 12, field_style};
        a[n++] = {cd::green_label, "Static", "&Green:", 160, 82, 32, 8, label_style};
        a[n++] = {cd::green, "Edit", "", 196, 80, 34, 12, field_style};
        a[n++] = {cd::blue_label, "Static", "Bl&ue:", 160, 98, 32, 8, label_style};
        a[n++] = {cd::blue, "Edit", "", 196, 96, 34, 12, field_style};
        a[n++] = {cd::add_custom,
                  "Button",
                  "&Add to Custom Colors",
                  152,
                  126,
                  80,
                  14,
                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON};
        a[n++] = {IDOK, "Button", "OK", 128,
                  150,  50,       14,   WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON};
        a[n++] = {IDCANCEL, "Button", "Cancel", 182,
                  150,      50,       14,       WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON};
        return a;
    }();
    return all;
}

const DialogTemplate& chooser_template() {
    static const DialogTemplate t{
        .id = cd::template_id,
        .cx = 239,
        .cy = 171,
        .style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
        .ex_style = WS_EX_DLGMODALFRAME,
        .caption = "Color",
        .font = "MS Shell Dlg",
        .point_size = 8,
        .items = items(),
    };
    return t;
}

int tag;

// What one run of the dialog works on.
struct chooser {
    CHOOSECOLOR* choice;
    COLORREF current = 0;
    // The custom cell "Add to Custom Colors" writes next.
    int next_custom = 0;
    // One brush per cell, the preview's last; made on first paint.
    std::array<HBRUSH, cd::basic_count + cd::custom_count> cell_brushes{};
    HBRUSH preview_brush = nullptr;
    // Set while the fields are written, so their change is not read back.
    bool filling = false;
};

// The field's value clamped into 0-255, or -1 when it holds no whole number.
int parse_channel(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    if (at == text.size()) return -1;
    int value = 0;
    for (; at < text.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) return -1;
        value = std::min(value * 10 + (text[at] - '0'), 256);
    }
    return negative ? 0 : std::min(value, 255);
}

void drop(HBRUSH& brush) {
    if (brush) DeleteObject(brush);
    brush = nullptr;
}

void show_preview(HWND dialog, chooser& c) {
    drop(c.preview_brush);
    InvalidateRect(GetDlgItem(dialog, cd::preview), nullptr, TRUE);
}

void show_fields(HWND dialog, chooser& c) {
    c.filling = true;
    SetDlgItemText(dialog, cd::red, std::to_string(GetRValue(c.current)).c_str());
    SetDlgItemText(dialog, cd::green, std::to_string(GetGValue(c.current)).c_str());
    SetDlgItemText(dialog, cd::blue, std::to_string(GetBValue(c.current)).c_str());
    c.filling = false;
    show_preview(dialog, c);
}

// The colour the fields hold; false when one holds no number, with the
// first such field in *bad.
bool fields_colour(HWND dialog, COLORREF& out, int* bad) {
    int channel[3];
    const int ids[3] = {cd::red, cd::green, cd::blue};
    for (int i = 0; i < 3; ++i) {
        channel[i] = parse_channel(get_dlg_item_text(dialog, ids[i]));
        if (channel[i] < 0) {
            if (bad) *bad = ids[i];
            return false;
        }
    }
    out = RGB(channel[0], channel[1], channel[2]);
    return true;
}

// As fields_colour; a field holding no number gets the focus and a beep.
bool read_fields(HWND dialog, COLORREF& out) {
    int bad = 0;
    if (fields_colour(dialog, out, &bad)) return true;
    MessageBeep(0);
    SetFocus(GetDlgItem(dialog, bad));
    return false;
}

COLORREF cell_colour(const chooser& c, int id) {
    if (id >= cd::first_basic && id < cd::first_basic + cd::basic_count)
        return cd::basic[id - cd::first_basic];
    return c.choice->lpCustColors[id - cd::first_custom];
}

bool is_cell(int id) {
    return (id >= cd::first_basic && id < cd::first_basic + cd::basic_count) ||
           (id >= cd::first_custom && id < cd::first_custom + cd::custom_count);
}

int brush_slot(int id) {
    return id >= cd::first_custom ? cd::basic_count + (id - cd::first_custom) : id - cd::first_basic;
}

INT_PTR colour_brush(chooser& c, HWND control) {
    const int id = GetDlgCtrlID(control);
    if (id == cd::preview) {
        if (!c.preview_brush) c.preview_brush = CreateSolidBrush(c.current);
        return reinterpret_cast<INT_PTR>(c.preview_brush);
    }
    if (!is_cell(id)) return 0;
    HBRUSH& brush = c.cell_brushes[static_cast<std::size_t>(brush_slot(id))];
    if (!brush) brush = CreateSolidBrush(cell_colour(c, id));
    return reinterpret_cast<INT_PTR>(brush);
}

void add_custom(HWND dialog, chooser& c) {
    COLORREF colour = c.current;
    if (!read_fields(dialog, colour)) return;
    c.current = colour;
    const int slot = c.next_custom;
    c.choice->lpCustColors[slot] = colour;
    drop(c.cell_brushes[static_cast<std::size_t>(cd::basic_count + slot)]);
    InvalidateRect(GetDlgItem(dialog, cd::first_custom + slot), nullptr, TRUE);
    c.next_custom = (slot + 1) % cd::custom_count;
    show_fields(dialog, c);
}

void finish(HWND dialog, chooser& c) {
    COLORREF colour = 0;
    if (!read_fields(dialog, colour)) return;
    c.choice->rgbResult = colour;
    EndDialog(dialog, TRUE);
}

INT_PTR proc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        auto& c = *reinterpret_cast<chooser*>(lparam);
        show_fields(dialog, c);
        return TRUE;
    }
    auto* c = reinterpret_cast<chooser*>(GetWindowLongPtr(dialog, DWLP_USER));
    if (!c) return FALSE;
    switch (msg) {
    case WM_CTLCOLORSTATIC:
        return colour_brush(*c, reinterpret_cast<HWND>(lparam));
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
        if (id == cd::add_custom && code == BN_CLICKED) {
            add_custom(dialog, *c);
            return TRUE;
        }
        if (is_cell(id) && code == STN_CLICKED) {
            // A custom cell clicked is also where the next colour is kept.
            if (id >= cd::first_custom) c->next_custom = id - cd::first_custom;
            c->current = cell_colour(*c, id);
            show_fields(dialog, *c);
            return TRUE;
        }
        if ((id == cd::red || id == cd::green || id == cd::blue) && code == EN_CHANGE && !c->filling) {
            // The preview follows while every field holds a number.
            COLORREF colour = 0;
            if (fields_colour(dialog, colour, nullptr)) {
                c->current = colour;
                show_preview(dialog, *c);
            }
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        SetWindowLongPtr(dialog, DWLP_USER, 0);
        for (HBRUSH& b : c->cell_brushes)
            drop(b);
        drop(c->preview_brush);
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

HINSTANCE colour_dialog_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&tag);
    static const bool registered = register_dialog(handle, &chooser_template()) != FALSE;
    (void)registered;
    return handle;
}

BOOL ChooseColor(CHOOSECOLOR* choice) {
    if (!choice || choice->lStructSize != sizeof(CHOOSECOLOR) || !choice->lpCustColors) return FALSE;
    chooser c{choice};
    c.current = (choice->Flags & CC_RGBINIT) ? (choice->rgbResult & 0x00FFFFFF) : 0;
    const INT_PTR result = DialogBoxParam(colour_dialog_module(), cd::template_id, choice->hwndOwner, &proc,
                                          reinterpret_cast<LPARAM>(&c));
    return result == TRUE ? TRUE : FALSE;
}

} // namespace ui
