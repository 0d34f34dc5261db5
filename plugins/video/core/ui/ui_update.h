// The plug-in's shared state of menu items, toolbar buttons and dialog
// controls: one table of command ids with their enabled, checked and radio
// states pushed into registered popup menus and dialogs; the popup menus of
// attached windows, whose sub-menu items are greyed when nothing in them is
// enabled and whose command items show the command's current shortcut after
// a tab; and command names mapped to ids. Main thread, like the windows it
// serves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/core/types.h"
#include "sdk/service/service.h"

// Element kinds and state bits of the update table.
inline constexpr unsigned UPDUI_MENUPOPUP = 0x0001;
inline constexpr unsigned UPDUI_MENUBAR = 0x0002;
inline constexpr unsigned UPDUI_CHILDWINDOW = 0x0004;
inline constexpr unsigned UPDUI_TOOLBAR = 0x0008;
inline constexpr unsigned UPDUI_STATUSBAR = 0x0010;
inline constexpr unsigned UPDUI_DISABLED = 0x0100;
inline constexpr unsigned UPDUI_CHECKED = 0x0200;
inline constexpr unsigned UPDUI_RADIO = 0x0800;

class UiUpdate : public service_base {
    TAM_SERVICE_INTERFACE(UiUpdate, service_base,
                          {0xA642021E, 0x2F17, 0x47E7, {0x9B, 0x6F, 0x63, 0x12, 0x78, 0x65, 0xA1, 0x7D}})
public:
    // 1. An empty text removes the id's shortcut text.
    virtual void SetShortcutText(ui::WORD id, const std::string& text) = 0;
    // 2. The named accelerators of the table become their commands' texts.
    virtual void LoadShortcutTexts(ui::HACCEL table) = 0;
    // 3.
    virtual void ClearShortcutTexts() = 0;
    // 4. Items first..last keep the shortcut part of their own text.
    virtual void KeepShortcutRange(ui::WORD first, ui::WORD last) = 0;
    // 5. The window's messages pass this service first (popup menus); its
    // entry goes with the window. False when it cannot be subclassed.
    virtual bool AttachWindow(ui::HWND window) = 0;
    // 6, 7. Update elements (null: ignored).
    virtual void AddToolBar(ui::HWND toolbar) = 0;
    virtual void AddChildWindowContainer(ui::HWND dialog) = 0;
    // 8.
    virtual void RemoveUpdateElement(ui::WORD id) = 0;
    // 10. The states into the dialogs' controls: all when forced, else the
    // changed ones.
    virtual void UpdateAll(bool force) = 0;
    // 11. Unless the id is there already.
    virtual void AddUpdateElement(ui::WORD id, unsigned kinds) = 0;
    // 12-14. Nothing for an id not in the table.
    virtual void Enable(ui::WORD id, bool enable, bool force) = 0;
    virtual void SetCheck(ui::WORD id, bool checked, bool force) = 0;
    // The id becomes the radio choice of first..last; the others of the
    // range lose it.
    virtual void SetRadio(ui::WORD id, ui::WORD first, ui::WORD last, bool force) = 0;
    // 15, 16. A plain map (null name: nothing; the default for a name not
    // set).
    virtual void SetCommandId(const char* name, ui::WORD id) = 0;
    virtual ui::WORD CommandId(const char* name, ui::WORD default_id) = 0;
};

class UiUpdateImpl : public UiUpdate {
public:
    void SetShortcutText(ui::WORD id, const std::string& text) override;
    void LoadShortcutTexts(ui::HACCEL table) override;
    void ClearShortcutTexts() override { m_shortcuts.clear(); }
    void KeepShortcutRange(ui::WORD first, ui::WORD last) override { m_kept[first] = last; }
    bool AttachWindow(ui::HWND window) override;
    void AddToolBar(ui::HWND toolbar) override;
    void AddChildWindowContainer(ui::HWND dialog) override;
    void RemoveUpdateElement(ui::WORD id) override { m_table.erase(id); }
    void UpdateAll(bool force) override;
    void AddUpdateElement(ui::WORD id, unsigned kinds) override { m_table.try_emplace(id, entry{kinds, 0, true}); }
    void Enable(ui::WORD id, bool enable, bool force) override;
    void SetCheck(ui::WORD id, bool checked, bool force) override;
    void SetRadio(ui::WORD id, ui::WORD first, ui::WORD last, bool force) override;
    void SetCommandId(const char* name, ui::WORD id) override;
    ui::WORD CommandId(const char* name, ui::WORD default_id) override;

    // A message loop's idle pass: the changed states pushed out.
    void OnIdle() { UpdateAll(false); }
    // The popup of an attached window about to show: the table's states,
    // then sub-menu items and shortcut texts.
    void OnInitMenuPopup(ui::HMENU menu);
    // The registration ids of the attached windows still there.
    std::vector<int> AttachedIds() const;
    // The state bits of the id; 0 for one not in the table.
    unsigned State(ui::WORD id) const;

private:
    struct entry {
        unsigned kinds = 0;
        unsigned state = 0;
        bool changed = false;
    };
    void set_state(ui::WORD id, unsigned clear, unsigned set, bool force);
    void write_states(ui::HMENU menu) const;
    bool kept(ui::WORD id) const;
    static ui::LRESULT attached_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                     ui::UINT_PTR id, ui::DWORD_PTR data);

    std::map<ui::WORD, entry> m_table;
    std::vector<std::pair<ui::HWND, unsigned>> m_elements; // window, kind
    int m_next_id = 1;
    std::map<int, ui::HWND> m_attached;
    std::map<ui::WORD, std::string> m_shortcuts;
    std::map<ui::WORD, ui::WORD> m_kept;
    std::map<std::string, ui::WORD> m_names;
};

// The plug-in's one update service.
UiUpdateImpl& TheUiUpdate();

// Drops the first "..." of the window's title, if there is one.
void RemoveTitleEllipsis(ui::HWND window);
