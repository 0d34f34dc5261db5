/*
 * Keeps the table of playlists in memory and writes it, each playlist's items and its properties
 * to disk in the background. Changes gather per entry, as a list of pending database operations
 * and a dirty flag for the items, until a timer or shut-down calls save_now, which turns them into
 * jobs on the serializer queue. A job that fails posts its work back to the main thread, where
 * job_failed merges it into the entry and arms the timer again. The table must be loaded by
 * get_index before an entry is touched, and its order must match the playlist manager's, because
 * both are addressed by the same number. The listener at the end feeds in changes, and the quit
 * hook runs the last save and deletes files that no playlist owns.
 */
#include "player/playlists/store/playlist_store.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "foundation/kv/text.h"
#include "foundation/zcl/containers/bit_array.h"
#include "foundation/zcl/format.h"
#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/utf8.h"
#include "player/core/services/serializer.h"
#include "player/filesystems/local_filesystem.h"
#include "player/playlists/store/kblite.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/text_file.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/initquit.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"

namespace {

constexpr const char* folder_name = "playlists-v2.0";
constexpr const char* index_name = "index.txt";
constexpr const char* default_name = "Default";
constexpr const char* key_active_playlist = "core.activePlaylistIndex";
// items_changed and on_item_focus_change both write this marker, so they must go on sharing the
// one key.
constexpr const char* focus_marker = "focus";
constexpr double save_delay_seconds = 5.0;
constexpr double rewrite_timeout_seconds = 1.0;

// Every store alive, the latest last. Main thread only.
std::vector<playlist_store*>& live_stores() {
    static std::vector<playlist_store*> stores;
    return stores;
}

std::string id_text(const GUID& id) {
    return zcl::guid_to_text(id).c_str();
}

bool equals_nocase(const std::string& a, const std::string& b) {
    // The sizes are compared first, so a name never matches one that it merely begins. Only ASCII
    // letters are folded.
    return a.size() == b.size() && zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

bool ends_with(const std::string& text, const char* tail) {
    const std::size_t n = std::strlen(tail);
    // The size test keeps the subtraction from wrapping below zero when the text is shorter than
    // the tail.
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

bool starts_with(const std::string& text, const char* head) {
    // With start position 0, rfind can match only at the very front and does not search the rest
    // of the text.
    return text.rfind(head, 0) == 0;
}

// Whether the folder holds an item file of some playlist.
bool has_item_files(const std::string& folder) {
    // With an error code given, a folder that cannot be listed yields an empty iteration, and the
    // answer is false instead of an exception.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (starts_with(name, "playlist-") && ends_with(name, ".kblite")) return true;
    }
    return false;
}

// Deletes the files of the folder that begin "playlist-" (exactly so) and
// that no playlist of the index owns; ".bad" files are kept for whoever
// wants to look into them.
void remove_orphans(const std::string& folder, const std::vector<std::string>& keep) {
    std::error_code ec;
    // The paths are gathered first and deleted afterwards, because it is unspecified whether a
    // directory iterator notices files removed while it runs.
    std::vector<std::filesystem::path> doomed;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code type_ec;
        if (!e.is_regular_file(type_ec)) continue;
        const std::string name = e.path().filename().string();
        if (!starts_with(name, "playlist-") || ends_with(name, ".bad")) continue;
        bool kept = false;
        for (const std::string& k : keep)
            if (equals_nocase(k, name)) kept = true;
        // A name that differs from an owned one only in letter case counts as kept, so the
        // comparison errs on the side of not deleting.
        if (!kept) doomed.push_back(e.path());
    }
    for (const auto& path : doomed) {
        // Each file has its own error code, so one that cannot be deleted does not stop the
        // others. A file already gone is no error to std::filesystem::remove.
        std::error_code remove_ec;
        std::filesystem::remove(path, remove_ec);
        if (remove_ec)
            console_broadcast(
                ("Playlist store: could not delete \"" + path.string() + "\": " + remove_ec.message())
                    .c_str());
    }
}

} // namespace

// What the background jobs share with the store: which playlists' saves are
// failing (so that a failure that repeats is reported once), which have been
// given up at shut-down, and the way back to the store.
struct playlist_store::shared {
    // Guards failing and given_up; jobs and the main thread both touch them.
    std::mutex lock;
    // Keyed by identifier text and job kind, so a playlist's items and its properties are reported
    // separately. A success erases the key, which lets a later failure be reported again.
    std::set<std::pair<std::string, int>> failing;
    // Entries stay once inserted, which limits the loss message to one per playlist however many
    // of its jobs fail.
    std::set<std::string> given_up;
    // Main thread only: cleared when the store goes, so that failures handed
    // back after that find nobody.
    playlist_store* owner = nullptr;

    // The console line for a playlist whose changes are lost.
    void give_up(const std::string& id) {
        {
            // The inner scope ends the lock before the console call, so other jobs do not wait for
            // the output.
            std::lock_guard<std::mutex> guard(lock);
            if (!given_up.insert(id).second) return;
        }
        console_broadcast(
            ("Playlist " + id + ": its latest changes could not be saved and are lost").c_str());
    }
};

playlist_store::playlist_store() : playlist_store(options{}) {}

// An empty folder or a null queue in the settings is accepted here and filled in at first use by
// folder() and queue().
playlist_store::playlist_store(options settings)
    : m_folder(std::move(settings.folder)), m_queue(settings.queue), m_shared(std::make_shared<shared>()) {
    m_shared->owner = this;
    live_stores().push_back(this);
}

// Writes nothing: changes still waiting in the entries are lost unless cleanup() or save_now() ran
// before. The timer goes first because its callback holds this. The owner is cleared explicitly
// because a running job may keep the shared state alive longer than the store.
playlist_store::~playlist_store() {
    m_timer.release();
    m_shared->owner = nullptr;
    std::erase(live_stores(), this);
}

// Null when no store is alive, so callers must test the result.
playlist_store* playlist_store::current() {
    return live_stores().empty() ? nullptr : live_stores().back();
}

const std::string& playlist_store::folder() {
    // Chosen on first use: the program's store is made before the core has
    // chosen the profile.
    if (m_folder.empty()) {
        m_folder = core_api::get_profile_path();
        // Both "/p" and "/p/" as profile path give "/p/playlists-v2.0".
        if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
        m_folder += folder_name;
    }
    return m_folder;
}

// Resolved at first use, like the folder; a queue passed in the settings is used instead of the
// shared one.
tlyn::serializer& playlist_store::queue() {
    if (m_queue == nullptr) m_queue = &tlyn::sharedSerializer();
    return *m_queue;
}

// The name must begin with "playlist-" and agree with the list built in cleanup(); otherwise
// remove_orphans would delete the files of living playlists.
std::string playlist_store::items_path(const GUID& id) {
    return folder() + "/playlist-" + id_text(id) + ".kblite";
}

std::string playlist_store::properties_path(const GUID& id) {
    return folder() + "/playlist-" + id_text(id) + "-props.sqlite";
}

playlist_store::entry playlist_store::make_entry(const std::string& name) {
    entry e;
    e.id = playlist_new_id();
    e.name = name;
    return e;
}

// ---- the index

void playlist_store::get_index() {
    // m_loaded is set only once the whole table has been read, so after an exception m_index is
    // unchanged and the next call tries again.
    if (m_loaded) return;
    std::error_code ec;
    std::filesystem::create_directories(folder(), ec);
    // A folder that already exists is not an error for create_directories; only a real failure
    // gets here.
    if (ec) throw tamberlyne_io::exception_io("Cannot create \"" + folder() + "\": " + ec.message());

    const std::string index_path = folder() + "/" + index_name;
    std::vector<entry> table;
    // No index yet: a first start.
    if (!tamberlyne_io::filesystem::g_local_path_absent(index_path.c_str())) {
        try {
            tamberlyne_io::abort_callback_dummy abort;
            tamberlyne_io::text_file_lines text;
            text.load(tamberlyne_io::local_filesystem_get()->openEx(index_path.c_str(),
                                                                    tamberlyne_io::open_mode_read, abort, 0),
                      abort);
            for (const char* line : text.lines) {
                // The first colon ends the identifier, so a name may hold colons itself:
                // "<ID>:Rock: live" gives the name "Rock: live". Lines without a colon or with a
                // null identifier are passed over.
                const char* colon = std::strchr(line, ':');
                if (colon == nullptr) continue;
                // Identifiers written by hand or by other programs may be short.
                const GUID id = zcl::text_to_guid_partial(std::string(line, colon).c_str());
                if (id == zcl::guid_null) continue;
                entry e;
                e.id = id;
                e.name = colon + 1;
                table.push_back(std::move(e));
            }
        } catch (const tamberlyne_io::exception_io_not_found&) {
            // Gone since it was looked for.
        }
    }

    // Reached for a missing index, one that vanished before it was opened, and one in which no
    // line was usable.
    if (table.empty()) {
        // An index that says nothing while item files stand beside it was
        // damaged, not emptied: keep it, and keep those files past the quit.
        if (has_item_files(folder())) {
            // Makes cleanup() skip remove_orphans. Otherwise the new table, which holds just the
            // default playlist, would mark all the existing playlist files as orphans.
            m_keep_orphans = true;
            std::error_code rename_ec;
            // The old index has to move away before save_index() below queues a new one for the
            // same path.
            if (std::filesystem::exists(index_path, rename_ec))
                std::filesystem::rename(index_path, index_path + ".bad", rename_ec);
            console_broadcast(
                ("Playlist store: \"" + index_path +
                 "\" lists no playlist although playlist files exist; it is kept as index.txt.bad "
                 "and no playlist file is deleted this time")
                    .c_str());
        }
        table.push_back(make_entry(default_name));
        m_index = std::move(table);
        // Must be set before save_index(), which returns without writing while the table counts as
        // not loaded.
        m_loaded = true;
        save_index();
        return;
    }
    m_index = std::move(table);
    m_loaded = true;
}

std::size_t playlist_store::count() {
    get_index();
    return m_index.size();
}

// A number past the end gives an empty name, but a failure to load the index still throws.
std::string playlist_store::name(std::size_t playlist) {
    get_index();
    return playlist < m_index.size() ? m_index[playlist].name : std::string();
}

GUID playlist_store::guid(std::size_t playlist) {
    get_index();
    return playlist < m_index.size() ? m_index[playlist].id : zcl::guid_null;
}

// Gives the playlist's present number, or SIZE_MAX when it is no longer in the table. job_failed
// depends on this because playlists may move or go while a job runs.
std::size_t playlist_store::find(const GUID& id) {
    get_index();
    for (std::size_t k = 0; k < m_index.size(); ++k)
        if (m_index[k].id == id) return k;
    return SIZE_MAX;
}

// Turns the whole table into text on the calling thread; the job owns that text, so later changes
// to the table cannot reach a write in progress.
void playlist_store::save_index() {
    if (!m_loaded) return;
    std::string text = "\xEF\xBB\xBF";
    for (const entry& e : m_index) {
        // Works on a copy, so the name in memory keeps its bytes; "A<tab>B" is written as "A_B".
        // The cast to unsigned matters where char is signed: UTF-8 bytes from 0x80 up would be
        // negative there and would be replaced too.
        std::string name = e.name;
        // A control byte would end the line early or hide in it.
        for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20) c = '_';
        text += id_text(e.id) + ":" + name + "\r\n";
    }
    const std::string path = folder() + "/" + index_name;
    // Index jobs go under the null identifier and are not handed back when they fail; the next
    // change to the table writes the whole index again.
    add_job(zcl::guid_null, job_kind::index, [path, text] {
        tamberlyne_io::abort_callback_dummy abort;
        tamberlyne_io::local_filesystem_get()->rewrite_file(
            path.c_str(), abort, rewrite_timeout_seconds,
            [&](tamberlyne_io::file_ptr out) { out->write(text.data(), text.size(), abort); });
    });
}

void playlist_store::on_created(std::size_t playlist, const std::string& name) {
    get_index();
    // A position past the end appends: with 3 playlists, position 7 becomes 3.
    if (playlist > m_index.size()) playlist = m_index.size();
    m_index.insert(m_index.begin() + std::ptrdiff_t(playlist), make_entry(name));
    save_index();
}

void playlist_store::on_removed(const zcl::bit_array& mask, std::size_t old_count) {
    get_index();
    // The mask is numbered by the old table, so a differing count would remove the wrong
    // playlists.
    if (old_count != m_index.size())
        tlyn_bug_check(TLYN_BugCheck_message("playlist store: removal count differs from the index"));
    std::vector<entry> kept;
    // Survivors keep their order and their unsaved changes. The pending changes of a removed
    // playlist go with its entry; its files stay until the orphans are deleted in cleanup().
    for (std::size_t k = 0; k < m_index.size(); ++k)
        if (!mask.get(k)) kept.push_back(std::move(m_index[k]));
    m_index = std::move(kept);
    save_index();
}

void playlist_store::on_reordered(const std::size_t* order, std::size_t count) {
    get_index();
    if (count != m_index.size())
        tlyn_bug_check(TLYN_BugCheck_message("playlist store: reorder count differs from the index"));
    // order[k] is the old number of the playlist that ends up at k: {2,0,1} turns A,B,C into
    // C,A,B. Each old number must occur exactly once, since entries are moved out. Whole entries
    // move, so unsaved changes follow their playlist.
    std::vector<entry> moved(count);
    for (std::size_t k = 0; k < count; ++k)
        moved[k] = std::move(m_index[order[k]]);
    m_index = std::move(moved);
    save_index();
}

void playlist_store::on_renamed(std::size_t playlist, const std::string& name) {
    get_index();
    if (playlist >= m_index.size())
        tlyn_bug_check(TLYN_BugCheck_message("playlist store: renamed playlist not in the index"));
    // Only the index needs writing, because the playlist's files are named by identifier.
    m_index[playlist].name = name;
    save_index();
}

// ---- loading a playlist

bool playlist_store::index_loaded_quietly() {
    // Lets the load functions answer with an empty playlist, plus a console line, where
    // get_index() would throw.
    try {
        get_index();
        return true;
    } catch (const std::exception& e) {
        console_broadcast(("Playlist store: " + std::string(e.what())).c_str());
        return false;
    }
}

void playlist_store::load_items(std::size_t playlist, metadb_handle_list_t& out) {
    // Emptied first, so that each early return below leaves an empty list and not the caller's old
    // contents.
    out.remove_all();
    if (!index_loaded_quietly() || playlist >= m_index.size()) return;
    const std::string path = items_path(m_index[playlist].id);
    // A playlist never saved, or saved empty before its file existed.
    if (tamberlyne_io::filesystem::g_local_path_absent(path.c_str())) return;
    try {
        const auto started = std::chrono::steady_clock::now();
        tamberlyne_io::abort_callback_dummy abort;
        out = kblite::load(path.c_str(), abort);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        console_line line;
        line << "Playlist #" << uint64_t(playlist) << " loaded in "
             << KV::formatFixed(took.count(), 1, 6, 4).c_str() << " s";
    } catch (const tamberlyne_io::exception_io_not_found&) {
        // A playlist never saved, or saved empty before its file existed.
        out.remove_all();
    } catch (const std::exception& e) {
        // A file that exists but cannot be read is set aside before the next
        // save of the playlist could overwrite what it still holds.
        out.remove_all();
        std::error_code ec;
        // An earlier ".bad" is removed to free the name, so just the latest unreadable file is
        // kept. The rename then sets ec anew, and the message below depends on that result alone.
        std::filesystem::remove_all(path + ".bad", ec);
        std::filesystem::rename(path, path + ".bad", ec);
        console_broadcast(("Playlist " + id_text(m_index[playlist].id) + ": \"" + path +
                           "\" could not be read (" + e.what() + "); " +
                           (ec ? "it stays where it is" : "it is kept as .bad") +
                           " and the playlist starts empty")
                              .c_str());
    }
}

void playlist_store::load_properties(std::size_t playlist, playlist_property_map& properties,
                                     playlist_marker_map& markers) {
    properties.clear();
    markers.clear();
    if (!index_loaded_quietly() || playlist >= m_index.size()) return;
    // Reads the file on the calling thread. Changes still waiting in the entry's pending list are
    // not in the file yet, so they are not in the result either.
    playlist_loadsave::stored_properties stored =
        playlist_loadsave::read_properties(properties_path(m_index[playlist].id));
    properties = std::move(stored.properties);
    markers = std::move(stored.markers);
}

// ---- changes

void playlist_store::queue_operation(std::size_t playlist, playlist_loadsave::operation operation) {
    get_index();
    if (playlist >= m_index.size()) return;
    // Appended in order of arrival, and run in that order by the save, so the last change to a key
    // wins.
    m_index[playlist].pending.push_back(std::move(operation));
    request_save();
}

// UINT64_MAX as value removes the marker.
void playlist_store::set_marker(std::size_t playlist, const char* key, uint64_t value) {
    queue_operation(playlist, playlist_loadsave::marker_change(key, value));
}

void playlist_store::property_changed(std::size_t playlist, const GUID& key,
                                      const std::vector<uint8_t>& data) {
    queue_operation(playlist, playlist_loadsave::store_property(key, data));
}

void playlist_store::property_removed(std::size_t playlist, const GUID& key) {
    queue_operation(playlist, playlist_loadsave::remove_property(key));
}

void playlist_store::properties_changed(std::size_t playlist, const playlist_property_map& properties) {
    // Earlier property changes in the list still run first and are then wiped by the replacement;
    // marker changes in the list keep their effect.
    queue_operation(playlist, playlist_loadsave::replace_properties(properties));
}

void playlist_store::set_items_dirty(std::size_t playlist) {
    // Tests m_loaded instead of calling get_index(), so an item change neither loads the index nor
    // throws because of it.
    if (!m_loaded || playlist >= m_index.size()) return;
    // A flag is enough because save_now reads the complete item list from the manager; many
    // changes before a save cost one write.
    m_index[playlist].items_dirty = true;
    request_save();
}

// ---- saving

void playlist_store::request_save() {
    // During shut-down a delayed save might never come, so the change is queued for writing at
    // once.
    if (core_api::is_shutting_down()) {
        save_now();
        return;
    }
    // A burst of changes is written five seconds after its first change;
    // later changes do not push the save back.
    if (m_timer.is_valid()) return;
    m_timer = tlyn::registerTimer(save_delay_seconds, [this] { save_now(); });
}

void playlist_store::save_now() {
    // Released first, so that a change arriving after this save can arm a new delay.
    m_timer.release();
    get_index();
    playlist_manager::ptr manager;
    for (std::size_t k = 0; k < m_index.size(); ++k) {
        entry& e = m_index[k];
        if (!e.pending.empty()) {
            // Taken out of the entry before the job is queued, so newer changes start a fresh
            // list, which job_failed can later join to this one. The clear() is needed because a
            // moved-from vector has no specified contents.
            std::vector<playlist_loadsave::operation> operations = std::move(e.pending);
            e.pending.clear();
            const std::string path = properties_path(e.id);
            // The job holds one copy to run and hands the list back when it
            // fails.
            add_job(
                e.id, job_kind::operations,
                [path, operations] {
                    // Opened without the quick check, which is left to read_properties at load
                    // time.
                    std::unique_ptr<CSQLite> db = playlist_loadsave::open_database(path, false);
                    // One transaction for the whole list: either every operation takes effect or
                    // none does. That is what allows the full list to be handed back and run again
                    // after a failure.
                    db->BeginTransaction();
                    try {
                        for (const auto& operation : operations)
                            operation(*db);
                        db->CommitTransaction();
                    } catch (const std::exception&) {
                        try {
                            db->RollbackTransaction();
                        } catch (const std::exception&) {
                            // The failure that started this is the one to report.
                        }
                        // Passes the first failure on to the handler in add_job, which reports it
                        // and hands the operations back.
                        throw;
                    }
                },
                operations);
        }
        if (e.items_dirty) {
            // Cleared before the job is queued, so a change made while the job is still waiting
            // marks the playlist for another save.
            e.items_dirty = false;
            if (manager.is_empty()) manager = playlist_manager::get();
            struct collect : playlist_enum_callback {
                metadb_handle_list_t items;
                bool on_item(std::size_t, const metadb_handle_ptr& handle, bool) override {
                    items.add_item(handle);
                    return true;
                }
            } all;
            // k serves as the manager's playlist number too, which holds only while both sides
            // have the same order. The items are collected here, and the job writes its own list
            // without calling the manager.
            manager->playlist_enum_items(k, all, zcl::bit_array_true());
            const std::string path = items_path(e.id);
            add_job(e.id, job_kind::items, [path, items = std::move(all.items)] {
                tamberlyne_io::abort_callback_dummy abort;
                kblite::save(path.c_str(), items, abort);
            });
        }
    }
}

bool playlist_store::add_job(const GUID& id, job_kind kind, std::function<void()> body,
                             std::vector<playlist_loadsave::operation> operations) {
    // The job holds the shared state weakly, so it neither needs the store nor keeps it alive;
    // without the store, body still runs and failures are still reported.
    std::weak_ptr<shared> weak = m_shared;
    const std::string id_string = id_text(id);
    return queue().addTask([weak, id, kind, id_string, body = std::move(body),
                            operations = std::move(operations)]() mutable {
        std::shared_ptr<shared> state = weak.lock();
        const std::pair<std::string, int> key{id_string, int(kind)};
        try {
            body();
            if (state) {
                std::lock_guard<std::mutex> guard(state->lock);
                // Forgetting the failure here makes the next one count as new: fail, fail,
                // succeed, fail prints two lines, for the first and the last.
                state->failing.erase(key);
            }
            return;
        } catch (const std::exception& e) {
            const char* what = kind == job_kind::items        ? "items"
                               : kind == job_kind::operations ? "properties"
                                                              : "index";
            // Once shut-down has begun nothing is handed back: a save that
            // keeps failing would run again at once, and shut-down waits for
            // every job.
            if (core_api::is_shutting_down() && kind != job_kind::index) {
                // An index job does not come this way; during shut-down its failure still gets the
                // ordinary console line below.
                if (state) state->give_up(id_string);
                return;
            }
            // Stays true when the store is gone, since there is no record left to compare with.
            bool first = true;
            if (state) {
                std::lock_guard<std::mutex> guard(state->lock);
                first = state->failing.insert(key).second;
            }
            if (first) {
                const std::string subject =
                    kind == job_kind::index ? "Playlist index" : "Playlist " + id_string;
                console_broadcast(
                    (subject + ": saving its " + what + " failed: " + e.what() + "; it is tried again later")
                        .c_str());
            }
            if (kind == job_kind::index || !state) return;
        }
        // The table and the owner pointer belong to the main thread, so the failed work is handed
        // back there. The state is looked up again on arrival because the store may have gone in
        // the meantime.
        tlyn::postToMainThread([weak, id, kind, operations = std::move(operations)]() mutable {
            std::shared_ptr<shared> state = weak.lock();
            if (state && state->owner) state->owner->job_failed(id, kind, std::move(operations));
        });
    });
}

void playlist_store::job_failed(const GUID& id, job_kind kind,
                                std::vector<playlist_loadsave::operation> operations) {
    const std::size_t playlist = find(id);
    // The playlist was removed while its job ran, so its changes are dropped.
    if (playlist == SIZE_MAX) return;
    // Shut-down may have begun between the posting and this call; saving again now could repeat a
    // failure without end.
    if (core_api::is_shutting_down()) {
        m_shared->give_up(id_text(id));
        return;
    }
    entry& e = m_index[playlist];
    if (kind == job_kind::items) {
        // The old item list is not handed back; the next save collects the items as they are then.
        e.items_dirty = true;
    } else {
        // In front of what was queued since, in their old order.
        operations.insert(operations.end(), std::make_move_iterator(e.pending.begin()),
                          std::make_move_iterator(e.pending.end()));
        // A failed {A,B} with C queued since becomes {A,B,C}, so C still overrides an older change
        // to the same key.
        e.pending = std::move(operations);
    }
    // Arms the usual delay, so a save that keeps failing is tried again about every five seconds,
    // not in a tight loop.
    request_save();
}

void playlist_store::cleanup() {
    if (core_api::is_quiet_mode()) {
        // Nothing is written; the armed save must not outlive the timers.
        m_timer.release();
        return;
    }
    // The saves are queued ahead of the deletion below. An exception here, such as an unreadable
    // index, leaves before any file is judged an orphan.
    save_now();
    if (m_keep_orphans) return;
    std::vector<std::string> keep{index_name};
    for (const entry& e : m_index) {
        keep.push_back("playlist-" + id_text(e.id) + ".kblite");
        keep.push_back("playlist-" + id_text(e.id) + "-props.sqlite");
    }
    // The job owns the folder name and the keep list and does not hold this, so it can run after
    // the store is gone.
    queue().addTask([folder = folder(), keep] { remove_orphans(folder, keep); });
}

// ---- the listener and the quit hook

namespace {

void store_active_playlist(std::size_t playlist) {
    // SIZE_MAX means that no playlist is active; the number stored earlier then stays.
    if (playlist == SIZE_MAX) return;
    tlyn::configStore::ptr config;
    if (std_api_try_get(config)) config->setConfigInt(key_active_playlist, int64_t(playlist));
}

// Adding or removing items can shift the number of the focused item, so those callers ask for the
// focus marker to be read from the manager and stored anew.
void items_changed(std::size_t playlist, bool focus_too) {
    playlist_store* store = playlist_store::current();
    if (store == nullptr) return;
    store->set_items_dirty(playlist);
    if (focus_too) {
        const std::size_t focus = playlist_manager::get()->playlist_get_focus_item(playlist);
        // The "no focus" value is translated explicitly because size_t may be 32 bits wide: a
        // plain cast would give 4294967295, an ordinary marker value, instead of the one that
        // removes the marker.
        store->set_marker(playlist, focus_marker, focus == SIZE_MAX ? UINT64_MAX : uint64_t(focus));
    }
}

service_factory_single_t<playlist_loadsave_callback, playlist_callback_static> g_callback_factory;

// Nothing is done at start; the work is in the quit function, which acts on the latest living
// store.
service_factory_single_t<initquit_from_functions, initquit> g_quit_hook_factory(std::function<void()>{}, [] {
    playlist_store* store = playlist_store::current();
    if (store == nullptr) return;
    try {
        store->cleanup();
    } catch (const std::exception& e) {
        // An index that cannot be read or a folder that cannot be made: the
        // quit goes on without the save.
        console_broadcast(("Playlist store: saving at quit failed: " + std::string(e.what())).c_str());
    }
});

} // namespace

uint32_t playlist_loadsave_callback::get_flags() {
    // Playlist creation, removal and renaming reach the store directly from
    // the manager, ahead of every listener.
    return playlist_flag_items_added | playlist_flag_items_reordered | playlist_flag_items_removed |
           playlist_flag_item_focus_change | playlist_flag_items_replaced | playlist_flag_playlist_activate |
           playlist_flag_playlists_reorder;
}

void playlist_loadsave_callback::on_items_added(std::size_t playlist, std::size_t,
                                                const metadb_handle_list_t&, const zcl::bit_array&) {
    items_changed(playlist, true);
}

void playlist_loadsave_callback::on_items_reordered(std::size_t playlist, const std::size_t*, std::size_t) {
    items_changed(playlist, false);
}

void playlist_loadsave_callback::on_items_removed(std::size_t playlist, const zcl::bit_array&, std::size_t,
                                                  std::size_t) {
    items_changed(playlist, true);
}

void playlist_loadsave_callback::on_items_replaced(std::size_t playlist, const zcl::bit_array&,
                                                   const zcl::list_base_const_t<playlist_item_replacement>&) {
    items_changed(playlist, false);
}

void playlist_loadsave_callback::on_item_focus_change(std::size_t playlist, std::size_t, std::size_t to) {
    // Only the marker is written; the item list has not changed, so it is not marked dirty.
    if (playlist_store* store = playlist_store::current())
        store->set_marker(playlist, focus_marker, to == SIZE_MAX ? UINT64_MAX : uint64_t(to));
}

void playlist_loadsave_callback::on_playlist_activate(std::size_t, std::size_t to) {
    // The active playlist's number goes to the configuration, not to the index, but is recorded
    // only while a store is alive.
    if (playlist_store::current()) store_active_playlist(to);
}

void playlist_loadsave_callback::on_playlists_reorder(const std::size_t*, std::size_t) {
    // The same playlist stays active but its number may differ: number 2 moved to the front
    // becomes 0. The manager is therefore asked again.
    if (playlist_store::current()) store_active_playlist(playlist_manager::get()->get_active_playlist());
}
