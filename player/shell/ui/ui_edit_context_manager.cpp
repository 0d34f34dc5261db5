// The edit context manager, the empty default context and the contexts bound
// to a playlist, whose index follows playlist insertions, reorders and
// removals.
#include "player/shell/ui/ui_edit_context_manager.h"

#include <exception>
#include <string>

#include "foundation/zcl/exceptions.h"
#include "player/shell/menus/flows/sort_commands.h"
#include "player/shell/ui/playlist_index.h"
#include "sdk/playlist/playlist_helpers.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/ui_selection.h"

namespace tlyn_shell {

namespace {

// The playlist search command of the playlist view.
constexpr GUID guid_playlist_search = {
    0x3189BE4E, 0xD8D2, 0x486D, {0x8D, 0x7D, 0x4D, 0xC2, 0x55, 0x90, 0x55, 0x15}};

// Changes to the list of playlists, which can move the bound playlist to another index. The
// active-playlist kind listens to nothing more, because it has no selection to feed.
constexpr uint32_t events_of_active_context =
    playlist_flag_playlist_created | playlist_flag_playlists_reorder | playlist_flag_playlists_removed;
// Adds the item events that can change which tracks are selected or which handles stand for them;
// the item callbacks below answer each by feeding the selection anew.
constexpr uint32_t events_of_bound_context =
    events_of_active_context | playlist_flag_items_added | playlist_flag_items_reordered |
    playlist_flag_items_removed | playlist_flag_items_selection_change | playlist_flag_items_replaced;

// Nothing to edit: no flags, no items.
class default_context : public ui_edit_context {
public:
    void initialize() override {}
    void finalize() override {}
    uint32_t get_flags() override { return 0; }
    void select_all() override {}
    void select_none() override {}
    void get_selection(metadb_handle_list_t& out) override { out.remove_all(); }
    void clear_selected() override {}
    void crop_selection() override {}
    void clear() override {}
    void get_all_items(metadb_handle_list_t& out) override { out.remove_all(); }
    void get_selection_type(GUID& out) override { out = zcl::guid_null; }
    void get_selection_mask(zcl::bit_array_var&) override {}
    void set_selection(const zcl::bit_array&, const zcl::bit_array&) override {}
    std::size_t get_item_count(std::size_t) override { return 0; }
    void get_item(metadb_handle_ptr&, std::size_t) override { throw zcl::exception_invalid_params(); }
    void get_items(metadb_handle_list_t& out, const zcl::bit_array&) override { out.remove_all(); }
    bool is_item_selected(std::size_t) override { return false; }
    bool remove_items(const zcl::bit_array&) override { return false; }
    bool reorder_items(const std::size_t*, std::size_t) override { return false; }
    std::size_t get_selection_count(std::size_t) override { return 0; }
    void search() override {}
    void undo_backup() override {}
    bool undo_restore() override { return false; }
    bool redo_restore() override { return false; }
    std::size_t insert_items(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return SIZE_MAX;
    }
    std::size_t query_insert_mark() override { return SIZE_MAX; }
};

// A context bound to one playlist. The active-playlist kind only follows the
// playlist's index; the kind made for a view also feeds the UI selection with
// that playlist's selection while it is active.
class playlist_context : public ui_edit_context_playlist, private playlist_callback_empty<playlist_callback> {
public:
    playlist_context(std::size_t playlist, bool feeds_selection)
        : m_manager(playlist_manager::get()), m_playlist(playlist), m_feeds_selection(feeds_selection) {
        // Registered from construction, not from initialize, so the index stays right for a
        // context that was made but not yet activated. The destructor must unregister, since the
        // manager is given a plain pointer.
        m_manager->register_callback(this,
                                     feeds_selection ? events_of_bound_context : events_of_active_context);
    }
    ~playlist_context() { m_manager->unregister_callback(this); }

    void initialize() override {
        if (!m_feeds_selection) return;
        // The holder must exist before feed_selection, which does nothing without one. Feeding
        // here publishes the present selection without waiting for the next playlist event.
        m_holder = ui_selection_manager::get()->acquire_selection_holder();
        feed_selection();
    }
    // Without the holder, later item events feed nothing, while the index is still followed; a new
    // initialize acquires another holder.
    void finalize() override { m_holder.release(); }

    uint32_t get_flags() override {
        // SIZE_MAX means that the context has no playlist, and so nothing to edit.
        if (m_playlist == SIZE_MAX) return 0;
        const uint32_t lock = m_manager->playlist_lock_get_filter_mask(m_playlist);
        uint32_t flags = ui_edit_context_flags::positional;
        // The lock's mask names what is forbidden, so a clear bit grants the flag. With only
        // filter_add set, the context can still remove and reorder but lacks can_add.
        if (!(lock & playlist_lock::filter_remove)) flags |= ui_edit_context_flags::can_remove;
        if (!(lock & playlist_lock::filter_reorder)) flags |= ui_edit_context_flags::can_reorder;
        if (m_manager->playlist_is_undo_available(m_playlist)) flags |= ui_edit_context_flags::can_undo;
        if (m_manager->playlist_is_redo_available(m_playlist)) flags |= ui_edit_context_flags::can_redo;
        if (m_manager->get_active_playlist() == m_playlist)
            flags |= ui_edit_context_flags::is_active_playlist;
        if (!(lock & playlist_lock::filter_add)) flags |= ui_edit_context_flags::can_add;
        return flags;
    }
    void get_selection(metadb_handle_list_t& out) override {
        playlist_helpers::items_selected(*m_manager, m_playlist, out);
    }
    void get_all_items(metadb_handle_list_t& out) override {
        playlist_helpers::items_in_mask(*m_manager, m_playlist, out, zcl::bit_array_true());
    }
    void get_selection_type(GUID& out) override {
        // A context made for a view always answers guid_null, even when its playlist happens to be
        // the active one.
        const bool active =
            !m_feeds_selection && m_playlist != SIZE_MAX && m_manager->get_active_playlist() == m_playlist;
        out = active ? ui_selection_type::active_playlist_selection : zcl::guid_null;
    }
    // The mask and the count: one walk of the selection the playlist keeps,
    // not a question per entry.
    void get_selection_mask(zcl::bit_array_var& out) override {
        if (m_playlist == SIZE_MAX) return;
        struct reader final : playlist_enum_callback {
            explicit reader(zcl::bit_array_var& o) : out(o) {}
            bool on_item(std::size_t position, const metadb_handle_ptr&, bool selected) override {
                // Clear bits are written too, so what the mask held before does not matter; it
                // needs room for get_item_count() positions.
                out.set(position, selected);
                return true;
            }
            zcl::bit_array_var& out;
        } walk(out);
        m_manager->playlist_enum_items(m_playlist, walk, zcl::bit_array_true());
    }
    void set_selection(const zcl::bit_array& affected, const zcl::bit_array& state) override {
        m_manager->playlist_set_selection(m_playlist, affected, state);
    }
    std::size_t get_item_count(std::size_t = SIZE_MAX) override {
        return m_playlist == SIZE_MAX ? 0 : m_manager->playlist_get_item_count(m_playlist);
    }
    void get_item(metadb_handle_ptr& out, std::size_t index) override {
        if (m_playlist == SIZE_MAX || !playlist_helpers::item_handle_at(*m_manager, m_playlist, index, out))
            throw zcl::exception_invalid_params();
    }
    void get_items(metadb_handle_list_t& out, const zcl::bit_array& mask) override {
        playlist_helpers::items_in_mask(*m_manager, m_playlist, out, mask);
    }
    bool is_item_selected(std::size_t index) override {
        return playlist_helpers::is_entry_selected(*m_manager, m_playlist, index);
    }
    bool remove_items(const zcl::bit_array& mask) override {
        return m_manager->playlist_remove_items(m_playlist, mask);
    }
    bool reorder_items(const std::size_t* order, std::size_t count) override {
        return m_manager->playlist_reorder_items(m_playlist, order, count);
    }
    std::size_t get_selection_count(std::size_t max) override {
        // The test for 0 is needed because on_item counts before it compares: a selected first
        // entry would give 1 for a max of 0.
        if (m_playlist == SIZE_MAX || max == 0) return 0;
        struct counter final : playlist_enum_callback {
            explicit counter(std::size_t m) : max(m) {}
            bool on_item(std::size_t, const metadb_handle_ptr&, bool selected) override {
                if (selected) ++count;
                // Stops the walk once the limit is reached. With entries 3, 5 and 9 selected and a
                // max of 2, it ends at entry 5 and returns 2; a max of 1 is enough to learn
                // whether anything is selected.
                return count < max;
            }
            const std::size_t max;
            std::size_t count = 0;
        } walk(max);
        m_manager->playlist_enum_items(m_playlist, walk, zcl::bit_array_true());
        return walk.count;
    }
    void search() override {
        // The search command is given no playlist, so it is run only while the one bound here is
        // active.
        if (m_playlist == SIZE_MAX || m_manager->get_active_playlist() != m_playlist) return;
        try {
            if (!mainmenu_commands::g_execute(guid_playlist_search))
                console_broadcast(
                    (std::string(search_failed_text) + "the search command is not installed").c_str());
        } catch (const std::exception& e) {
            console_broadcast((std::string(search_failed_text) + e.what()).c_str());
        }
    }
    void undo_backup() override { m_manager->playlist_undo_backup(m_playlist); }
    bool undo_restore() override { return m_manager->playlist_undo_restore(m_playlist); }
    bool redo_restore() override { return m_manager->playlist_redo_restore(m_playlist); }
    std::size_t insert_items(std::size_t base, const metadb_handle_list_t& items,
                             const zcl::bit_array& selection) override {
        return m_manager->playlist_insert_items(m_playlist, base, items, selection);
    }
    std::size_t query_insert_mark() override {
        const std::size_t focus =
            m_playlist == SIZE_MAX ? SIZE_MAX : m_manager->playlist_get_focus_item(m_playlist);
        // The mark is the focused entry, or the end when there is no focus: with 10 entries and
        // the focus on 4 it is 4, without a focus 10. With no playlist the count, and so the mark,
        // is 0.
        return focus == SIZE_MAX ? get_item_count() : focus;
    }
    std::size_t get_playlist_number() override { return m_playlist; }

private:
    void feed_selection() {
        // Events also arrive before initialize and after finalize; there is no holder then, and
        // the UI selection is left alone.
        if (m_holder.is_empty()) return;
        metadb_handle_list_t selection;
        get_selection(selection);
        m_holder->set_selection(selection);
    }
    void item_event(std::size_t playlist) {
        // The callbacks name a playlist by its index. The comparison holds only because the
        // playlist callbacks below keep m_playlist current.
        if (playlist == m_playlist) feed_selection();
    }

    void on_items_added(std::size_t p, std::size_t, const metadb_handle_list_t&,
                        const zcl::bit_array&) override {
        item_event(p);
    }
    void on_items_reordered(std::size_t p, const std::size_t*, std::size_t) override { item_event(p); }
    void on_items_removed(std::size_t p, const zcl::bit_array&, std::size_t, std::size_t) override {
        item_event(p);
    }
    void on_items_selection_change(std::size_t p, const zcl::bit_array&, const zcl::bit_array&) override {
        item_event(p);
    }
    void on_items_replaced(std::size_t p, const zcl::bit_array&,
                           const zcl::list_base_const_t<playlist_item_replacement>&) override {
        item_event(p);
    }
    void on_playlist_created(std::size_t index, const char*, std::size_t) override {
        // The index is corrected even while the context is inactive, so a kept context goes on
        // naming the same playlist instead of whichever now has its old index.
        m_playlist = playlist_index_after_insert(m_playlist, index);
    }
    void on_playlists_reorder(const std::size_t* order, std::size_t count) override {
        m_playlist = playlist_index_after_reorder(m_playlist, order, count);
    }
    void on_playlists_removed(const zcl::bit_array& mask, std::size_t old_count, std::size_t) override {
        m_playlist = playlist_index_after_removal(m_playlist, mask, old_count);
    }

    playlist_manager::ptr m_manager;
    // The present index of the bound playlist, SIZE_MAX for none; only the constructor and the
    // three playlist callbacks write it.
    std::size_t m_playlist;
    const bool m_feeds_selection;
    // Held only by the feeding kind, between initialize and finalize.
    service_ptr_t<ui_selection_holder> m_holder;
};

service_ptr_t<ui_edit_context_playlist> make_playlist_context(std::size_t playlist, bool feeds_selection) {
    return new service_impl_main_thread_t<playlist_context>(playlist, feeds_selection);
}

} // namespace

ui_edit_context_manager_impl::ui_edit_context_manager_impl()
    : m_default(new service_impl_t<default_context>()) {}

uint32_t ui_edit_context_manager_impl::advance() {
    // The wrap goes from UINT32_MAX to 1, so 0 is never handed out as a cookie.
    m_counter = m_counter == UINT32_MAX ? 1 : m_counter + 1;
    return m_counter;
}

uint32_t ui_edit_context_manager_impl::set_context_active(ui_edit_context::ptr context) {
    core_api::ensure_main_thread();
    if (m_explicit.is_valid()) {
        // Moved out before finalize, so a call back into the manager from there no longer finds
        // the old context. Finalizing it before the new one starts also lets it give up its
        // selection holder first.
        ui_edit_context::ptr old = std::move(m_explicit);
        old->finalize();
    }
    m_explicit = context;
    if (m_explicit.is_valid()) m_explicit->initialize();
    return advance();
}

void ui_edit_context_manager_impl::unset_context_active(uint32_t cookie) {
    core_api::ensure_main_thread();
    // A window that lost the role may report late: if A got cookie 5 and B then got 6, A's call
    // with 5 changes nothing and B's context stays.
    if (cookie != m_counter) return;
    if (m_explicit.is_valid()) {
        ui_edit_context::ptr old = std::move(m_explicit);
        old->finalize();
    }
    // One cookie covers both kinds of activation, so both are cleared and get_context goes back to
    // its default.
    m_explicit_playlist = false;
}

uint32_t ui_edit_context_manager_impl::set_playlist_context_active() {
    core_api::ensure_main_thread();
    if (m_explicit.is_valid()) {
        ui_edit_context::ptr old = std::move(m_explicit);
        old->finalize();
    }
    // Only the choice is recorded; get_context looks up the playlist at each call, so a later
    // change of the active playlist is followed.
    m_explicit_playlist = true;
    return advance();
}

ui_edit_context::ptr ui_edit_context_manager_impl::get_context() {
    core_api::ensure_main_thread();
    // A context that was set explicitly wins over both playlist flags; m_default remains when
    // neither flag is set.
    if (m_explicit.is_valid()) return m_explicit;
    if (m_explicit_playlist || m_playlist_default) return active_playlist_context();
    return m_default;
}

ui_edit_context::ptr ui_edit_context_manager_impl::active_playlist_context() {
    const std::size_t active = playlist_manager::get()->get_active_playlist();
    // The cached context follows its playlist's index, so moving the active playlist does not make
    // it stale, while activating another one does. A replaced context is only released: this kind
    // acquires no holder, so it needs no finalize.
    if (m_cached.is_valid() && m_cached->get_playlist_number() == active) return m_cached;
    service_ptr_t<ui_edit_context_playlist> fresh = make_playlist_context(active, false);
    m_cached = fresh;
    fresh->initialize();
    return fresh;
}

service_ptr_t<ui_edit_context_playlist>
ui_edit_context_manager_impl::create_playlist_context(std::size_t playlist) {
    core_api::ensure_main_thread();
    // The result is not active yet: it starts feeding the UI selection when set_context_active
    // initializes it.
    return make_playlist_context(playlist, true);
}

void ui_edit_context_manager_impl::disable_playlist_default() {
    core_api::ensure_main_thread();
    // From here on the active playlist is used only after set_playlist_context_active; with no
    // explicit context either, get_context gives the empty one.
    m_playlist_default = false;
    m_cached.release();
}

namespace {

// Made on first use: the playlist manager it reaches is up by then.
class manager_factory : public service_factory_base {
public:
    manager_factory() : service_factory_base(ui_edit_context_manager::class_guid) {}
    void instance_create(service_ptr& out) override {
        // One object for the process, so the cookies and the active context are shared by all who
        // ask for the service.
        static service_impl_single_t<ui_edit_context_manager_impl> object;
        out = static_cast<ui_edit_context_manager*>(&object);
    }
};

manager_factory g_manager_factory;

// The Sort commands of the main menu act on the context the Edit commands
// see: the one a window made active, else the active playlist's. A program
// without the manager has nothing to sort.
const bool g_sort_source_set = [] {
    // Only the function is handed over during static initialisation. The manager is looked up when
    // the function is called, so a sort sees the context that is active at that moment.
    set_sort_edit_context_source([]() -> service_ptr_t<ui_edit_context> {
        service_ptr_t<ui_edit_context_manager> manager;
        if (!std_api_try_get(manager)) return {};
        return manager->get_context();
    });
    return true;
}();

} // namespace

} // namespace tlyn_shell
