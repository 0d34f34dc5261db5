// The track list that the Edit commands act on: a view's own list or a
// playlist. Implementations provide the primitives; the selection and
// clean-up operations have default forms built on them, and the sorting
// conveniences below are shared by every implementation. Main thread.
#pragma once

#include "foundation/zcl/containers/bit_array.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

#include <cstddef>
#include <cstdint>

class ui_edit_context : public service_base {
    TAM_SERVICE_INTERFACE(ui_edit_context, service_base,
                          {0xF9BA651B, 0x52DD, 0x466F, {0xAA, 0x77, 0xA9, 0x7A, 0x74, 0x98, 0x80, 0x7E}})
public:
    using ptr = service_ptr_t<ui_edit_context>;

    virtual void initialize() = 0;                                          // 3
    virtual void finalize() = 0;                                            // 4
    virtual uint32_t get_flags() = 0;                                       // 5
    virtual void select_all();                                              // 6
    virtual void select_none();                                             // 7
    // 8. The selected tracks.
    virtual void get_selection(metadb_handle_list_t& out);
    virtual void clear_selected();                                          // 9
    // 10. Removes what is not selected.
    virtual void crop_selection();
    virtual void clear();                                                   // 11
    virtual void get_all_items(metadb_handle_list_t& out);                  // 12
    virtual void get_selection_type(GUID& out) = 0;                         // 13
    virtual void get_selection_mask(zcl::bit_array_var& out) = 0;           // 14
    virtual void set_selection(const zcl::bit_array& affected, const zcl::bit_array& state) = 0; // 15
    // 16. limit: callers ask 1 or 2 for "any" or "more than one".
    virtual std::size_t get_item_count(std::size_t limit = SIZE_MAX) = 0;
    // 17. zcl::exception_invalid_params for an index out of range.
    virtual void get_item(metadb_handle_ptr& out, std::size_t index) = 0;
    virtual void get_items(metadb_handle_list_t& out, const zcl::bit_array& mask) = 0; // 18
    virtual bool is_item_selected(std::size_t index) = 0;                   // 19
    virtual bool remove_items(const zcl::bit_array& mask) = 0;             // 20
    virtual bool reorder_items(const std::size_t* order, std::size_t count) = 0; // 21
    // 22. Counting stops at `max`.
    virtual std::size_t get_selection_count(std::size_t max = SIZE_MAX);
    virtual void search() = 0;                                              // 23
    virtual void undo_backup() = 0;                                         // 24
    virtual bool undo_restore() = 0;                                        // 25
    virtual bool redo_restore() = 0;                                        // 26
    virtual std::size_t insert_items(std::size_t base, const metadb_handle_list_t& items,
                                     const zcl::bit_array& selection) = 0;  // 27
    virtual std::size_t query_insert_mark() = 0;                            // 28

    // Alias of clear().
    void remove_all() { clear(); }
    // Tells `receiver` the selected state of every position in order.
    void get_selection(zcl::bit_array_var& receiver);
    // Sorts the whole list, or only its selected entries among themselves,
    // by a title-formatting pattern; without a pattern, in a random order.
    // A pattern that does not compile leaves the list alone.
    void sort_by_format(const char* pattern, bool selection_only);
};

// An edit context bound to one playlist.
class ui_edit_context_playlist : public ui_edit_context {
    TAM_SERVICE_INTERFACE(ui_edit_context_playlist, ui_edit_context,
                          {0x6DEC364D, 0x29F2, 0x47C8, {0xAF, 0x93, 0xBD, 0x35, 0x56, 0x3F, 0xA2, 0x25}})
public:
    // 29. SIZE_MAX when none.
    virtual std::size_t get_playlist_number() = 0;
};

// Bits of ui_edit_context::get_flags.
namespace ui_edit_context_flags {
inline constexpr uint32_t can_remove = 1;
inline constexpr uint32_t can_reorder = 2;
inline constexpr uint32_t can_undo = 4;
inline constexpr uint32_t can_redo = 8;
// Items are read by position and removed by a position mask: what the
// clean-up commands need, together with can_remove.
inline constexpr uint32_t positional = 16;
inline constexpr uint32_t is_active_playlist = 32;
inline constexpr uint32_t can_add = 64;
} // namespace ui_edit_context_flags

// Which list the Edit commands act on: the context a focused view set, else
// one bound to the active playlist, else an empty default. Main thread only
// (the fatal check elsewhere).
class ui_edit_context_manager : public service_base {
    TAM_SERVICE_INTERFACE(ui_edit_context_manager, service_base,
                          {0x3807F161, 0xAA17, 0x47DF, {0x80, 0xF1, 0x0E, 0xFC, 0xD2, 0x19, 0xB7, 0xA1}})
public:
    // Position 3. Finalizes the context set before, initializes this one;
    // the cookie (never 0) withdraws it.
    virtual uint32_t set_context_active(ui_edit_context::ptr context) = 0;
    // Position 4. Only the cookie of the latest activation does anything.
    virtual void unset_context_active(uint32_t cookie) = 0;
    // Position 5.
    virtual ui_edit_context::ptr get_context() = 0;
    // Position 6. A new context bound to the playlist; while active it feeds
    // the UI selection with that playlist's selection.
    virtual service_ptr_t<ui_edit_context_playlist> create_playlist_context(std::size_t playlist) = 0;
    // Position 7. From now on get_context falls back to the empty default
    // context instead of the active playlist.
    virtual void disable_playlist_default() = 0;
    // Position 8. Makes the active-playlist context the explicit one.
    virtual uint32_t set_playlist_context_active() = 0;

    static service_ptr_t<ui_edit_context_manager> get() { return service_get_checked<ui_edit_context_manager>(); }
};
