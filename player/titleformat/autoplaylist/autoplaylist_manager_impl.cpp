// The autoplaylist manager: binding, unbinding and restoring, the start-up
// pass when the library has started, the settle timer that ends the
// start-up order, and the quit hook that leaves only the stored bindings.
#include "player/titleformat/autoplaylist/autoplaylist_manager_impl.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/titleformat/autoplaylist/autoplaylist_instance_impl.h"
#include "player/titleformat/autoplaylist/autoplaylist_stored_form.h"
#include "player/titleformat/autoplaylist/query_autoplaylist_client.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/initquit.h"
#include "sdk/metadb/library_manager.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/playlist/playlist.h"

namespace autoplaylist {

namespace {

// Main thread, process-wide.
bool g_settled = false;
// Counts library-idle ticks in a row. A busy tick sets it back to 0, so reaching 3 means three
// idle ticks with no activity seen between them.
int g_idle_ticks = 0;
// Empty unless the start-up pass handled a stored binding. The tick that settles moves it out, and
// quitting or a test reset releases it.
service_ptr g_settle_timer;

// Orders GUIDs by their raw bytes, which is enough for a map key but is not numeric order. On a
// little-endian machine a Data1 of 0x100 (bytes 00 01 00 00) sorts before a Data1 of 1 (bytes 01
// 00 00 00).
struct guid_bytes_less {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
using factory_table = std::map<GUID, service_ptr_t<autoplaylist_client_factory>, guid_bytes_less>;

// Later factories of one provider GUID replace earlier ones.
factory_table build_factory_table() {
    factory_table table;
    service_enum_t<autoplaylist_client_factory> all;
    for (service_ptr_t<autoplaylist_client_factory> f; all.next(f);)
        table[f->provider_guid()] = f;
    return table;
}

// Gives an empty pointer both when the playlist has no object under the key and when that object
// does not offer the instance interface. It does not throw for either, so each caller decides:
// bound() raises an error, the loops over all playlists skip the entry.
service_ptr_t<autoplaylist_instance> instance_at(playlist_manager_v7& playlists, std::size_t playlist) {
    service_ptr object;
    service_ptr_t<autoplaylist_instance> out;
    if (playlists.playlist_get_runtime_object(playlist, autoplaylist_key, object))
        object->service_query_t(out);
    return out;
}

// Valid indexes run from 0 to count - 1, so SIZE_MAX, the value for "no playlist", is refused too.
void check_index(playlist_manager_v7& playlists, std::size_t playlist) {
    if (playlist >= playlists.get_playlist_count()) throw zcl::exception_invalid_params();
}

// Attaches a new instance; the property is left as it is.
void attach(playlist_manager_v7& playlists, const autoplaylist_client::ptr& client, std::size_t playlist,
            uint32_t flags) {
    // Checked before the instance is made, because its constructor already registers with the
    // library and installs a lock on the playlist.
    if (playlists.playlist_have_runtime_object(playlist, autoplaylist_key))
        throw exception_autoplaylist_already_owned();
    // When the constructor throws, the line below is not reached, so the playlist gets no runtime
    // object and the caller sees the exception.
    service_ptr_t<autoplaylist_instance_impl> instance =
        new service_impl_main_thread_t<autoplaylist_instance_impl>(client, playlist, flags);
    playlists.playlist_set_runtime_object(playlist, autoplaylist_key, instance);
}

// The result tells whether there was a stored binding to work on, not whether it came back: a
// failed restore also returns true. False means no property, or a playlist that is already bound.
bool restore_one(playlist_manager_v7& playlists, const factory_table& factories, std::size_t playlist) {
    memory_writer stored;
    if (!playlists.playlist_get_property(playlist, autoplaylist_key, &stored, tamberlyne_io::g_abort_dummy))
        return false;
    if (playlists.playlist_have_runtime_object(playlist, autoplaylist_key)) return false;
    try {
        // The bytes are moved into the reader, and reading the head advances it by 20. What
        // remains is the provider's configuration: a stored value of 60 bytes leaves 40 for
        // make().
        memory_reader reader(std::move(stored.bytes));
        const binding_head head = read_binding_head(reader);
        auto found = factories.find(head.provider);
        if (found == factories.end()) throw std::runtime_error("The autoplaylist provider is missing");
        autoplaylist_client::ptr client;
        found->second->make(client, reader, reader.remaining(), tamberlyne_io::g_abort_dummy);
        attach(playlists, client, playlist, head.flags);
    } catch (const exception_autoplaylist_already_owned&) {
    } catch (const std::exception& e) {
        // A failure costs only this one binding: it is logged and the caller's loop goes on. The
        // stored property is not touched, so a later restore can try again, for instance once the
        // missing provider is present.
        console_line() << "Could not restore autoplaylist: " << e.what();
        service_ptr_t<autoplaylist_instance> half = instance_at(playlists, playlist);
        // An instance may already be attached when the failure comes, so it is detached before its
        // runtime object is removed, the same order as in unbind and on_quit.
        if (half.is_valid()) half->detach();
        playlists.playlist_remove_runtime_object(playlist, autoplaylist_key);
    }
    return true;
}

void end_startup_orders() {
    service_ptr_t<playlist_manager_v7> playlists = playlist_manager_v7::get();
    for (std::size_t p = 0; p < playlists->get_playlist_count(); ++p) {
        service_ptr_t<autoplaylist_instance> instance = instance_at(*playlists, p);
        if (instance.is_valid()) instance->end_startup_order();
    }
}

// Runs once per timer tick. For idle, idle, busy, idle, idle, idle the counter goes 1, 2, 0, 1, 2,
// 3, and the sixth tick settles.
void settle_tick() {
    if (library_is_busy()) {
        g_idle_ticks = 0;
        return;
    }
    if (++g_idle_ticks < 3) return;
    // Set before the instances are told, so code reached from end_startup_orders already sees the
    // settled state.
    g_settled = true;
    // The timer's handle may be what runs this call: keep it until the end.
    service_ptr timer = std::move(g_settle_timer);
    end_startup_orders();
}

class autoplaylist_manager_impl : public autoplaylist_manager_v2, public autoplaylist_restore {
public:
    using t_service_interfaces = service_interface_list<autoplaylist_manager_v2, autoplaylist_restore>;

    void bind_client(const autoplaylist_client::ptr& client, std::size_t playlist, uint32_t flags) override {
        service_ptr_t<playlist_manager_v7> playlists = playlist_manager_v7::get();
        check_index(*playlists, playlist);
        // Attaching comes first: if the playlist is already owned or the lock cannot be installed,
        // the exception leaves the stored property as it was.
        attach(*playlists, client, playlist, flags);
        store_binding(playlist, *client, flags);
    }

    // Looks at the live object, not at the stored property. A playlist whose restore failed
    // therefore counts as unbound although its binding is still stored.
    bool is_bound(std::size_t playlist) override {
        service_ptr_t<playlist_manager_v7> playlists = playlist_manager_v7::get();
        check_index(*playlists, playlist);
        return playlists->playlist_have_runtime_object(playlist, autoplaylist_key);
    }

    autoplaylist_client::ptr get_client(std::size_t playlist) override {
        service_ptr_t<playlist_manager_v7> playlists = playlist_manager_v7::get();
        check_index(*playlists, playlist);
        return bound(*playlists, playlist)->get_client();
    }

    // Removes the stored property as well as the live object, so the next start does not bring the
    // binding back. A playlist without an instance skips the detach and raises no error.
    void unbind(std::size_t playlist) override {
        service_ptr_t<playlist_manager_v7> playlists = playlist_manager_v7::get();
        check_index(*playlists, playlist);
        service_ptr_t<autoplaylist_instance> instance = instance_at(*playlists, playlist);
        if (instance.is_valid()) instance->detach();
        playlists->playlist_remove_runtime_object(playlist, autoplaylist_key);
        playlists->playlist_remove_property(playlist, autoplaylist_key);
    }

    void bind_query(const char* query, const char* sort, std::size_t playlist, uint32_t flags) override {
        // A null query or sort is taken as empty text. An empty sort makes the provider look for a
        // sort pattern in the query's filter instead.
        autoplaylist_client::ptr client = make_query_client(query ? query : "", sort ? sort : "");
        bind_client(client, playlist, flags);
    }

    uint32_t get_flags(const autoplaylist_client::ptr& client) override {
        return bound_to(client)->get_flags();
    }
    uint32_t get_flags_at(std::size_t playlist) override {
        return bound(*playlist_manager_v7::get(), playlist)->get_flags();
    }
    void set_flags(const autoplaylist_client::ptr& client, uint32_t flags) override {
        bound_to(client)->set_flags(flags);
    }
    void set_flags_at(std::size_t playlist, uint32_t flags) override {
        bound(*playlist_manager_v7::get(), playlist)->set_flags(flags);
    }

    bool restore_from_property(std::size_t playlist) override {
        service_ptr_t<library_manager> library;
        // Until the library is initialized this declines and leaves the property alone; the
        // start-up pass goes through all playlists later.
        if (!std_api_try_get(library) || !library->is_initialized()) return false;
        service_ptr_t<playlist_manager_v7> playlists = playlist_manager_v7::get();
        return restore_one(*playlists, build_factory_table(), playlist);
    }

private:
    // The strict form of instance_at for calls that need a binding: an empty result becomes
    // exception_autoplaylist_not_owned.
    static service_ptr_t<autoplaylist_instance> bound(playlist_manager_v7& playlists, std::size_t playlist) {
        service_ptr_t<autoplaylist_instance> instance = instance_at(playlists, playlist);
        if (instance.is_empty()) throw exception_autoplaylist_not_owned();
        return instance;
    }

    // The playlist whose instance holds this very object: equal providers
    // elsewhere do not count.
    static service_ptr_t<autoplaylist_instance> bound_to(const autoplaylist_client::ptr& client) {
        service_ptr_t<playlist_manager_v7> playlists = playlist_manager_v7::get();
        for (std::size_t p = 0; p < playlists->get_playlist_count(); ++p) {
            service_ptr_t<autoplaylist_instance> instance = instance_at(*playlists, p);
            if (instance.is_valid() && instance->get_client().get_ptr() == client.get_ptr()) return instance;
        }
        // Reached when no playlist holds this client, for example after it was unbound. Callers
        // that look up by client get invalid_params here, while a lookup by index reports
        // not_owned.
        throw zcl::exception_invalid_params();
    }
};

service_factory_single_t<autoplaylist_manager_impl, autoplaylist_manager> g_manager;
// Publishes the same static object under its second interface instead of making another manager.
// It must stay below g_manager, since objects in one source file are constructed in the order they
// are defined.
service_factory_single_ref_t<autoplaylist_restore>
    g_restore(static_cast<autoplaylist_restore&>(g_manager.get_static_instance()));

// Restores every stored binding once the library has started.
class startup_pass : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 40) return;
        service_ptr_t<playlist_manager_v7> playlists = playlist_manager_v7::get();
        // Built once and shared by the whole loop, so the factories are not enumerated again for
        // each playlist.
        const factory_table factories = build_factory_table();
        bool restored = false;
        // The |= evaluates restore_one for every playlist; a short-circuiting || would stop
        // restoring after the first true.
        for (std::size_t p = 0; p < playlists->get_playlist_count(); ++p)
            restored |= restore_one(*playlists, factories, p);
        // The timer starts only if a stored binding was handled. Otherwise nothing sets g_settled,
        // and autoplaylists_settled() stays false for the session.
        if (restored) {
            g_idle_ticks = 0;
            g_settle_timer = tlyn::registerTimer(settle_tick_seconds, settle_tick);
        }
    }
};

service_factory_single_t<startup_pass> g_startup_pass;

// At quit every binding goes back to its stored form.
void on_quit() {
    // Let go before the instances are taken down, as its tick walks the same playlists.
    g_settle_timer.release();
    service_ptr_t<playlist_manager_v7> playlists;
    {
        service_ptr_t<playlist_manager> found;
        // With no playlist manager, or one that lacks the needed interface, there is nothing to
        // take down and quitting goes on.
        if (!std_api_try_get(found) || !found->service_query_t(playlists)) return;
    }
    for (std::size_t p = 0; p < playlists->get_playlist_count(); ++p) {
        service_ptr_t<autoplaylist_instance> instance = instance_at(*playlists, p);
        if (instance.is_empty()) continue;
        // Unlike unbind, this leaves the property in place: it is what the next start restores
        // from.
        instance->detach();
        playlists->playlist_remove_runtime_object(p, autoplaylist_key);
    }
}

service_factory_single_t<initquit_from_functions, initquit> g_quit(nullptr, on_quit);

} // namespace

void store_binding(std::size_t playlist, autoplaylist_client& client, uint32_t flags) {
    // An instance whose lock has lost its playlist reports SIZE_MAX; there is then no property to
    // write.
    if (playlist == SIZE_MAX) return;
    std::vector<uint8_t> bytes = write_binding(flags, client);
    // Taken before the move below, after which the vector's size can no longer be relied on.
    const std::size_t size = bytes.size();
    memory_reader reader(std::move(bytes));
    playlist_manager_v7::get()->playlist_set_property(playlist, autoplaylist_key, &reader, size,
                                                      tamberlyne_io::g_abort_dummy);
}

bool autoplaylists_settled() {
    return g_settled;
}

bool library_is_busy() {
    service_ptr_t<library_manager_status> status;
    // A missing status service counts as idle, and the && keeps the empty pointer from being used.
    return std_api_try_get(status) && status->is_busy();
}

void settle_reset_for_tests() {
    g_settled = false;
    g_idle_ticks = 0;
    g_settle_timer.release();
}

} // namespace autoplaylist
