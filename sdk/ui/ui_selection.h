// The process-wide UI selection: the tracks that the user's focused view
// holds, fed by the views through selection holders and read by every view
// that shows or acts on "the selection". When nothing useful is selected (or
// the user prefers it) the playing track stands in for it. Main thread only:
// every operation that registers, changes or notifies checks it.
#pragma once

#include <cstdint>

#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

// Where a selection came from.
namespace ui_selection_type {
// The active playlist's selected items.
inline constexpr GUID active_playlist_selection = {
    0x47502BA1, 0x816D, 0x4A3E, {0xAD, 0xE5, 0xA7, 0xA9, 0x86, 0x0A, 0x67, 0xDB}};
// Every item of the active playlist.
inline constexpr GUID active_playlist_all = {
    0xB3CC1030, 0xEF26, 0x45CF, {0xA8, 0x4A, 0x7F, 0xC1, 0x69, 0xBC, 0x9F, 0xFB}};
// The playing track, standing in for the selection.
inline constexpr GUID now_playing = {
    0x994C0D0E, 0x319E, 0x45F3, {0x92, 0xFC, 0x51, 0x86, 0x16, 0xE7, 0x3A, 0xDC}};
// The tracks selected in a view of the media library.
inline constexpr GUID media_library_viewer = {
    0xFDA07C56, 0x05D0, 0x4B84, {0x9F, 0xBD, 0xA8, 0xBE, 0x55, 0x6D, 0x47, 0x4D}};
// Left behind: the last holder has gone.
inline constexpr GUID fallback = {
    0xD154DEDA, 0x7BE7, 0x4075, {0x80, 0x9A, 0x64, 0x7D, 0xF8, 0x19, 0xE5, 0x74}};
} // namespace ui_selection_type

// Bits of the flags word of the _ex operations.
namespace ui_selection_flags {
// The raw selection: the playing track never stands in for it.
inline constexpr uint32_t no_now_playing = 1;
} // namespace ui_selection_flags

// Told when the selection changes. Not counted: the owner unregisters it
// before it goes. Main thread.
class ui_selection_callback {
public:
    // Position 0. May unregister itself (or others); must not set the
    // selection (the fatal check).
    virtual void on_selection_changed(const metadb_handle_list_t& selection) = 0;

protected:
    ~ui_selection_callback() = default;
};

// A view's stake in the selection: what it sets through its holder is the
// selection until another holder sets something. Dropping the last holder
// marks the selection as left behind. Main thread.
class ui_selection_holder : public service_base {
    TAM_SERVICE_INTERFACE(ui_selection_holder, service_base,
                          {0x02EC9B7A, 0x93A5, 0x434D, {0x85, 0x46, 0xED, 0x1D, 0xBB, 0x24, 0x35, 0xD0}})
public:
    // Position 3. set_selection_ex(selection, null GUID).
    virtual void set_selection(const metadb_handle_list_t& selection) = 0;
    // Position 4. From now on the holder stands for the active playlist's
    // selected items; later calls do nothing.
    virtual void set_playlist_selection_tracking() = 0;
    // Position 5. From now on the holder stands for every item of the active
    // playlist; later calls do nothing.
    virtual void set_playlist_tracking() = 0;
    // Position 6. The fatal check when called from a selection callback.
    virtual void set_selection_ex(const metadb_handle_list_t& selection, const GUID& type) = 0;
};

class ui_selection_manager : public service_base {
    TAM_SERVICE_INTERFACE(ui_selection_manager, service_base,
                          {0xD8EE46C7, 0x27AD, 0x4881, {0xB1, 0x33, 0x14, 0x96, 0xC0, 0xE7, 0xEE, 0x67}})
public:
    // Position 3. get_selection_ex(out, 0).
    virtual void get_selection(metadb_handle_list_t& out) = 0;
    // Position 4. register_callback_ex(callback, 0).
    virtual void register_callback(ui_selection_callback* callback) = 0;
    // Position 5. Also drops the callback's type filter.
    virtual void unregister_callback(ui_selection_callback* callback) = 0;
    // Position 6. A new holder.
    virtual service_ptr_t<ui_selection_holder> acquire_selection_holder() = 0;
    // Position 7. get_selection_type_ex(0).
    virtual GUID get_selection_type() = 0;

    static service_ptr_t<ui_selection_manager> get() { return service_get_checked<ui_selection_manager>(); }
};

class ui_selection_manager_v2 : public ui_selection_manager {
    TAM_SERVICE_INTERFACE(ui_selection_manager_v2, ui_selection_manager,
                          {0x2740B6C1, 0x449D, 0x40CC, {0x8A, 0x79, 0x38, 0x0C, 0x77, 0xE8, 0xDF, 0xC2}})
public:
    // Position 8. out is emptied, then gets the playing track when it stands
    // in (ui_selection_flags), else the selection.
    virtual void get_selection_ex(metadb_handle_list_t& out, uint32_t flags) = 0;
    // Position 9. ui_selection_type::now_playing when the playing track
    // stands in, else the selection's own type.
    virtual GUID get_selection_type_ex(uint32_t flags) = 0;
    // Position 10. Adds the callback, or changes its flags. With bit 0 set
    // it hears every raw change; without, the selection as get_selection
    // reports it.
    virtual void register_callback_ex(ui_selection_callback* callback, uint32_t flags) = 0;
};

class ui_selection_manager_v3 : public ui_selection_manager_v2 {
    TAM_SERVICE_INTERFACE(ui_selection_manager_v3, ui_selection_manager_v2,
                          {0x43810513, 0x4528, 0x4CCD, {0x9B, 0xA9, 0xE0, 0xD0, 0x0D, 0xD0, 0x3D, 0xAB}})
public:
    // Position 11. The callback hears only the types it watches.
    virtual void watch_type(ui_selection_callback* callback, const GUID& type) = 0;
    // Position 12. Whether some registered callback would hear that type.
    virtual bool is_type_watched(const GUID& type) = 0;
};

// Callbacks keyed by an object's address: whoever changes the object calls
// notify(key) and every callback registered for it hears. Main thread.
class object_notify_callback {
public:
    // Position 0.
    virtual void on_object_notify(const void* key) = 0;

protected:
    ~object_notify_callback() = default;
};

class object_notify_registry : public service_base {
    TAM_SERVICE_INTERFACE(object_notify_registry, service_base,
                          {0x606F240E, 0x0CE2, 0x4EA2, {0xA1, 0x40, 0xE9, 0xA9, 0xC4, 0xD7, 0xB6, 0xF9}})
public:
    // Position 3. Every callback of the key, in registration-map order; a
    // callback may unregister during the walk.
    virtual void notify(const void* key) = 0;
    // Position 4.
    virtual void register_callback(const void* key, object_notify_callback* callback) = 0;
    // Position 5.
    virtual void unregister_callback(const void* key, object_notify_callback* callback) = 0;

    static service_ptr_t<object_notify_registry> get() {
        return service_get_checked<object_notify_registry>();
    }
};
