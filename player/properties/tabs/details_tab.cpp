// The Details tab: the information rows of the track property providers in
// groups, read-only, copied as text.
#include "player/properties/tabs/tab_list_base.h"

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/input.h"
#include "sdk/config/cfg_var.h"
#include "sdk/service/console.h"
#include "uilib/clipboard.h"

namespace MultiProperties {

namespace {

constexpr GUID name_width_guid = {
    0x514F9432, 0x8D2F, 0x4DF8, {0x9C, 0xFE, 0xD2, 0x57, 0xFE, 0xA5, 0xED, 0x01}};

config_int_value cfg_name_width(name_width_guid, 400);

} // namespace

// The rows are read from m_state->detailGroups whenever the list asks for them; the tab keeps no
// copy, so a new table shows up once fieldsReset makes the list reload.
class CListControlDetails final : public CListControlTabBase {
public:
    using CListControlTabBase::CListControlTabBase;

    void create(ui::HWND parent) {
        createWindow(parent);
        m_list.list_header_create(ui::HDS_FULLDRAG);
        m_list.list_header_add_column("Name", column_width_pixels(cfg_name_width.get(), m_state->dpi[0]));
        m_list.list_header_add_column("Value", -1); // the rest of the width
        // Only from here on does listColumnsChanged store the width, so notices raised while the
        // header is being built cannot overwrite the saved one.
        m_ready = true;
        m_reset = m_state->fieldsReset->subscribe([this] {
            // Goes first because the selection holds row positions of the old table, which may
            // name other rows or none in the new one.
            m_list.SelectNone();
            m_list.ReloadData();
        });
        m_list.ReloadData();
    }

    // ---- the tab ----
    std::string tabName() override { return "Details"; }
    bool appendSelectionMenu(ui::HMENU menu) override {
        // An empty selection still gets the entry, greyed and with nothing under it. Once
        // attached, the submenu is destroyed together with menu.
        ui::HMENU sub = ui::CreatePopupMenu();
        const bool any = !selectedRows().empty();
        if (any) ui::AppendMenu(sub, ui::MF_STRING, cmdDetailsCopy, "Copy\tCtrl+C");
        ui::AppendMenu(menu, ui::MF_POPUP | (any ? 0 : ui::MF_GRAYED), reinterpret_cast<ui::UINT_PTR>(sub),
                       "Selection");
        return true;
    }
    bool buildContextMenu(ui::HMENU menu) override {
        ui::AppendMenu(menu, ui::MF_STRING, cmdDetailsCopy, "Copy\tCtrl+C");
        return true;
    }
    bool runCommand(unsigned id) override {
        if (id != cmdDetailsCopy) return false;
        copy();
        return true;
    }

    void copy() {
        const std::string text = details_copy_text(m_state->detailGroups.get(), selectedRows());
        try {
            clipboard_scope scope(m_list.m_hWnd);
            ui::EmptyClipboard();
            clipboard_set_text(text.c_str());
        } catch (const std::exception& e) {
            console_broadcast_labelled("Clipboard operation failed", e.what());
        }
    }

    // ---- the list ----
    size_t listGetItemCount(ctx_t) override {
        return m_state->detailGroups ? m_state->detailGroups->rows.size() : 0;
    }
    // Checks the position for the callbacks below: null without a table or past its end. The
    // pointer goes into the table's own vector, so it is for use within the call and not for
    // keeping.
    const detailRow_t* row(size_t item) const {
        const auto& table = m_state->detailGroups;
        return table && item < table->rows.size() ? &table->rows[item] : nullptr;
    }
    std::string listGetSubItemText(ctx_t, size_t item, size_t subItem) override {
        const detailRow_t* r = row(item);
        if (!r) return {};
        return subItem == 0 ? r->name : subItem == 1 ? r->value : std::string();
    }
    std::string listGetItemName(ctx_t, size_t item) override {
        const detailRow_t* r = row(item);
        if (!r) return {};
        // Name "Codec" with value "FLAC" reads "Codec : FLAC"; an empty value gives just "Codec".
        return r->value.empty() ? r->name : r->name + " : " + r->value;
    }
    uint64_t listGetItemGroup(ctx_t, size_t item) override {
        const detailRow_t* r = row(item);
        return r ? r->group : 0;
    }
    // item is a row position, not a group number: the group is taken from that row and then looked
    // up for its name.
    std::string listGetGroupHeaderText(ctx_t, size_t item) override {
        const detailRow_t* r = row(item);
        return r && m_state->detailGroups ? details_group_name(*m_state->detailGroups, r->group)
                                          : std::string();
    }
    // Editable here only means that an edit box may open on the value; listGetEditFlags makes that
    // box read-only, so the text is there to select but not to change.
    bool listIsColumnEditable(ctx_t, size_t subItem) override { return subItem == 1; }
    uint32_t listGetEditFlags(ctx_t, size_t, size_t) override { return InPlaceEdit::editFlagReadOnly; }
    std::string listGetEditText(ctx_t, size_t item, size_t subItem, size_t& lineCount) override {
        lineCount = 1;
        const detailRow_t* r = row(item);
        return r && subItem == 1 ? r->value : std::string();
    }
    void listSubItemClicked(ctx_t, size_t item, size_t subItem) override {
        if (subItem == 1 && row(item)) m_list.tableEdit_start(item, 1);
    }
    bool listKeyDown(ctx_t, ui::UINT vkey, ui::UINT, ui::UINT) override {
        if (vkey == 'C' && ctrl_alone()) {
            copy();
            return true;
        }
        if (vkey == vk_F2) {
            const size_t focus = m_list.GetFocusItem();
            // The focus may be on no row, which row() turns into null; the key still counts as
            // handled.
            if (row(focus)) m_list.tableEdit_start(focus, 1);
            return true;
        }
        return false;
    }
    void listColumnsChanged(ctx_t) override {
        if (m_ready) cfg_name_width.set(column_width_stored(m_list.GetColumnWidth(0), m_state->dpi[0]));
    }

private:
    // Kept as long as the tab, since the callback uses this. As a member of the derived class it
    // is destroyed before the base class's m_list.
    std::unique_ptr<callback_registry::token> m_reset;
};

IPropertiesTab::ptr make_details_tab(ui::HWND parent, const CPropertiesState::ptr& state) {
    auto tab = make_properties_tab<CListControlDetails>(state);
    tab->create(parent);
    return tab;
}

} // namespace MultiProperties
