// The binding of a preferences page's controls to the plug-in's settings.
// Each option ties one control (or a combo and its menu) to one setting: it
// loads the stored value when the page opens, reports whether the control
// differs from the stored value (changed) and from the default
// (resettable), stores on apply, shows the default on reset, and tells its
// listeners of every value its control shows. options::Page owns a page's
// options and answers the preferences host. Main thread; the settings
// themselves may be read on any thread (their own atomics and locks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/sdk/ui/dark_mode_hooks.h"
#include "plugins/video/ui/options/combo_drop_down.h"
#include "plugins/video/ui/options/criteria_combo.h"
#include "plugins/video/ui/options/group_separator.h"
#include "sdk/preferences_page.h"

namespace options {

inline constexpr uint32_t kChanged = preferences_state::changed;
inline constexpr uint32_t kNeedsRestart = preferences_state::needs_restart;
inline constexpr uint32_t kResettable = preferences_state::resettable;

// The page's timer that repaints it once after the first layout.
inline constexpr ui::UINT_PTR kRedrawTimer = 1035;
inline constexpr ui::UINT kRedrawDelayMs = 100;

// One control bound to one setting. window is always the page's dialog.
class Option {
public:
    virtual ~Option() = default;
    // Stores the control's value into the setting.
    virtual void apply(ui::HWND window) = 0;
    virtual uint32_t state(ui::HWND window) = 0;
    // Binds to the control and shows the stored value.
    virtual void init(ui::HWND window) = 0;
    // True when the control is this option's and the notification means its
    // value changed.
    virtual bool on_command(ui::HWND window, int id, int code) = 0;
    // Shows the default; the setting is not touched.
    virtual void reset(ui::HWND window) = 0;
};

template <typename T> class Publisher {
public:
    using Listener = std::function<void(const T&)>;
    void subscribe(Listener listener) { m_listeners.push_back(std::move(listener)); }
    void publish(const T& value) const {
        for (const Listener& l : m_listeners)
            l(value);
    }

private:
    std::vector<Listener> m_listeners;
};

// The text of one of the plug-in's strings in the user's language.
std::string LoadText(int id);

// What the option kinds over one control share. Cfg is a cfgex setting
// with get, get_default and set (set fires the setting's change signal only
// when the value moved); T its value type.
template <typename Cfg, typename T> class OptionImpl : public Option, public Publisher<T> {
public:
    OptionImpl(Cfg& setting, int id) : m_setting(setting), m_id(id) {}

    void init(ui::HWND window) override {
        write(window, m_setting.get());
        this->publish(read(window));
    }
    bool on_command(ui::HWND window, int id, int code) override {
        if (id != m_id || !accepts(code)) return false;
        this->publish(read(window));
        return true;
    }
    void apply(ui::HWND window) override { m_setting.set(read(window)); }
    uint32_t state(ui::HWND window) override {
        const T shown = read(window);
        return (shown != m_setting.get() ? kChanged : 0) |
               (shown != m_setting.get_default() ? kResettable : 0);
    }
    void reset(ui::HWND window) override {
        write(window, m_setting.get_default());
        this->publish(read(window));
    }

    // The value the control shows.
    virtual T read(ui::HWND window) = 0;
    virtual void write(ui::HWND window, const T& value) = 0;

    int id() const { return m_id; }
    Cfg& setting() const { return m_setting; }

protected:
    // Whether a notification from the control means its value changed.
    virtual bool accepts(int code) const = 0;

    Cfg& m_setting;
    const int m_id;
};

// A check box.
class Bool : public OptionImpl<cfgex::int_t<bool>, bool> {
public:
    using OptionImpl::OptionImpl;
    void init(ui::HWND window) override;
    bool read(ui::HWND window) override;
    void write(ui::HWND window, const bool& value) override;
    // The page's dialog, known from init on.
    ui::HWND dialog() const { return m_dialog; }

protected:
    bool accepts(int) const override { return true; }

private:
    ui::HWND m_dialog = nullptr;
};

// An option whose change asks for a restart of the player before it takes
// effect.
template <typename Base> class OptionNeedsRestart : public Base {
public:
    using Base::Base;
    uint32_t state(ui::HWND window) override {
        const uint32_t s = Base::state(window);
        return (s & kChanged) ? (s | kNeedsRestart) : s;
    }
};

// An edit box for an unsigned number with its up-down control. Text that is
// no number reads as the default; a number outside the range, however many
// digits it has, reads as the nearest end of it.
template <typename T = unsigned int, typename Cfg = cfgex::int_t<unsigned int>> class IntT;

template <>
class IntT<unsigned int, cfgex::int_t<unsigned int>>
    : public OptionImpl<cfgex::int_t<unsigned int>, unsigned int> {
public:
    IntT(cfgex::int_t<unsigned int>& setting, int edit_id, int up_down_id)
        : OptionImpl(setting, edit_id), m_up_down(up_down_id) {}
    void init(ui::HWND window) override;
    unsigned int read(ui::HWND window) override;
    void write(ui::HWND window, const unsigned int& value) override;

    // The value of text within [minimum, maximum]; none for text that is not
    // all digits.
    static std::optional<unsigned int> parse(const std::string& text, unsigned int minimum,
                                             unsigned int maximum);

protected:
    bool accepts(int code) const override;

private:
    const int m_up_down;
};
using Int = IntT<>;

// An edit box for a text, taken as it is.
class String : public OptionImpl<cfgex::string, std::string> {
public:
    using OptionImpl::OptionImpl;
    std::string read(ui::HWND window) override;
    void write(ui::HWND window, const std::string& value) override;

protected:
    bool accepts(int code) const override;
};

// The shared half of the enumeration drop-downs.
class EnumBase {
protected:
    // Subclasses the combo and fills it: one entry per string id, its item
    // data the entry's value.
    static void fill(CComboBoxMenuDropDown& drop_down, ui::HWND combo, const std::vector<int>& texts);
    static int selected(ui::HWND combo);
    static void select(ui::HWND combo, int value);
    static bool is_selchange(int code);
};

// A drop-down list with one entry per value, in value order, shown as a
// menu.
template <typename E> class EnumT : public OptionImpl<cfgex::enum_t<E>, E>, private EnumBase {
public:
    // texts: the string ids of the values, in value order.
    EnumT(cfgex::enum_t<E>& setting, int combo_id, std::vector<int> texts)
        : OptionImpl<cfgex::enum_t<E>, E>(setting, combo_id), m_texts(std::move(texts)) {}

    void init(ui::HWND window) override {
        fill(m_drop_down, ui::GetDlgItem(window, this->m_id), m_texts);
        OptionImpl<cfgex::enum_t<E>, E>::init(window);
    }
    // Nothing selected reads as value 0.
    E read(ui::HWND window) override { return static_cast<E>(selected(ui::GetDlgItem(window, this->m_id))); }
    // A value without an entry leaves the selection as it is.
    void write(ui::HWND window, const E& value) override {
        select(ui::GetDlgItem(window, this->m_id), static_cast<int>(value));
    }

protected:
    bool accepts(int code) const override { return is_selchange(code); }

private:
    std::vector<int> m_texts;
    CComboBoxMenuDropDown m_drop_down;
};

// The untyped core of a drop-down whose last value stands for a text the
// user gives (a folder, a file, a free text): the standard values, the text
// when there is one, and an action item that asks for a new text.
class CustomChoiceBase : public Option, public CComboBoxMenuDropDown {
public:
    struct Choices {
        std::vector<int> standard; // string ids of the standard values, in value order
        int action = 0;            // string id of the item that asks for a text
        int custom = 0;            // the value that stands for the text
    };

    void init(ui::HWND window) override;
    bool on_command(ui::HWND window, int id, int code) override;
    void apply(ui::HWND window) override;
    uint32_t state(ui::HWND window) override;
    void reset(ui::HWND window) override;

    // Asks for a new text, starting from current; none when cancelled.
    virtual std::optional<std::string> pick(const std::string& current) = 0;
    // What the standard value at index (in value order) reads as, in the
    // box and in its menu: its string.
    virtual std::string standard_text(int index) const;

    int pending_value() const { return m_pending_value; }
    const std::string& pending_string() const { return m_pending_string; }
    int value_count() const { return static_cast<int>(m_choices.standard.size()) + 1; }

protected:
    CustomChoiceBase(int combo_id, cfgex::string& text_setting, Choices choices, int current, int def,
                     std::function<void(int)> store, std::function<int()> stored);

    void fill_menu(ui::HMENU menu) override;
    bool on_menu_command(ui::UINT id) override;
    virtual void published(int value) = 0;

private:
    void display();

    const int m_id;
    cfgex::string& m_text_setting;
    const Choices m_choices;
    const int m_default;
    std::function<void(int)> m_store;
    std::function<int()> m_stored;
    int m_pending_value;
    std::string m_pending_string;
};

template <typename E, typename Cfg = cfgex::enum_t<E>>
class CustomChoiceEnumT : public CustomChoiceBase, public Publisher<E> {
public:
    CustomChoiceEnumT(Cfg& setting, cfgex::string& text_setting, int combo_id, Choices choices)
        : CustomChoiceBase(
              combo_id, text_setting, std::move(choices), static_cast<int>(setting.get()),
              static_cast<int>(setting.get_default()), [&setting](int v) { setting.set(static_cast<E>(v)); },
              [&setting] { return static_cast<int>(setting.get()); }) {}
    CustomChoiceEnumT(const CustomChoiceEnumT&) = delete;
    CustomChoiceEnumT& operator=(const CustomChoiceEnumT&) = delete;

private:
    void published(int value) override { this->publish(static_cast<E>(value)); }
};

// The custom text is a folder, chosen with the player's folder picker.
template <typename E, typename Cfg = cfgex::enum_t<E>> class Dir : public CustomChoiceEnumT<E, Cfg> {
public:
    using CustomChoiceEnumT<E, Cfg>::CustomChoiceEnumT;
    std::optional<std::string> pick(const std::string& current) override;
};

// The custom text is a file, chosen with the player's file-open picker and
// its one filter.
template <typename E, typename Cfg = cfgex::enum_t<E>> class File : public CustomChoiceEnumT<E, Cfg> {
public:
    using CustomChoiceEnumT<E, Cfg>::CustomChoiceEnumT;
    std::optional<std::string> pick(const std::string& current) override;
    void set_filter(std::string name, std::string pattern) {
        m_filter_name = std::move(name);
        m_filter_pattern = std::move(pattern);
    }

private:
    std::string m_filter_name;
    std::string m_filter_pattern = "*.*";
};

// The custom text comes from a callable the page sets; none without one.
template <typename E, typename Cfg = cfgex::enum_t<E>>
class CustomStringEnumT : public CustomChoiceEnumT<E, Cfg> {
public:
    using Callback = std::function<std::optional<std::string>(const std::string&)>;
    using CustomChoiceEnumT<E, Cfg>::CustomChoiceEnumT;
    void set_callback(Callback callback) { m_callback = std::move(callback); }
    std::optional<std::string> pick(const std::string& current) override {
        if (!m_callback) return std::nullopt;
        return m_callback(current);
    }

private:
    Callback m_callback;
};

// The pickers behind Dir and File: the chosen path with the path variables
// put back, none when cancelled. owner: the combo.
std::optional<std::string> PickFolder(ui::HWND owner, const std::string& current);
std::optional<std::string> PickFile(ui::HWND owner, const std::string& current,
                                    const std::string& filter_name, const std::string& filter_pattern);
// Where the file picker opens for a stored path: up to and including the
// last "/" of an absolute path; anything else as it is.
std::string FileStartFolder(const std::string& expanded);

template <typename E, typename Cfg> std::optional<std::string> Dir<E, Cfg>::pick(const std::string& current) {
    return PickFolder(this->window(), current);
}
template <typename E, typename Cfg>
std::optional<std::string> File<E, Cfg>::pick(const std::string& current) {
    return PickFile(this->window(), current, m_filter_name, m_filter_pattern);
}

// A drop-down that chooses a named entry of a criteria repository.
class Criteria : public Option {
public:
    // last_entry: the string id of the menu's last item, which opens the
    // repository's editor.
    Criteria(cfgex::string& setting, std::string repo, int combo_id, int last_entry)
        : m_id(combo_id), m_combo(std::move(repo), setting, last_entry) {}

    void init(ui::HWND window) override;
    bool on_command(ui::HWND window, int id, int code) override;
    void apply(ui::HWND) override { m_combo.apply_choice(); }
    uint32_t state(ui::HWND) override;
    void reset(ui::HWND) override;

    CriteriaComboBox& combo() { return m_combo; }

private:
    const int m_id;
    CriteriaComboBox m_combo;
};

// Enables the control while the check box is checked, disables it
// otherwise, from the first value the box shows.
void EnableWhenChecked(Bool& option, int control_id);

// The shared half of every preferences page of the plug-in. A page derives
// from ui::CDialogImpl first and Page second; its message map handles its
// own messages and then chains to Page's (CHAIN_MSG_MAP(options::Page)).
// The host's counting does nothing: the page lives as long as the tabbed
// dialog that made it.
class Page : public preferences_page_instance, public deridod_sdk::CDarkModeHooks {
public:
    Page(service_ptr_t<preferences_page_callback> callback, bool redraw_after_init = false,
         ui_config_manager* config = nullptr);
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    int release() noexcept override { return 1; }
    int add_ref() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override;

    // The OR of the options' states.
    uint32_t get_state() override;
    void apply() override;
    void reset() override;

    template <typename O> O& add(std::unique_ptr<O> option) {
        O& added = *option;
        m_options.push_back(std::move(option));
        return added;
    }
    Bool& add_bool(cfgex::int_t<bool>& setting, int check_box_id);
    Int& add_int(cfgex::int_t<unsigned int>& setting, int edit_id, int up_down_id);
    Criteria& add_criteria(cfgex::string& setting, std::string repo, int combo_id, int last_entry);

    // Draws the group box as a header in the page's header font: the group
    // box's font, 1.3 times as high.
    void add_group_header(ui::HWND dialog, int group_box_id);

    // The shared message handling; the page's map chains here.
    ui::BOOL ProcessWindowMessage(ui::HWND hWnd, ui::UINT uMsg, ui::WPARAM wParam, ui::LPARAM lParam,
                                  ui::LRESULT& lResult, ui::DWORD dwMsgMapID = 0);

    bool silent() const { return m_silent; }
    // The header font's height for a group box font's height.
    static int header_height(int height);

protected:
    // Tells the host the state may have moved, unless the page is silent.
    void changed();

private:
    service_ptr_t<preferences_page_callback> m_callback;
    const bool m_redraw_after_init;
    bool m_silent = true;
    std::vector<std::unique_ptr<Option>> m_options;
    ui::HWND m_window = nullptr; // from WM_INITDIALOG on
    ui::HFONT m_header_font = nullptr;
    std::vector<std::unique_ptr<GroupSeparator>> m_headers;
};

} // namespace options
