// Property items of a property tree: one typed value per tree row, shown as
// its label, " : " and its value text, with a default value and the value
// last loaded from or written to a settings source. Editable kinds open an
// in-place box under their row, or a popup menu placed under it; an item
// without a source, or under a row whose state image is 1 (a cleared box),
// is drawn grey and opens nothing. Every change of value posts
// UWM_CFGTREE_CHANGED to the tree's parent.
//
// The tree (cfgtree::TreeCtrl) owns its items through shared pointers and
// hands them its messages; an open editor reaches its item through a weak
// pointer, so a tree or row that goes while the editor is open leaves the
// editor's end with nothing to touch. Main thread (the tree's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/types.h"
#include "platform/ui/wtl/message_map.h"

namespace cfgtree {

// An item's value changed (posted to the tree's parent; wParam, lParam 0).
inline constexpr ui::UINT UWM_CFGTREE_CHANGED = ui::WM_APP + 0x15D;
// Start editing the tree item in wParam (posted to the tree).
inline constexpr ui::UINT UWM_CFGTREE_EDIT = ui::WM_APP + 0x15E;
// A state-image change announced and not yet confirmed (posted to the tree;
// wParam new index << 16 | old index, lParam the tree item).
inline constexpr ui::UINT UWM_CFGTREE_STATE_CHANGED = ui::WM_APP + 0x15F;

// A click closer than this to the end of an edit is the click that ended it.
inline constexpr uint32_t kEditClickGuardMs = 100;

} // namespace cfgtree

// Where items read their values from and write them to, by key.
class IAvSettings {
public:
    virtual int32_t GetInt(const char* key, int32_t default_value) = 0;
    virtual bool SetInt(const char* key, int32_t value) = 0;
    virtual std::string GetText(const char* key, const std::string& default_value) = 0;
    virtual bool SetText(const char* key, const std::string& value) = 0;

protected:
    ~IAvSettings() = default;
};

namespace cfgtree::prop {

class Base : public ui::CMessageMap, public std::enable_shared_from_this<Base> {
public:
    explicit Base(const char* key) : m_key(key) {}
    virtual ~Base() = default;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    virtual void Attach(ui::HWND tree, ui::HTREEITEM item) = 0;
    virtual void Detach() = 0;
    // 1 when the value differs from the one last applied, else 0.
    virtual int GetState() = 0;
    // Writes a changed value through the settings source.
    virtual void Apply() = 0;
    virtual bool DiffersFromDefault() = 0;
    virtual void ResetToDefault() = 0;
    // Takes the source (null: none) and loads the value from it.
    virtual void Bind(IAvSettings* settings) = 0;
    virtual IAvSettings* GetSettings() = 0;
    // The item's own entries of the tree's context menu; none here.
    virtual void AppendMenuItems(ui::HMENU) {}
    // True when the command was one of the item's entries.
    virtual bool OnMenuCommand(ui::UINT) { return false; }

    const char* key() const { return m_key; }

protected:
    const char* m_key;
};

// The tree-binding part every kind shares.
class Binding : public Base {
public:
    using Base::Base;
    void Detach() override {
        m_tree = nullptr;
        m_item = nullptr;
    }
    IAvSettings* GetSettings() override { return m_settings; }
    ui::HWND tree() const { return m_tree; }
    ui::HTREEITEM tree_item() const { return m_item; }
    const std::string& label() const { return m_label; }
    // Drawn grey and not editable: no source, or under a cleared box.
    bool IsDisabled() const;
    // The row selected in place of editing a disabled item: the nearest
    // ancestor under a cleared box, else the item's own.
    ui::HTREEITEM BlockingItem() const;

protected:
    // Stores the binding and takes the row's text as the label.
    void attach_binding(ui::HWND tree, ui::HTREEITEM item);
    void set_row_text(const std::string& text);
    void post_changed();
    // TVN_ITEMCHANGING and the custom-draw stages of the item's own row.
    bool handle_row_notify(ui::LPARAM lparam, ui::LRESULT& result);

    std::string m_label;
    ui::HTREEITEM m_item = nullptr;
    ui::HWND m_tree = nullptr;
    IAvSettings* m_settings = nullptr;
};

template <class T> class Value : public Binding {
public:
    Value(const char* key, T default_value)
        : Binding(key), m_applied(default_value), m_default(default_value), m_current(default_value) {}

    ui::BOOL ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::LRESULT& result, ui::DWORD map_id) override;
    void Attach(ui::HWND tree, ui::HTREEITEM item) override {
        attach_binding(tree, item);
        RefreshText();
    }
    int GetState() override { return m_applied != m_current ? 1 : 0; }
    void Apply() override;
    bool DiffersFromDefault() override { return m_current != m_default; }
    void ResetToDefault() override {
        if (DiffersFromDefault()) SetValue(m_default);
    }
    void Bind(IAvSettings* settings) override;

    virtual void Validate(T&) {}
    virtual T GetValue() { return m_current; }
    // Nothing for the current value; else stores it (unvalidated), refreshes
    // the row and posts one UWM_CFGTREE_CHANGED.
    virtual void SetValue(const T& value);
    virtual std::string GetValueText() = 0;
    virtual void RefreshText() { set_row_text(m_label + " : " + GetValueText()); }

    const T& default_value() const { return m_default; }
    const T& applied_value() const { return m_applied; }

protected:
    T m_applied;
    T m_default;
    T m_current;
};

template <class T> class Control : public Value<T> {
public:
    explicit Control(T default_value) : Value<T>("value", default_value) {}

    ui::BOOL ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::LRESULT& result, ui::DWORD map_id) override;
    // Inserts the editor row under the item and opens the editor over it.
    virtual void BeginEdit();
    virtual void EndEdit(ui::HWND editor, bool cancelled);
    using end_callback = std::function<void(ui::HWND editor, bool cancelled)>;
    // The editor's window, or null when none opened. rect may be changed.
    virtual ui::HWND InstantiateControl(end_callback on_end, ui::RECT& rect) = 0;
    virtual void CommitControl(ui::HWND editor) = 0;

    uint32_t last_end_time() const { return m_last_end; }

protected:
    // The callback an editor holds: a weak hold on the item, so an item
    // gone before the editor's end is not reached. It ends the edit it was
    // made for once: an editor that reports its end again (its focus lost
    // as it goes) commits nothing more.
    end_callback make_end_callback();
    // Where a popup menu of the item opens: under the row's text, in screen
    // coordinates; false when the row has no rectangle.
    bool popup_point(ui::POINT& at) const;
    uint32_t m_last_end = 0;
    uint32_t m_edit = 0; // the open edit's number; 0 when none is open
    uint32_t m_edits = 0;
};

class Int : public Control<uint32_t> {
public:
    using Control::Control;
    std::string GetValueText() override { return std::to_string(m_current); }
    ui::HWND InstantiateControl(end_callback on_end, ui::RECT& rect) override;
    void CommitControl(ui::HWND editor) override;
};

class IntMinMax : public Int {
public:
    IntMinMax(uint32_t default_value, uint32_t minimum, uint32_t maximum, std::string unit = {})
        : Int(default_value), m_min(minimum), m_max(maximum), m_unit(std::move(unit)) {}
    ui::BOOL ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::LRESULT& result, ui::DWORD map_id) override;
    void Validate(uint32_t& value) override;
    ui::HWND InstantiateControl(end_callback on_end, ui::RECT& rect) override;
    void CommitControl(ui::HWND editor) override;
    // "(0-100)", or "(0-100 %)" with the unit "%".
    std::string RangeText() const;

    uint32_t minimum() const { return m_min; }
    uint32_t maximum() const { return m_max; }

protected:
    uint32_t m_min = 0;
    uint32_t m_max = 0x7FFFFFFF;
    std::string m_unit;
};

// A value chosen from a menu by position: entry i stands for first + i.
class EnumByPosition : public Control<uint32_t> {
public:
    // The item owns menu (destroyed with it).
    EnumByPosition(uint32_t default_value, ui::HMENU menu, int32_t first, int32_t last)
        : Control(default_value), m_menu(menu), m_first(first), m_last(last) {}
    ~EnumByPosition() override;
    void Validate(uint32_t& value) override;
    std::string GetValueText() override;
    void BeginEdit() override;
    ui::HWND InstantiateControl(end_callback, ui::RECT&) override { return nullptr; }
    void CommitControl(ui::HWND) override {}
    virtual void OnPopupCommand(ui::HMENU menu, ui::UINT command);
    virtual void CheckCurrentItem(ui::HMENU menu);

protected:
    ui::HMENU m_menu = nullptr;
    int32_t m_first = 0;
    int32_t m_last = 0;
};

class String : public Control<std::string> {
public:
    using Control::Control;
    std::string GetValueText() override { return m_current; }
    ui::HWND InstantiateControl(end_callback on_end, ui::RECT& rect) override;
    void CommitControl(ui::HWND editor) override;
};

// A text chosen from a menu of variants.
class StringVariants : public Control<std::string> {
public:
    using Control::Control;
    std::string GetValueText() override { return m_current; }
    void BeginEdit() override;
    ui::HWND InstantiateControl(end_callback, ui::RECT&) override { return nullptr; }
    void CommitControl(ui::HWND) override {}
    virtual void CheckCurrentItem(ui::HMENU menu);

    std::vector<std::string> m_variants;
};

// A row that only groups others: its text is its creator's.
class Group : public Value<char> {
public:
    explicit Group(const char* key, char default_value = 0) : Value(key, default_value) {}
    std::string GetValueText() override { return {}; }
    void RefreshText() override {}
};

} // namespace cfgtree::prop
