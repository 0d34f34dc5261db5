// The active playlist as a report list view: one row per entry, a cell per
// shown column (the display pattern's two parts by default; the header's
// context menu shows or hides the module's and every provider's columns, a
// drag on the header moves them, a click sorts the playlist by the column
// and a second click reverses it; the set, order and widths are stored),
// the list named for a screen reader by the active playlist's name (what
// its selected tab reads), the selection and focus kept equal to the playlist manager's both ways,
// the playing entry's row drawn bold in the link colour, key presses offered
// to the keyboard shortcuts first (then Ctrl+A selects every row and Delete
// removes the selected ones, as the Edit menu does), the context menu of the
// selected entries ended by the Edit menu's Selection commands, and a
// double click or Enter that plays the entry.
// Main thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/com.h"
#include "platform/ui/core/exchange/drag_drop.h"
#include "platform/ui/core/types.h"
#include "plugins/ui-std/column_set.h"
#include "sdk/playlist/playlist.h"
#include "sdk/titleformat/titleformat.h"
#include "sdk/ui/ui_selection.h"

namespace ui_std {

// Offers a key press, with the modifiers held now, to the keyboard shortcuts;
// true when one ran.
bool offer_key_to_shortcuts(ui::UINT vk);

class playlist_view : private playlist_callback_impl_base {
public:
    // Makes the list as a child of parent with the control id.
    playlist_view(ui::HWND parent, int id);
    ~playlist_view();
    playlist_view(const playlist_view&) = delete;
    playlist_view& operator=(const playlist_view&) = delete;

    ui::HWND handle() const { return m_list; }

    // Reads every row of the active playlist again, and its name.
    void refill();
    // The parent's WM_NOTIFY from the list; true when it took it.
    bool on_notify(const ui::NMHDR& header, ui::LRESULT& result);
    // The parent's WM_CONTEXTMENU from the list, at a screen point
    // ((-1, -1): from the keyboard, at the focus row).
    void context_menu(ui::POINT screen);
    // Focuses the row and scrolls it into view.
    void focus_row(std::size_t row);
    // The list's header window.
    ui::HWND header() const;
    // The header's context menu at a screen point ((-1, -1): from the
    // keyboard, below the header's left end): every available column with a
    // tick for the shown ones; choosing one shows or hides it.
    void column_menu(ui::POINT screen);
    // The shown columns in the order shown, with their widths now.
    std::vector<shown_column> shown_columns() const;

    // Splits a formatted row at its first tab into its two column texts.
    static std::pair<std::string, std::string> columns(const std::string& formatted);

private:
    void on_items_added(std::size_t playlist, std::size_t, const metadb_handle_list_t&,
                        const zcl::bit_array&) override;
    void on_items_reordered(std::size_t playlist, const std::size_t*, std::size_t) override;
    void on_items_removed(std::size_t playlist, const zcl::bit_array&, std::size_t, std::size_t) override;
    void on_items_selection_change(std::size_t playlist, const zcl::bit_array&,
                                   const zcl::bit_array&) override;
    void on_item_focus_change(std::size_t playlist, std::size_t, std::size_t to) override;
    void on_items_modified(std::size_t playlist, const zcl::bit_array&) override;
    void on_items_modified_fromplayback(std::size_t playlist, const zcl::bit_array& mask, uint32_t) override;
    void on_items_replaced(std::size_t playlist, const zcl::bit_array&,
                           const zcl::list_base_const_t<playlist_item_replacement>&) override;
    void on_item_ensure_visible(std::size_t playlist, std::size_t item) override;
    void on_playlist_activate(std::size_t, std::size_t) override { refill(); }
    void on_playlist_renamed(std::size_t playlist, const char*, std::size_t) override {
        if (is_active(playlist)) name_list();
    }
    void on_playlists_removed(const zcl::bit_array&, std::size_t, std::size_t) override { refill(); }
    void on_default_format_changed() override { refill(); }

    bool is_active(std::size_t playlist);
    // Puts the columns of the set into the list, in its order, and fills it.
    void apply_columns(std::vector<shown_column> set);
    // Writes the shown set to the configuration store.
    void store_columns() const;
    // Sorts the active playlist by the column of the sub-item; the same
    // column twice in a row reverses the order.
    void sort_by(int sub_item);
    // Formats the entry and puts its two texts into the row (a new row
    // inserted at its place when insert).
    void write_row(std::size_t playlist, std::size_t row, bool insert);
    // The list's selection and focus from the manager's.
    void read_states();
    // Reads the track records of the playlist's rows ahead of formatting them.
    void read_records(std::size_t playlist);
    // The list's accessible name from the active playlist's; a reader is
    // told when it changes.
    void name_list();
    // The list's custom draw: marks the playing row.
    ui::LRESULT custom_draw(ui::NMLVCUSTOMDRAW& draw);
    // A key press in the list; true when a shortcut took it.
    bool on_key(ui::UINT vk);
    void play(int row);
    // Tracks dropped at a screen point: the player's own data object's,
    // inserted into the active playlist before the row there (at its end
    // elsewhere). False when nothing was taken.
    bool drop_tracks(ui::IDataObject* data, ui::POINTL screen);

    static ui::LRESULT list_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR id, ui::DWORD_PTR self);

    ui::HWND m_list = nullptr;
    // The list's drop target (null when it could not be registered).
    ui::com_ptr<ui::IDropTarget> m_drop_target;
    // The accessible name given to the list (empty: none).
    std::string m_name;
    playlist_manager::ptr m_manager;
    service_ptr_t<titleformat_object> m_script;
    std::vector<column_def> m_available;
    // By sub-item: the column and its compiled display script (null for the
    // pattern columns).
    std::vector<column_def> m_columns;
    std::vector<service_ptr_t<titleformat_object>> m_column_scripts;
    // Stored columns no provider offers now: kept in the store for when it
    // comes back.
    std::vector<shown_column> m_absent;
    // The sub-item the playlist was last sorted by from the header, and
    // whether that sort was the reversed one.
    int m_sorted = -1;
    bool m_descending = false;
    service_ptr_t<ui_selection_holder> m_selection;
    // Set while the view writes the manager's states into the list, so the
    // list's change notifications do not go back to the manager.
    bool m_reading = false;
    // The last key-down went to a shortcut or the view.
    bool m_key_taken = false;
    // The playing row of this paint (SIZE_MAX: none shown), its bold font
    // (made at the first need) and the font it replaced in the paint.
    std::size_t m_playing_row = SIZE_MAX;
    ui::HFONT m_bold = nullptr;
    ui::HGDIOBJ m_font_before = nullptr;
};

} // namespace ui_std
