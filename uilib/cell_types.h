// Cell types: how a list cell is drawn and handled. Each kind is a stateless
// object answering the cell_type operations; the library holds one static
// instance per kind (cellText, cellLink, ...) and the list picks one per
// cell. The list fills a cell_paint_args for each cell it paints. UI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/ui/core/accessibility.h"
#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/theme/theme.h"
#include "uilib/dark_mode.h"
#include "uilib/draw.h"

// What the list hands a cell type to paint one cell.
struct cell_paint_args {
    uint32_t alignment = 0; // the column format: low 2 bits 0 left, 1 right, 2 centre
    uint32_t state = 0;     // cell_state_hot, cell_state_pressed, cell_state_disabled
    ui::RECT cell{};        // the whole cell
    ui::HDC dc = nullptr;
    const char* text = "";      // UTF-8, zero-terminated
    bool allowColors = true;    // the cell may colour its text
    ui::RECT hot{};             // the type's cell_hotRect of the cell
    ui::RECT textRect{};        // where the text goes
    ui::HTHEME theme = nullptr; // opened for cell_themeClass; may be null
    ui::COLORREF color = 0;     // the list's hot-light colour
    ui::HWND list = nullptr;
    std::function<void(ui::HDC, ui::RECT&)> iconDrawer; // paints a square icon; may be empty
    dark_mode_settings darkMode;
};

// In-place edit flag of the drop-down cell: edit through a list of choices.
inline constexpr uint32_t cell_edit_flag_combo = 0x100;

class cell_type {
public:
    virtual ~cell_type() = default;
    virtual void cell_draw(const cell_paint_args& args) const = 0;
    // The theme class to open for drawing; null for none.
    virtual const char* cell_themeClass() const { return nullptr; }
    // Adjusts the list's font for this cell; true when it changed it.
    virtual bool cell_applyFont(ui::LOGFONT& font, double scale, bool hot) const;
    // Takes part in hot tracking, pressing, clicks and the cursor.
    virtual bool cell_isInteractive() const { return false; }
    virtual bool cell_wantsMouseMessages() const { return false; }
    // A click is consumed by the cell instead of selecting the row.
    virtual bool cell_takesClicks() const { return false; }
    // Clicking its hot area toggles the check state.
    virtual bool cell_isToggle() const { return false; }
    // A toggle that only sets.
    virtual bool cell_isRadio() const { return false; }
    virtual bool cell_allowsTypeFind() const { return true; }
    // The part of the cell that reacts.
    virtual ui::RECT cell_hotRect(ui::RECT cell) const { return cell; }
    // The cursor over the hot part; null for the list's own.
    virtual ui::HCURSOR cell_cursor() const { return nullptr; }
    virtual bool cell_isPlainText() const { return false; }
    virtual ui::LONG cell_accRole() const { return ui::ROLE_SYSTEM_LISTITEM; }
    virtual uint32_t cell_editFlags() const { return 0; }
    // A click starts the cell's activation.
    virtual bool cell_activatesOnClick() const { return false; }
};

// Plain single-line text.
class cell_text : public cell_type {
public:
    void cell_draw(const cell_paint_args& args) const override;
    bool cell_isPlainText() const override { return true; }
};

// Text that breaks only at its line breaks, centred vertically.
class cell_multiline_text : public cell_type {
public:
    void cell_draw(const cell_paint_args& args) const override;
};

// A link: the hot-light colour, underlined while hot, the hand cursor.
class cell_link : public cell_type {
public:
    void cell_draw(const cell_paint_args& args) const override;
    bool cell_applyFont(ui::LOGFONT& font, double scale, bool hot) const override;
    bool cell_isInteractive() const override { return true; }
    bool cell_takesClicks() const override { return true; }
    ui::HCURSOR cell_cursor() const override;
    ui::LONG cell_accRole() const override { return ui::ROLE_SYSTEM_LINK; }
};

// A push button; a flat one shows its frame only while hot or pressed.
class cell_button : public cell_type {
public:
    explicit constexpr cell_button(bool flat, double font_factor = 1.0)
        : m_flat(flat), m_factor(font_factor) {}
    void cell_draw(const cell_paint_args& args) const override;
    const char* cell_themeClass() const override { return "BUTTON"; }
    bool cell_applyFont(ui::LOGFONT& font, double scale, bool hot) const override;
    bool cell_isInteractive() const override { return true; }
    bool cell_takesClicks() const override { return true; }
    bool cell_allowsTypeFind() const override { return false; }
    ui::LONG cell_accRole() const override { return ui::ROLE_SYSTEM_PUSHBUTTON; }

private:
    bool m_flat;
    double m_factor;
};

// A check box or radio button: the glyph in its square, then the text.
class cell_check : public cell_type {
public:
    explicit constexpr cell_check(bool radio) : m_radio(radio) {}
    void cell_draw(const cell_paint_args& args) const override;
    const char* cell_themeClass() const override { return "BUTTON"; }
    bool cell_isInteractive() const override { return true; }
    bool cell_isToggle() const override { return true; }
    bool cell_isRadio() const override { return m_radio; }
    // The glyph square: the square at the left whose side is the cell's
    // height when the cell is wider than tall, else the whole cell.
    ui::RECT cell_hotRect(ui::RECT cell) const override;
    ui::LONG cell_accRole() const override {
        return m_radio ? ui::ROLE_SYSTEM_RADIOBUTTON : ui::ROLE_SYSTEM_CHECKBUTTON;
    }

private:
    bool m_radio;
};

// A choice from a drop-down list: the text and an arrow at the right.
class cell_drop_down : public cell_type {
public:
    void cell_draw(const cell_paint_args& args) const override;
    const char* cell_themeClass() const override { return "COMBOBOX"; }
    bool cell_isInteractive() const override { return true; }
    ui::LONG cell_accRole() const override { return ui::ROLE_SYSTEM_DROPLIST; }
    uint32_t cell_editFlags() const override { return cell_edit_flag_combo; }
    bool cell_activatesOnClick() const override { return true; }
};

extern const cell_text cellText;
extern const cell_multiline_text cellMultiLineText;
extern const cell_link cellLink;
extern const cell_button cellButtonFlat;
extern const cell_button cellButtonFlatLarge;
extern const cell_check cellCheckBox;
extern const cell_check cellRadio;
extern const cell_drop_down cellDropDown;

// The text of a cell as cellText draws it (single line, ellipsis, the
// alignment, an icon square first when there is an icon drawer), in the
// DC's text colour or, disabled, the palette's grey text.
void cell_draw_text(const cell_paint_args& args, ui::RECT textRect);
