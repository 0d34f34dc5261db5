// The tree work of one watched folder: CFSTree owns the content store, the
// change queue with its back-off and the tracks found or lost but not yet
// delivered; TreeOpState is one batch of tree operations inside one store
// transaction (a full rescan, one run of the queue), which compares folder
// listings with the stored rows and indexes the files it reaches.
//
// Both belong to the folder watcher's thread; remote folder listings run
// ahead on the tree's small listing pool, and the files a run of the queue
// reaches are read (opened, their tracks and tags taken) on the tree's reader
// pool, several at a time, while the watcher's thread stores what each gave
// in queue order.
#pragma once

#include <atomic>
#include <exception>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/kv/thread_pool.h"
#include "foundation/kv/timer_thread.h"
#include "player/metadb/library/content_store.h"
#include "player/metadb/library/library_folder_client.h"
#include "player/metadb/library/library_manager_impl.h"
#include "sdk/service/abort_callback.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"

namespace tlyn_library {

using handle_set = std::set<metadb_handle_ptr, handle_address_less>;

// One folder's listing, keyed by the entries' own names (byte order).
struct folder_contents {
    struct file_entry {
        uint64_t size = 0;
        uint64_t time = 0;
        uint32_t bits = 0;
    };
    std::map<std::string, file_entry> files;
    std::map<std::string, uint32_t> folders;
};

// Milliseconds of the monotonic clock: the trees' and watchers' default clock.
uint64_t steady_clock_ms();
// The attribute bits stored for an item with these statistics.
uint32_t stored_bits_of(const tamberlyne_io::t_filestats2& stats);
// Whether the path (local) names a symbolic link itself.
bool is_symbolic_link(const char* path);
// Whether items with these bits are left out as hidden ("core.seeHiddenFiles"
// off).
bool is_hidden_and_skipped(uint32_t bits);
// The folder's listing; empty for a hidden-and-skipped folder or one whose
// name is never indexed. Links to folders are left out, so the walk never
// follows one. Sharing violations are retried every 0.1 s until abort; access
// denied ten times.
folder_contents GrabFolderContents(tamberlyne_io::filesystem& fs, const std::string& folder_path,
                                   uint32_t bits, tamberlyne_io::abort_callback& abort);

class TreeOpState;

// GUIDs of the installed inputs that carry one: those the input manager
// lists when it can (disabled decoders left out), else every registered
// input.
std::vector<GUID> installed_decoder_guids();
// A file still being decoded after 10 s of the timer service's clock is
// logged as taking too long; tests give a service with a clock of their own
// (null: the general one again). Such a clock moves only when its test says
// so, and every file being read at that moment would count as slow; so with
// it the files are read one at a time on the watcher's thread.
void set_slow_file_timers_for_tests(KV::timerService* timers);
// False while a test's timer service is installed.
bool reads_in_parallel();

// What reading one file's tracks found, before anything of it is stored.
struct file_tracks_read {
    struct hint {
        metadb_handle_ptr handle;
        // The track's info with the file's stats, made on the reading thread.
        metadb_info_container::ptr record;
        tamberlyne_io::t_filestats stats;
    };
    std::vector<stored_track> entries;
    // Info of the tracks whose stored info was missing or stale.
    std::vector<hint> hints;
    uint64_t file_time = 0;
    // What the read failed with (entries then mean nothing).
    std::exception_ptr error;
};

// Reads the tracks of files of one watched folder; any thread, several at a
// time (each call on its own).
class file_tracks_reader {
public:
    file_tracks_reader(tamberlyne_io::filesystem::ptr fs, std::shared_ptr<tamberlyne_io::abort_callback_impl> abort,
                       service_ptr_t<library_folder_client> client)
        : m_fs(std::move(fs)), m_abort(std::move(abort)), m_client(std::move(client)) {}
    // The file at path (full), its time stamp and its tracks.
    file_tracks_read read(const std::string& path) const;

private:
    std::vector<stored_track> listMediaEntries(const std::string& path, const tamberlyne_io::file_ptr& file,
                                               int depth, file_tracks_read& out) const;
    std::vector<stored_track> listArchiveEntries(const std::string& path, const tamberlyne_io::file_ptr& file,
                                                 int depth, bool& claimed, file_tracks_read& out) const;
    std::vector<stored_track> decodeEntries(const std::string& path, const tamberlyne_io::file_ptr& file,
                                            file_tracks_read& out) const;

    tamberlyne_io::filesystem::ptr m_fs;
    std::shared_ptr<tamberlyne_io::abort_callback_impl> m_abort;
    service_ptr_t<library_folder_client> m_client;
};

class CFSTree {
public:
    // Milliseconds of a monotonic clock; tests give their own.
    using clock_fn = std::function<uint64_t()>;

    struct queue_entry {
        uint64_t last = 0;
        uint64_t delay = 0;
    };

    explicit CFSTree(service_ptr_t<library_folder_client> client, clock_fn clock = {});
    ~CFSTree();
    CFSTree(const CFSTree&) = delete;
    CFSTree& operator=(const CFSTree&) = delete;

    // Empties the queue, takes the file system of root_path and opens the
    // store in data_folder. Throws exception_io_object_not_found (no file
    // system) or the store's sqliteError.
    void Open(const std::string& root_path, const std::string& data_folder, bool unclean_exit = false);
    // The stored tracks, for the watcher's first announcement. Rows whose
    // name does not parse are skipped with a console line.
    metadb_handle_list_t AnnounceStoredTracks();
    // Invalidates what changed decoders, filters or root make stale.
    void CheckSettings();
    // The full rescan: marks the store not clean and brings every row in line
    // with the disk, queuing files to be read.
    void rescan();
    // Runs the due entries of the queue inside op.
    void ProcessQueue(TreeOpState& op);
    bool IsIdle() const { return !all_removed && added.empty() && removed.empty() && queue.empty(); }

    void QueueItem(const std::string& relative, bool immediate);
    bool UnqueueItem(const std::string& relative);
    void OnTracksChanged(const metadb_handle_list_t& added_list, const metadb_handle_list_t& removed_list);
    bool IsPathWanted(const char* path) { return client->accepts_path(path); }
    uint64_t now() const { return clock(); }

    content_store store;
    std::string root_path;
    std::string data_folder;
    tamberlyne_io::filesystem::ptr filesystem;
    bool is_remote = false;
    char separator = '/';
    std::shared_ptr<tamberlyne_io::abort_callback_impl> abort;
    std::map<std::string, queue_entry> queue;
    handle_set added;
    handle_set removed;
    // The library is to forget every track of the folder before the batch
    // of added and removed tracks: set when a damaged store was replaced by
    // an empty one, whose rows say nothing of the tracks delivered before.
    bool all_removed = false;
    service_ptr_t<library_folder_client> client;
    clock_fn clock;
    // Called after tracks changed; the watcher delivers from here.
    std::function<void()> on_changes;
    // Set when the tree is destroyed: results still on their way to the main
    // thread are then dropped.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    // The workers that list remote folders ahead of the walk, at most four at
    // a time; made on first use.
    KV::threadPool& list_pool();
    // The workers that read the files of a queue run, one per processor up
    // to four (four keep up with the thread that stores what they read; more
    // only cost hand-overs); made on first use.
    KV::threadPool& read_pool();
    file_tracks_reader reader() const { return file_tracks_reader(filesystem, abort, client); }

private:
    // Last, so that their workers are joined before the rest goes.
    std::unique_ptr<KV::threadPool> m_list_pool;
    std::unique_ptr<KV::threadPool> m_read_pool;
};

class TreeOpState {
public:
    // Begins the batch's store transaction.
    explicit TreeOpState(CFSTree& owner);
    // Commits, or rolls back while an exception propagates.
    ~TreeOpState();
    TreeOpState(const TreeOpState&) = delete;
    TreeOpState& operator=(const TreeOpState&) = delete;

    // Brings the current item and everything below it in line with the disk.
    void UpdateNode(uint32_t bits);
    // Walkers over a path relative to the watched folder.
    void AddItem(const std::string& relative, uint32_t bits);
    void UpdateItem(const std::string& relative, uint32_t bits);
    void RemoveItem(const std::string& relative);
    // (bits, found).
    std::pair<uint32_t, bool> QueryAttribs(const std::string& relative);
    // False while the file is busy.
    bool UpdateQueuedFile(const std::string& relative);
    // Starts reading the files at these relative paths on the reader pool;
    // UpdateFile takes the result when the walk reaches them.
    void ReadAhead(const std::vector<std::string>& relatives);
    // Indexes the current file; false while it is busy.
    bool UpdateFile();

    void StartAsyncList(uint32_t bits, const std::string& folder_path);
    folder_contents TakeFolderContents(uint32_t bits, const std::string& folder_path);

    // Commits the hints and hands the batch's track changes to the owner.
    void Flush();
    void Finish();

    std::size_t hint_count = 0;
    handle_set added;
    handle_set removed;

private:
    class FolderScope;
    enum class walk { add, update, remove, query, queued };
    struct walk_result {
        uint32_t bits = 0;
        bool found = false;
        bool done = true;
    };
    walk_result Walk(walk kind, const std::string& relative, uint32_t bits);
    // The current file's read: the one started ahead, or one done now.
    file_tracks_read TakeFileRead();
    void ReplaceFileTracks(const std::vector<stored_track>& entries);
    handle_set HandlesOfNames(const std::vector<std::string>& names);
    void ThrowIfAborted();

    CFSTree& m_owner;
    CSQLite::transactionScope m_transaction;
    int64_t m_current_id = 0;
    std::string m_path;
    service_ptr_t<metadb_hint_list> m_hints;
    // The same list when it takes ready-made records.
    service_ptr_t<metadb_hint_list_v3> m_record_hints;
    std::map<std::string, std::shared_future<folder_contents>> m_listings;
    // Reads started ahead, by full path.
    std::map<std::string, std::shared_future<file_tracks_read>> m_reads;
};

} // namespace tlyn_library
