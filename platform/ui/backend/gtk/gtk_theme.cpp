// The GTK backend's theme: dark windows when the theme is dark, the system
// colours from the colours the theme names, and a change of theme told to
// every top-level window and painted again.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ui/backend/gtk/gtk_backend_class.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {
// The painting library's dark-mode flag, set when that library is in the
// program: a program that paints nothing does not link it for the backend's
// sake (nor the image libraries it brings).
[[gnu::weak]] void set_desktop_dark_mode(bool dark);
[[gnu::weak]] BOOL SetSysColors(int count, const int* elements, const COLORREF* values);
} // namespace ui

namespace ui::gtk::desktop {

namespace {

// Messages of desktop changes that the layer's headers do not name yet.
constexpr UINT wm_settingchange = 0x001A, wm_syscolorchange = 0x0015;

void tell_theme_changed(HWND hwnd) {
    PostMessage(hwnd, WM_THEMECHANGED, 0, 0);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        tell_theme_changed(child);
}

} // namespace

// Dark windows when the theme says so: a name ending in "-dark", or the
// preference for dark applications.
void gtk_backend::read_theme() {
    GtkSettings* settings = gt().gtk_settings_get_for_screen(gt().gdk_display_get_default_screen(display_));
    gchar* name = nullptr;
    gboolean prefer_dark = FALSE;
    gt().g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &prefer_dark,
                 nullptr);
    const std::string theme = name ? name : "";
    gt().g_free(name);
    const bool dark = prefer_dark || (theme.size() >= 5 && theme.compare(theme.size() - 5, 5, "-dark") == 0);
    if (&set_desktop_dark_mode != nullptr) set_desktop_dark_mode(dark);
    read_theme_colours();
}

// The system colours from the colours the theme names; a colour it
// does not name keeps its value.
void gtk_backend::read_theme_colours() {
    if (&SetSysColors == nullptr) return;
    if (!theme_probe_) theme_probe_ = gt().gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkStyleContext* style = gt().gtk_widget_get_style_context(theme_probe_);
    struct named {
        const char* name;
        std::initializer_list<int> elements;
    };
    // COLOR_ indices: 4 menu, 5 window, 7 menu text, 8 window text,
    // 9 caption text, 13 highlight, 14 highlight text, 15 button face,
    // 16 button shadow, 17 grey text, 18 button text, 29 menu highlight,
    // 30 menu bar.
    const named table[] = {
        {"theme_bg_color", {4, 15, 30}},        {"theme_fg_color", {7, 9, 18}},
        {"theme_base_color", {5}},              {"theme_text_color", {8}},
        {"theme_selected_bg_color", {13, 29}},  {"theme_selected_fg_color", {14}},
        {"insensitive_fg_color", {17}},         {"borders", {16}},
    };
    std::vector<int> elements;
    std::vector<COLORREF> values;
    for (const named& n : table) {
        GdkRGBA c{};
        if (!gt().gtk_style_context_lookup_color(style, n.name, &c)) continue;
        auto channel = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        const COLORREF value = RGB(channel(c.red), channel(c.green), channel(c.blue));
        for (int e : n.elements) {
            elements.push_back(e);
            values.push_back(value);
        }
    }
    SetSysColors(static_cast<int>(elements.size()), elements.data(), values.data());
}

// Every top-level window hears of a change of the desktop.
void gtk_backend::tell_all(UINT msg, WPARAM wparam, LPARAM lparam) {
    for (const auto& [hwnd, s] : shown_)
        PostMessage(hwnd, msg, wparam, lparam);
}

void gtk_backend::on_theme(GObject*, GParamSpec*, gtk_backend* self) {
    self->read_theme();
    self->tell_all(wm_syscolorchange, 0, 0);
    // The text names the change as the colour set's, which the program's
    // hidden window passes on to the user interface's colours.
    static constexpr char color_set[] = "ImmersiveColorSet";
    self->tell_all(wm_settingchange, 0, reinterpret_cast<LPARAM>(color_set));
    // The visual styles changed for every window, children included; each
    // hears it after the colour set's change, so one that asks the
    // program's mode then has the new one.
    for (const auto& [hwnd, s] : self->shown_) {
        if (!s.foreign && ui::detail::live(hwnd)) tell_theme_changed(hwnd);
    }
    // Every window is painted again in the new colours.
    for (const auto& [hwnd, s] : self->shown_) {
        if (!s.foreign && ui::detail::live(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

} // namespace ui::gtk::desktop
