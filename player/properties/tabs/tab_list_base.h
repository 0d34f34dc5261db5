// The common part of the Properties tabs: an owner-data list window over
// the shared state, in the colour scheme of the user-interface
// configuration, driven by the window through the tab interface.
//
// Main thread. A tab is made with make_properties_tab, so that its last
// release on any thread destroys it (and its window) on the main thread.
#pragma once

#include "player/properties/dialog/properties_tab.h"
#include "player/properties/tabs/tab_commands.h"
#include "sdk/ui/user_interface.h"
#include "uilib/list/CListControlOwnerData.h"

#include <functional>
#include <memory>

namespace MultiProperties {

inline constexpr ui::UINT vk_F2 = 0x71;

// Whether exactly Ctrl (without Shift, Alt) or Ctrl+Shift are held.
bool ctrl_alone();
bool ctrl_shift_alone();

class CListControlTabBase : public IPropertiesTab,
                            public IListControlOwnerDataHost,
                            private ui_config_callback {
public:
    // The list of a tab: tells the tab when an in-place edit cycle ends.
    class tab_list : public CListControlOwnerData {
    public:
        using CListControlOwnerData::CListControlOwnerData;
        std::function<void()> onEditDone;
        void tableEdit_done() override {
            if (onEditDone) onEditDone();
        }
        // Rows of the tab's own height (0: the list's).
        int rowHeight = 0;
        int GetItemHeight() const override {
            return rowHeight > 0 ? rowHeight : CListControlOwnerData::GetItemHeight();
        }
        // A cell that the tab draws itself (an image).
        std::function<bool(size_t item, size_t column)> drawsCell;
        std::function<void(size_t item, size_t column, ui::HDC dc, const ui::RECT& rect)> drawCell;
        void RenderSubItemText(size_t item, size_t column, const ui::RECT& cell, const ui::RECT& update,
                               ui::HDC dc, bool allowColors) override {
            if (drawsCell && drawCell && drawsCell(item, column))
                drawCell(item, column, dc, cell);
            else
                CListControlOwnerData::RenderSubItemText(item, column, cell, update, dc, allowColors);
        }
        // How many columns a cell covers; null: the list's.
        std::function<size_t(size_t item, size_t column)> cellSpan;
        size_t GetSubItemSpan(size_t item, size_t column) const override {
            return cellSpan ? cellSpan(item, column) : CListControlOwnerData::GetSubItemSpan(item, column);
        }
        // The kind of a cell; null: the list's.
        std::function<const cell_type*(size_t item, size_t column)> cellType;
        const cell_type* GetCellType(size_t item, size_t column) const override {
            const cell_type* type = cellType ? cellType(item, column) : nullptr;
            return type ? type : CListControlOwnerData::GetCellType(item, column);
        }
    };

    explicit CListControlTabBase(CPropertiesState::ptr state);
    ~CListControlTabBase() override;
    CListControlTabBase(const CListControlTabBase&) = delete;
    CListControlTabBase& operator=(const CListControlTabBase&) = delete;

    // Creates the list window as a child of parent.
    void createWindow(ui::HWND parent);

    ui::HWND getWindow() override { return m_list.m_hWnd; }
    void setFocusToTab() override;
    void setTabFont(ui::HFONT font) override;

    tab_list& list() { return m_list; }
    const tabColorScheme_t& colorScheme() const { return m_scheme; }
    // Reads the scheme again; true when it changed (the list then takes it).
    bool refreshColorScheme();
    // How often a changed scheme was applied to the list.
    int schemeChanges() const { return m_schemeChanges; }

    // The selected rows in order.
    std::vector<std::size_t> selectedRows() const;

    // Fills the list's context menu; false shows none. The chosen item goes
    // to runCommand.
    virtual bool buildContextMenu(ui::HMENU) { return false; }
    // Shows the context menu at a screen point (-1, -1: at the focus item),
    // when the list agrees that a menu is due there.
    void showContextMenu(ui::POINT screen);

protected:
    CPropertiesState::ptr m_state;
    tab_list m_list{this};
    bool m_ready = false;

private:
    void ui_fonts_changed() override {}
    void ui_colors_changed() override;

    service_ptr_t<ui_config_manager> m_config;
    tabColorScheme_t m_scheme;
    int m_schemeChanges = 0;
};

// The tabs the window makes.
IPropertiesTab::ptr make_details_tab(ui::HWND parent, const CPropertiesState::ptr& state);
IPropertiesTab::ptr make_metadata_tab(ui::HWND parent, const CPropertiesState::ptr& state);
IPropertiesTab::ptr make_artwork_tab(ui::HWND parent, const CPropertiesState::ptr& state);

} // namespace MultiProperties
