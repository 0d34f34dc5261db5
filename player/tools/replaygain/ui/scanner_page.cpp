// Template 107 and the page instance over the scanner's stored options.
#include "player/tools/replaygain/ui/scanner_page.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/tools/replaygain/meters/loudness_meter.h"
#include "player/tools/replaygain/scan_commands.h"
#include "sdk/playback/dsp.h"
#include "uilib/dark_mode.h"

using namespace ui;

namespace {

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// An auto check box flips its own mark when clicked, so the page only has to note the change and
// read the mark back in apply().
constexpr DWORD check = child | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD label = child | SS_LEFT;
constexpr DWORD note = child | SS_LEFT;
// The list has no sorting style, so entries keep the order in which init() adds them. The
// selection handlers depend on those positions.
constexpr DWORD drop_list = child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD button = child | WS_TABSTOP | BS_PUSHBUTTON;

// WS_GROUP on the first radio button opens a group, and the one on the downsample box ends it.
// That keeps the two loudness methods exclusive to each other. Texts that are not addressed by
// code have the id -1.
constexpr DialogItem page_items[] = {
    {rg_page_quiet, "Button", "Quiet mode", 4, 4, 324, 10, check},
    {-1, "Static", "Scanning and tag writing show no prompts.", 16, 16, 312, 8, note},
    {-1, "Static", "Which method should be used to analyse loudness?", 4, 32, 324, 8, label},
    {rg_page_ebu_r128, "Button", "EBU R128 (recommended)", 16, 44, 200, 10,
     child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON},
    {rg_page_classic, "Button", "Classic ReplayGain", 16, 56, 200, 10, child | BS_AUTORADIOBUTTON},
    {rg_page_downsample, "Button", "Downsample high-definition content", 4, 74, 324, 10, check | WS_GROUP},
    {-1, "Static", "Use:", 16, 89, 24, 8, label},
    {rg_page_downsample_dsp, "ComboBox", "", 42, 87, 226, 80, drop_list},
    {rg_page_downsample_configure, "Button", "Configure", 272, 86, 56, 14, button},
    {-1, "Static",
     "Content above 48000 Hz is processed through a suitable DSP, so that inaudible sound does not affect "
     "the results.",
     16, 104, 312, 16, note},
    {rg_page_true_peak, "Button", "Peak scanning on upsampled audio", 4, 126, 324, 10, check},
    {-1, "Static", "Use:", 16, 141, 24, 8, label},
    {rg_page_true_peak_dsp, "ComboBox", "", 42, 139, 226, 80, drop_list},
    {rg_page_true_peak_configure, "Button", "Configure", 272, 138, 56, 14, button},
    {-1, "Static", "Audio is upsampled before peak scanning, for more accurate results.", 16, 156, 312, 8,
     note},
    {-1, "Static", "Album grouping pattern used by \"Scan as albums (by tags)\":", 4, 174, 324, 8, label},
    {rg_page_album_pattern, "Edit", "", 4, 186, 324, 12, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL},
};

constexpr DialogTemplate page_template = child_page_template(rg_scanner_page_dialog, 332, 288, page_items);

// Its address serves as a module handle that no other object in the program shares; the value is
// not used.
int module_tag;

HINSTANCE page_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&module_tag);
    // A static initializer runs once, so the template is registered on the first call and not
    // again for later pages.
    static const bool registered = [handle] {
        register_dialog(handle, &page_template);
        return true;
    }();
    (void)registered;
    return handle;
}

// The three automatic entries of the true-peak list, by factor.
constexpr int64_t automatic_factors[] = {2, 4, 8};

// Keeps the service next to its name, so that a list position leads straight to the entry that
// makes presets.
struct resampler {
    service_ptr_t<resampler_entry> entry;
    std::string name;
};

// Walks the installed DSPs and keeps those that also offer the resampler interface. The order
// found here sets the order in both drop-down lists.
std::vector<resampler> installed_resamplers() {
    std::vector<resampler> out;
    service_enum_t<dsp_entry> all;
    service_ptr_t<dsp_entry> e;
    while (all.next(e)) {
        service_ptr_t<resampler_entry> r;
        if (!e->service_query_t(r)) continue;
        zcl::stringLite name;
        r->get_name(name);
        out.push_back({r, name.c_str()});
    }
    return out;
}

// The one preset of a chain of exactly one; else none.
std::optional<dsp_preset> single(const std::vector<dsp_preset>& chain) {
    if (chain.size() != 1) return std::nullopt;
    return chain.front();
}

// One open page. create() builds the dialog, proc() passes its messages on, and init() fills the
// controls from the stored settings. Boxes, radio buttons and the pattern live in the controls
// until apply() reads them, while the chosen resampler presets live in m_downsample and
// m_true_peak, since a list entry cannot hold them. User edits end in changed(), which raises the
// flag that get_state() reports. Nothing is stored before apply().
class scanner_page : public preferences_page_instance {
public:
    explicit scanner_page(service_ptr_t<preferences_page_callback> callback) : m_callback(std::move(callback)) {}
    ~scanner_page() {
        if (m_hwnd && IsWindow(m_hwnd)) {
            // Clears the link to this object first. Messages sent while the window is being
            // destroyed then find no page in proc() and are left alone.
            SetWindowLongPtr(m_hwnd, DWLP_USER, 0);
            DestroyWindow(m_hwnd);
        }
    }

    void create(HWND parent) {
        // The object travels as the init parameter. proc() stores the handle during WM_INITDIALOG,
        // because init() needs it before this call returns.
        m_hwnd = CreateDialogParam(page_module(), rg_scanner_page_dialog, parent, &proc,
                                   reinterpret_cast<LPARAM>(this));
        if (!m_hwnd) throw std::runtime_error("The ReplayGain Scanner page could not be created");
    }

    uint32_t get_state() override {
        return preferences_state::resettable | preferences_state::dark_mode_supported |
               (m_changed ? preferences_state::changed : 0);
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_hwnd); }

    void apply() override {
        // Starts from the stored settings, so that values this page does not show are written back
        // unchanged.
        rg_meter_settings o = rg_meter_settings_read();
        rg_quiet_set(checked(rg_page_quiet));
        o.downsample = checked(rg_page_downsample);
        o.true_peak = checked(rg_page_true_peak);
        o.classic_mode = checked(rg_page_classic);
        // The chain becomes the one chosen preset, or empty for automatic selection.
        o.downsample_chain.clear();
        if (m_downsample) o.downsample_chain.push_back(*m_downsample);
        o.true_peak_chain.clear();
        // A preset takes the place of the automatic factor, which then keeps its stored value.
        // Without a preset the list position picks it: position 1 gives 4.
        if (m_true_peak) {
            o.true_peak_chain.push_back(*m_true_peak);
        } else {
            const auto index = SendDlgItemMessage(m_hwnd, rg_page_true_peak_dsp, CB_GETCURSEL, 0, 0);
            o.true_peak_factor = index >= 0 && index < 3 ? automatic_factors[index] : 1;
        }
        rg_meter_options_write(o);
        rg_album_pattern_set(get_dlg_item_text(m_hwnd, rg_page_album_pattern));
        // Cleared before the callback, so that a listener asking get_state() from within it sees
        // no pending change.
        m_changed = false;
        m_callback->on_state_changed();
    }

    // Puts defaults into the controls only; the stored settings stay until apply() is called.
    void reset() override {
        set_check(rg_page_quiet, false);
        set_check(rg_page_true_peak, false);
        set_check(rg_page_downsample, true);
        SendDlgItemMessage(m_hwnd, rg_page_downsample_dsp, CB_SETCURSEL, 0, 0);
        SendDlgItemMessage(m_hwnd, rg_page_true_peak_dsp, CB_SETCURSEL, 0, 0);
        // Setting a selection by message sends no CBN_SELCHANGE, so the handlers do not run and
        // the presets must be cleared here. The buttons are updated for the same reason.
        m_downsample.reset();
        m_true_peak.reset();
        update_buttons();
        SetDlgItemText(m_hwnd, rg_page_album_pattern, rg_album_pattern_default);
        // Setting a mark by message does not clear the other radio button as a click would, so
        // both are set.
        set_check(rg_page_ebu_r128, true);
        set_check(rg_page_classic, false);
        changed();
    }

private:
    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<scanner_page*>(lparam);
            // Stored for later messages, which do not carry the pointer. Messages that arrive
            // before this one find null and are not handled.
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->init();
            // FALSE tells the dialog manager not to move the keyboard focus to a control of this
            // page.
            return FALSE;
        }
        auto* self = reinterpret_cast<scanner_page*>(GetWindowLongPtr(hwnd, DWLP_USER));
        if (!self) return FALSE;
        if (msg == WM_COMMAND) return self->command(LOWORD(wparam), HIWORD(wparam));
        if (msg == dark_mode_message_id()) {
            if (auto settings = dark_mode_settings_from_message(wparam, lparam))
                dark_mode_set_theme(hwnd, settings->dark, nullptr);
            // A dialog procedure hands its answer to the sender through DWLP_MSGRESULT; the TRUE
            // below only says that the message was handled.
            SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 1);
            return TRUE;
        }
        return FALSE;
    }

    void init() {
        // Setting the pattern text further down sends EN_CHANGE, which would otherwise mark the
        // fresh page as changed.
        m_loading = true;
        const rg_meter_settings o = rg_meter_settings_read();
        set_check(rg_page_quiet, rg_quiet_get());
        set_check(rg_page_downsample, o.downsample);
        set_check(rg_page_true_peak, o.true_peak);
        // One mark is enough here, as both radio buttons start out clear.
        set_check(o.classic_mode ? rg_page_classic : rg_page_ebu_r128, true);
        m_resamplers = installed_resamplers();
        m_downsample = single(o.downsample_chain);
        m_true_peak = single(o.true_peak_chain);

        // The fixed entries must go in before the resamplers: resampler i ends up at i + 1 in this
        // list and at i + 3 in the true-peak list.
        add(rg_page_downsample_dsp, "Automatic selection");
        for (const char* text : {"Automatic 2x oversampling", "Automatic 4x oversampling", "Automatic 8x oversampling"})
            add(rg_page_true_peak_dsp, text);
        for (const resampler& r : m_resamplers) {
            add(rg_page_downsample_dsp, r.name.c_str());
            add(rg_page_true_peak_dsp, r.name.c_str());
        }
        const int down = matching(m_downsample);
        // With no matching resampler, entry 0 is selected. A match at 2 selects entry 3.
        SendDlgItemMessage(m_hwnd, rg_page_downsample_dsp, CB_SETCURSEL, down < 0 ? 0 : down + 1, 0);
        const int up = matching(m_true_peak);
        int up_index = up + 3;
        // Turns the stored factor back into a position: 4 gives 1, 8 gives 2, and other values
        // show the 2x entry.
        if (up < 0) up_index = o.true_peak_factor == 4 ? 1 : o.true_peak_factor == 8 ? 2 : 0;
        SendDlgItemMessage(m_hwnd, rg_page_true_peak_dsp, CB_SETCURSEL, up_index, 0);
        update_buttons();
        SetDlgItemText(m_hwnd, rg_page_album_pattern, rg_album_pattern_get().c_str());
        m_loading = false;
    }

    void add(int id, const char* text) {
        SendDlgItemMessage(m_hwnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }

    // The index among the resamplers of the one owning the preset; -1 when
    // none does or there is no preset.
    int matching(const std::optional<dsp_preset>& preset) const {
        if (!preset) return -1;
        // The lookup goes by the owner's GUID, not by name, so two resamplers with the same name
        // are still told apart.
        for (std::size_t i = 0; i < m_resamplers.size(); ++i)
            if (m_resamplers[i].entry->get_guid() == preset->get_owner()) return static_cast<int>(i);
        return -1;
    }

    // The chosen resampler's preset for the rate, its default, or none.
    static std::optional<dsp_preset> preset_for(resampler_entry& entry, unsigned rate) {
        dsp_preset p;
        // The rate is a request to the resampler. If it makes no preset for that rate, its default
        // is tried next.
        if (entry.create_preset(p, rate, 0.0f)) return p;
        if (entry.get_default_preset(p)) return p;
        return std::nullopt;
    }

    // Sorts notifications by control. Known controls return TRUE even for codes that are not acted
    // on; other ids are left to the dialog.
    INT_PTR command(int id, int code) {
        switch (id) {
        case rg_page_quiet:
        case rg_page_downsample:
        case rg_page_true_peak:
        case rg_page_ebu_r128:
        case rg_page_classic:
            if (code == BN_CLICKED) changed();
            return TRUE;
        case rg_page_album_pattern:
            if (code == EN_CHANGE) changed();
            return TRUE;
        case rg_page_downsample_dsp:
            if (code == CBN_SELCHANGE) chose_downsampler();
            return TRUE;
        case rg_page_true_peak_dsp:
            if (code == CBN_SELCHANGE) chose_upsampler();
            return TRUE;
        case rg_page_downsample_configure:
            if (code == BN_CLICKED) configure(m_downsample);
            return TRUE;
        case rg_page_true_peak_configure:
            if (code == BN_CLICKED) configure(m_true_peak);
            return TRUE;
        default:
            return FALSE;
        }
    }

    void chose_downsampler() {
        const auto index = SendDlgItemMessage(m_hwnd, rg_page_downsample_dsp, CB_GETCURSEL, 0, 0);
        const std::optional<dsp_preset> before = m_downsample;
        // Covers the automatic entry and also -1, the answer when nothing is selected.
        if (index <= 0) {
            m_downsample.reset();
        } else {
            resampler_entry& entry = *m_resamplers[static_cast<std::size_t>(index - 1)].entry;
            // Choosing the resampler that is already in use keeps its preset, and with it any
            // settings made through Configure. Another one gets a new preset for 44100 Hz.
            if (!m_downsample || m_downsample->get_owner() != entry.get_guid())
                m_downsample = preset_for(entry, 44100);
        }
        update_buttons();
        // Compares with the preset from before, so that picking the same entry again does not mark
        // the page as changed.
        if (before != m_downsample) changed();
    }

    void chose_upsampler() {
        const auto index = SendDlgItemMessage(m_hwnd, rg_page_true_peak_dsp, CB_GETCURSEL, 0, 0);
        // Positions 0 to 2 are the automatic factors, so position 4 stands for resampler 1.
        if (index < 3) {
            m_true_peak.reset();
        } else {
            resampler_entry& entry = *m_resamplers[static_cast<std::size_t>(index - 3)].entry;
            if (!m_true_peak || m_true_peak->get_owner() != entry.get_guid())
                m_true_peak = preset_for(entry, 96000);
        }
        update_buttons();
        // Called without a comparison: a move from 2x to 4x leaves m_true_peak empty both times,
        // yet it changes the factor that apply() stores.
        changed();
    }

    // Takes the member by reference, so one method serves both Configure buttons. It does nothing
    // when there is no preset or when the preset's resampler is not installed.
    void configure(std::optional<dsp_preset>& preset) {
        if (!preset) return;
        const int found = matching(preset);
        if (found < 0) return;
        // The popup edits a copy, which replaces the preset only if the call returns true.
        dsp_preset copy = *preset;
        HWND owner = m_hwnd;
        // Climbs to the outermost window, so that the popup belongs to that one and not to this
        // embedded page.
        while (GetParent(owner))
            owner = GetParent(owner);
        if (m_resamplers[static_cast<std::size_t>(found)].entry->show_config_popup(copy,
                                                                                  ui::detail::to_handle(owner))) {
            preset = copy;
            changed();
        }
    }

    // Configure needs a preset to work on, so its button is enabled only while one is held. Must
    // be called after each change of the two presets.
    void update_buttons() {
        EnableWindow(GetDlgItem(m_hwnd, rg_page_downsample_configure), m_downsample ? TRUE : FALSE);
        EnableWindow(GetDlgItem(m_hwnd, rg_page_true_peak_configure), m_true_peak ? TRUE : FALSE);
    }

    bool checked(int id) { return SendDlgItemMessage(m_hwnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void set_check(int id, bool on) { SendDlgItemMessage(m_hwnd, id, BM_SETCHECK, on ? BST_CHECKED : 0, 0); }
    // Filling the controls is no edit.
    void changed() {
        if (m_loading) return;
        m_changed = true;
        // Called on each edit, also when the flag was already set.
        m_callback->on_state_changed();
    }

    service_ptr_t<preferences_page_callback> m_callback;
    HWND m_hwnd = nullptr;
    std::vector<resampler> m_resamplers;
    // Empty means automatic selection. For the true-peak list the factor is then read from the
    // list position.
    std::optional<dsp_preset> m_downsample, m_true_peak;
    bool m_changed = false;
    bool m_loading = false;
};

service_factory_single_t<rg_scanner_page_service, preferences_page> g_scanner_page;

} // namespace

service_ptr_t<preferences_page_instance>
rg_scanner_page_service::instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) {
    // The pointer owns the page before create() runs, so the page is released if create() throws.
    service_ptr_t<scanner_page> page = new service_impl_t<scanner_page>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}
