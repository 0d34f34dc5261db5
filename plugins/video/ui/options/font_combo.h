// The options pages' font drop-down: it shows the page's pending font as
// "<face> <size>pt" and ends its menu with an item that asks the parent to
// open the font chooser (WM_COMMAND kChooseFont, posted). Main thread.
#pragma once

#include <string>

#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/ui/options/combo_drop_down.h"

namespace options {

class FontComboBox : public CComboBoxMenuDropDown {
public:
    // Also the string id of the item's text.
    static constexpr ui::UINT kChooseFont = 32888;

    // font: the page's pending font, owned by the page.
    explicit FontComboBox(const ui::LOGFONT* font = nullptr) : m_font(font) {}
    void set_font(const ui::LOGFONT* font) { m_font = font; }

    // Shows the pending font: one entry, selected.
    void show_font();
    // "<face> <points>pt" at the screen's vertical resolution.
    static std::string describe(const ui::LOGFONT& font, int dpi);

protected:
    void fill_menu(ui::HMENU menu) override;
    bool on_menu_command(ui::UINT id) override;

private:
    const ui::LOGFONT* m_font;
};

} // namespace options
