// The folder scan: listings compared with the stored rows, the walkers over
// relative paths, the change queue with its back-off and the hand-over of
// track changes.
#include "player/metadb/library/folder_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "player/metadb/library/library_error_log.h"
#include "sdk/config/advconfig.h"
#include "sdk/service/console.h"
#include "sdk/service/exceptions.h"
#include "sdk/net/location_key.h"
#include "sdk/metadb/metadb_io.h"

namespace tlyn_library {

using namespace tamberlyne_io;

namespace {

// Back-off of a busy file in the queue, in milliseconds.
constexpr uint64_t busy_delay_min = 250;
// An entry's wait stops growing here, so a file that stays busy is still tried again about every
// eleven minutes.
constexpr uint64_t busy_delay_max = 666000;
// Files read ahead at most per reader thread: enough to keep every reader busy
// while the watcher's thread stores, few enough that a stop waits for little.
constexpr std::size_t reads_per_thread = 8;

// Trailing separators are dropped first, so "/music/rock/" gives "rock". A path that is just the
// separator gives an empty string, which callers have to expect.
std::string name_of(const std::string& path, char separator) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == separator)
        trimmed.pop_back();
    const std::size_t at = trimmed.rfind(separator);
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

// A stored row name that would lead the walk elsewhere than one step down.
bool is_unsafe_row_name(const std::string& name) {
    // Both kinds of slash are refused whatever the file system's own separator is. Walk splits its
    // path at the separator, so a stored name holding one would be taken as two steps.
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
           name.find('\\') != std::string::npos;
}

} // namespace

uint64_t steady_clock_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint32_t stored_bits_of(const t_filestats2& stats) {
    uint32_t bits = 0;
    if (stats.m_attribs & attr_readonly) bits |= file_attrib_readonly;
    if (stats.m_attribs & attr_hidden) bits |= file_attrib_hidden;
    if (stats.is_folder()) bits |= file_attrib_folder;
    return bits;
}

// lstat looks at the link itself, where stat would report the folder it points to. A path without
// a native form, or one that cannot be examined, counts as no link.
bool is_symbolic_link(const char* path) {
    zcl::stringLite native;
    if (!filesystem::g_get_native_path(path, native)) return false;
    struct stat st;
    return ::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_hidden_and_skipped(uint32_t bits) {
    return is_hidden_for_library(&bits);
}

folder_contents GrabFolderContents(filesystem& fs, const std::string& folder_path, uint32_t bits,
                                   abort_callback& abort) {
    folder_contents out;
    // UpdateNode takes this empty listing like any other, so the rows stored below a folder that
    // became hidden are removed.
    if (is_hidden_and_skipped(bits) ||
        is_never_indexed_name(name_of(folder_path, fs.get_separator_()).c_str()))
        return out;
    const bool local = !fs.is_remote(folder_path.c_str());
    int denied = 0;
    for (;;) {
        throw_exception_aborted(abort);
        try {
            // A fresh listing for each attempt: entries gathered before an error are dropped, not
            // mixed with those of the retry.
            folder_contents listing;
            filesystem::g_list(
                &fs, folder_path.c_str(),
                [&](const char* path, const t_filestats2& stats) {
                    const std::string name = name_of(path, fs.get_separator_());
                    if (name.empty()) return;
                    if (stats.is_folder()) {
                        // Links are tested for local paths alone, and just for entries reported as
                        // folders; a link to a file is listed as a file.
                        if (local && is_symbolic_link(path)) return;
                        listing.folders[name] = stored_bits_of(stats);
                    } else {
                        listing.files[name] = {stats.m_size, stats.m_timestamp, stored_bits_of(stats)};
                    }
                },
                listMode_files | listMode_folders | listMode_hidden, abort);
            return listing;
        } catch (const exception_io_sharing_violation&) {
            abort_sleep(abort, 0.1);
        } catch (const exception_io_denied&) {
            // Ten denials are waited out, about a second in all, and the eleventh is passed on.
            // The count covers the whole call, so sharing violations in between do not reset it.
            if (++denied > 10) throw;
            abort_sleep(abort, 0.1);
        }
    }
}

// ---- CFSTree -------------------------------------------------------------------

CFSTree::CFSTree(service_ptr_t<library_folder_client> client_, clock_fn clock_)
    : abort(std::make_shared<abort_callback_impl>()), client(std::move(client_)),
      clock(clock_ ? std::move(clock_) : clock_fn(steady_clock_ms)) {}

CFSTree::~CFSTree() {
    // Holders of the shared flag can still read it once the tree is gone. It is set before the
    // members are destroyed, so before the pools join their workers.
    cancelled->store(true);
}

KV::threadPool& CFSTree::list_pool() {
    // No lock guards this creation, so the pool has to be asked for on the watcher's thread, as
    // StartAsyncList does.
    if (!m_list_pool) {
        KV::threadPoolArgs args;
        args.maxThreads = 4;
        args.name = "remote folder list";
        m_list_pool = std::make_unique<KV::threadPool>(args);
    }
    return *m_list_pool;
}

KV::threadPool& CFSTree::read_pool() {
    if (!m_read_pool) {
        KV::threadPoolArgs args;
        // hardware_concurrency may return 0 when the count is unknown; the lower bound then still
        // gives one reader.
        args.maxThreads = std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, 4);
        args.name = "media library reader";
        m_read_pool = std::make_unique<KV::threadPool>(args);
    }
    return *m_read_pool;
}

void CFSTree::Open(const std::string& root, const std::string& data, bool unclean_exit) {
    // Queue keys are relative to the root, so entries left from an earlier root would name other
    // files under the new one.
    queue.clear();
    root_path = root;
    data_folder = data;
    // This throws when no file system handles the root, which happens before the store is opened.
    filesystem = filesystem::g_get_interface_checked(root.c_str());
    is_remote = filesystem->is_remote(root.c_str());
    separator = filesystem->get_separator_();
    store.open(data_folder, unclean_exit);
}

metadb_handle_list_t CFSTree::AnnounceStoredTracks() {
    metadb_handle_list_t out;
    const std::vector<std::string> names = store.all_track_names();
    throw_exception_aborted(*abort);
    handles_from_track_names(names, [&](const metadb_handle_ptr& handle) {
        throw_exception_aborted(*abort);
        out.add_item(handle);
    });
    return out;
}

void CFSTree::CheckSettings() {
    content_store_settings current;
    current.decoders = installed_decoder_guids();
    zcl::stringLite filters;
    client->get_filter_text(filters);
    current.filter_text = filters.c_str();
    current.root_path = root_path;
    store.check_settings(current);
}

void CFSTree::rescan() {
    // Marked before op begins its transaction, so the mark is not part of what a rollback of the
    // batch would undo.
    store.mark_not_clean();
    TreeOpState op(*this);
    // A new op stands at the root with id 0, so this one call covers the whole tree. Files that
    // are new or changed are just queued here; ProcessQueue reads them later.
    op.UpdateNode(file_attrib_folder);
    op.Finish();
}

// Makes one pass over the queue. Entries not yet due are passed over and not looked at again in
// this run, and a busy file waits for a later run, so the loop ends even if files stay busy. The
// deque may hold iterators because erasing one map entry leaves those to the others valid.
void CFSTree::ProcessQueue(TreeOpState& op) {
    uint64_t checked = now();
    const std::size_t window = read_pool().maxThreads() * reads_per_thread;
    // The due entries, in key order, whose reads have started: up to window
    // of them ahead of the one being stored, so that the readers go on while
    // this thread stores.
    std::deque<std::map<std::string, queue_entry>::iterator> due;
    auto ahead = queue.begin();
    const auto read_ahead = [&] {
        std::vector<std::string> paths;
        for (; ahead != queue.end() && due.size() < window; ++ahead) {
            throw_exception_aborted(*abort);
            // An entry queued as immediate has a delay of 0 and is due at once.
            if (now() - ahead->second.last >= ahead->second.delay) {
                due.push_back(ahead);
                paths.push_back(ahead->first);
            }
        }
        op.ReadAhead(paths);
    };
    // Each turn takes one entry off the front and then tops the window up again. With four readers
    // up to 32 reads are under way or waiting to be stored.
    for (read_ahead(); !due.empty(); read_ahead()) {
        const auto it = due.front();
        due.pop_front();
        throw_exception_aborted(*abort);
        queue_entry& entry = it->second;
        if (op.UpdateQueuedFile(it->first)) {
            queue.erase(it);
            // At most every five seconds the batch is checked, and handed over if it has gathered
            // 100 changes or hints. Smaller batches wait for a later check or for the caller's own
            // Flush or Finish.
            if (now() - checked > 5000) {
                if (op.added.size() + op.removed.size() + op.hint_count >= 100) op.Flush();
                checked = now();
            }
        } else {
            entry.last = now();
            // The delay grows by half each time and is then clamped: 0 becomes 1 and is raised to
            // 250, after which come 375, 562 and 843 ms, up to the maximum. The wait counts from
            // this attempt, as last was just reset.
            entry.delay += std::max<uint64_t>(entry.delay / 2, 1);
            entry.delay = std::clamp(entry.delay, busy_delay_min, busy_delay_max);
        }
    }
}

void CFSTree::QueueItem(const std::string& relative, bool immediate) {
    // Queuing a path again overwrites its entry, which restarts the wait and forgets any back-off
    // it had built up. A file that keeps changing is thus put off until it has been quiet for 250
    // ms.
    queue[relative] = {now(), immediate ? 0 : busy_delay_min};
}

bool CFSTree::UnqueueItem(const std::string& relative) {
    return queue.erase(relative) != 0;
}

// Merges a batch into the undelivered changes so that a handle is in at most one of the two sets.
// The latest news wins: a track removed and then found again ends up in added alone. A handle in
// both lists counts as removed, because that loop runs second.
void CFSTree::OnTracksChanged(const metadb_handle_list_t& added_list,
                              const metadb_handle_list_t& removed_list) {
    for (const metadb_handle_ptr& handle : added_list) {
        added.insert(handle);
        removed.erase(handle);
    }
    for (const metadb_handle_ptr& handle : removed_list) {
        removed.insert(handle);
        added.erase(handle);
    }
    if (on_changes) on_changes();
}

// ---- TreeOpState ------------------------------------------------------------------

class TreeOpState::FolderScope {
public:
    // Remembers where the walk stands, and the destructor goes back there, also when an exception
    // passes through. Cutting the path to its old length is enough because enter just appends to
    // it.
    FolderScope(TreeOpState& op) : m_op(op), m_length(op.m_path.size()), m_id(op.m_current_id) {}
    ~FolderScope() {
        m_op.m_path.resize(m_length);
        m_op.m_current_id = m_id;
    }
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

    // Makes the child current; false when it has no row and create is off.
    bool enter(const std::string& name, bool create) {
        content_store& store = m_op.m_owner.store;
        int64_t id = store.find_child(m_id, name);
        if (id == 0 && create) id = store.insert_child(m_id, name);
        // A damaged row that is its own parent is refused as well; the walk would otherwise
        // descend into it without end.
        if (id == 0 || id == m_id) return false;
        m_op.m_current_id = id;
        // A root such as "/" already ends in the separator. Doubling it would give a path that no
        // longer matches the keys of m_reads and m_listings.
        if (m_op.m_path.empty() || m_op.m_path.back() != m_op.m_owner.separator)
            m_op.m_path += m_op.m_owner.separator;
        m_op.m_path += name;
        return true;
    }

private:
    TreeOpState& m_op;
    std::size_t m_length;
    int64_t m_id;
};

TreeOpState::TreeOpState(CFSTree& owner)
    : m_owner(owner), m_transaction(owner.store.db(), "media library tree"), m_path(owner.root_path) {}

TreeOpState::~TreeOpState() {
    // Reads the walk did not take (their file left the tree meanwhile) end
    // before the batch does, so that no reader outlives it.
    for (auto& [path, read] : m_reads)
        read.wait();
}

void TreeOpState::ThrowIfAborted() {
    throw_exception_aborted(*m_owner.abort);
}

// A file is put in the queue and nothing more; a folder is listed, compared with its stored rows
// and descended into. The root has no row of its own, hence the test for id 0.
void TreeOpState::UpdateNode(uint32_t bits) {
    content_store& store = m_owner.store;
    if (m_current_id != 0) store.set_attribs(m_current_id, bits);
    // Queue keys are relative: with root "/music", "/music/a/b.mp3" is queued as "a/b.mp3". The
    // separator check after the prefix rejects "/music2/x", which merely begins with the same
    // letters.
    if (!(bits & file_attrib_folder)) {
        const std::string& root = m_owner.root_path;
        std::size_t start = root.size();
        if (m_path.compare(0, root.size(), root) != 0) throw zcl::exception_bug_check();
        if (root.empty() || root.back() != m_owner.separator) {
            if (m_path.size() <= start || m_path[start] != m_owner.separator)
                throw zcl::exception_bug_check();
            ++start;
        }
        m_owner.QueueItem(m_path.substr(start), true);
        return;
    }
    folder_contents listing = TakeFolderContents(bits, m_path);
    // Unwanted files leave the listing before the comparison, so the row of a file that a changed
    // filter now excludes is removed as if the file were gone. The filter is given the bare name,
    // not the path.
    for (auto it = listing.files.begin(); it != listing.files.end();) {
        if (m_owner.IsPathWanted(it->first.c_str()))
            ++it;
        else
            it = listing.files.erase(it);
    }
    std::map<std::string, stored_child> stored_files;
    std::set<std::string> stored_folders;
    for (stored_child& child : store.list_children(m_current_id)) {
        if (child.id == m_current_id || is_unsafe_row_name(child.name)) {
            console_line() << "Media library: skipping a damaged row " << std::to_string(child.id).c_str()
                           << " of the content store of " << m_owner.root_path.c_str();
            continue;
        }
        if (child.attribs & file_attrib_folder)
            stored_folders.insert(child.name);
        else
            stored_files.emplace(child.name, child);
    }
    // A name that turned from a file into a folder loses its file row here, and the folder pass
    // below creates a new one.
    for (const auto& [name, child] : stored_files)
        if (!listing.files.count(name)) RemoveItem(name);
    for (const auto& [name, entry] : listing.files) {
        auto stored = stored_files.find(name);
        if (stored == stored_files.end()) {
            // Any difference in the time stamp counts, so a file replaced by an older copy is read
            // again too. A file that was skipped as hidden and still is stays untouched.
            AddItem(name, entry.bits);
        } else if (stored->second.timestamp != entry.time &&
                   !(is_hidden_and_skipped(stored->second.attribs) && is_hidden_and_skipped(entry.bits))) {
            UpdateItem(name, entry.bits);
        }
    }
    for (const std::string& name : stored_folders)
        if (!listing.folders.count(name)) RemoveItem(name);
    // All subfolders of a remote folder start listing before the walk enters the first, so their
    // waits overlap. The path is joined just as FolderScope::enter does it, since
    // TakeFolderContents looks the listing up by that string.
    if (m_owner.is_remote) {
        for (const auto& [name, folder_bits] : listing.folders) {
            std::string child = m_path;
            if (child.empty() || child.back() != m_owner.separator) child += m_owner.separator;
            StartAsyncList(folder_bits, child + name);
        }
    }
    for (const auto& [name, folder_bits] : listing.folders) {
        if (!stored_folders.count(name)) {
            AddItem(name, folder_bits);
        } else {
            // A known folder is entered on every rescan, whatever its own state, because a change
            // deeper down need not show in it.
            FolderScope scope(*this);
            if (scope.enter(name, false)) UpdateNode(folder_bits);
        }
    }
}

// Takes one path component per call and recurses with the rest: "a/b.mp3" enters "a", then
// "b.mp3", where the operation is done. Just add creates missing rows on the way; the other kinds
// end at the first missing one with the default result, not found but done.
TreeOpState::walk_result TreeOpState::Walk(walk kind, const std::string& relative, uint32_t bits) {
    // Removal must pass through hidden folders, because UpdateNode marks a folder hidden first and
    // then removes the rows below it. The test looks at the folders passed through, not at the
    // final item itself.
    const bool hidden_stops = kind != walk::remove;
    if (hidden_stops && is_hidden_and_skipped(m_owner.store.get_attribs(m_current_id))) {
        if (kind == walk::query) return {file_attrib_hidden, true, true};
        return {};
    }
    const std::size_t cut = relative.find(m_owner.separator);
    const std::string name = relative.substr(0, cut);
    // An empty component ends the walk with nothing done, so "a/" does not act on "a".
    if (name.empty()) return {};
    FolderScope scope(*this);
    if (!scope.enter(name, kind == walk::add)) return {};
    if (cut != std::string::npos) return Walk(kind, relative.substr(cut + 1), bits);
    switch (kind) {
    case walk::add:
    case walk::update:
        UpdateNode(bits);
        return {};
    case walk::remove: {
        std::vector<std::string> names;
        // The names have to be collected while the rows still exist, as the deletion takes them
        // away.
        m_owner.store.collect_subtree_track_names(m_current_id, names);
        m_owner.store.delete_subtree(m_current_id);
        for (const metadb_handle_ptr& handle : HandlesOfNames(names)) {
            // A track found earlier in this batch is reported as removed, not merely dropped from
            // added.
            added.erase(handle);
            removed.insert(handle);
        }
        return {};
    }
    case walk::query:
        return {m_owner.store.get_attribs(m_current_id), true, true};
    case walk::queued:
        return {0, true, UpdateFile()};
    }
    return {};
}

void TreeOpState::AddItem(const std::string& relative, uint32_t bits) {
    Walk(walk::add, relative, bits);
}

void TreeOpState::UpdateItem(const std::string& relative, uint32_t bits) {
    Walk(walk::update, relative, bits);
}

void TreeOpState::RemoveItem(const std::string& relative) {
    Walk(walk::remove, relative, 0);
}

std::pair<uint32_t, bool> TreeOpState::QueryAttribs(const std::string& relative) {
    const walk_result result = Walk(walk::query, relative, 0);
    return {result.bits, result.found};
}

// True also when the path has no row any more or lies below a hidden folder, so ProcessQueue drops
// such entries instead of retrying them.
bool TreeOpState::UpdateQueuedFile(const std::string& relative) {
    return Walk(walk::queued, relative, 0).done;
}

void TreeOpState::ReadAhead(const std::vector<std::string>& relatives) {
    if (!reads_in_parallel()) return;
    const std::string& root = m_owner.root_path;
    const bool joined = !root.empty() && root.back() == m_owner.separator;
    for (const std::string& relative : relatives) {
        // This has to equal the m_path that Walk builds for the same file, or TakeFileRead would
        // miss the result and read the file a second time.
        const std::string path = joined ? root + relative : root + m_owner.separator + relative;
        if (m_reads.count(path)) continue;
        auto promise = std::make_shared<std::promise<file_tracks_read>>();
        m_reads[path] = promise->get_future().share();
        // The task holds its own copies of the reader, the path and the promise and does not touch
        // this op. A failure is kept in the promise and thrown again on the watcher's thread when
        // the read is taken.
        m_owner.read_pool().add([promise, reader = m_owner.reader(), path] {
            try {
                promise->set_value(reader.read(path));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }
}

// Waits if the read is still running, and reads on the calling thread if none was started. The
// entry is erased before get, so a read that throws is not left behind for the next attempt at the
// file.
file_tracks_read TreeOpState::TakeFileRead() {
    auto pending = m_reads.find(m_path);
    if (pending == m_reads.end()) return m_owner.reader().read(m_path);
    std::shared_future<file_tracks_read> read = pending->second;
    m_reads.erase(pending);
    return read.get();
}

// The task is given its own references to the file system and the abort object, because a batch
// that ends by an exception does not wait for its listings.
void TreeOpState::StartAsyncList(uint32_t bits, const std::string& folder_path) {
    service_ptr_t<filesystem> fs = m_owner.filesystem;
    std::shared_ptr<abort_callback_impl> abort = m_owner.abort;
    // A task the pool drops (it is shutting down) breaks its promise, which
    // the walk that takes the listing sees as a failure.
    auto promise = std::make_shared<std::promise<folder_contents>>();
    m_listings[folder_path] = promise->get_future().share();
    m_owner.list_pool().add([promise, fs, abort, folder_path, bits] {
        try {
            promise->set_value(GrabFolderContents(*fs, folder_path, bits, *abort));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
}

folder_contents TreeOpState::TakeFolderContents(uint32_t bits, const std::string& folder_path) {
    auto pending = m_listings.find(folder_path);
    if (pending != m_listings.end()) {
        std::shared_future<folder_contents> listing = pending->second;
        // Each listing is used once, so a later visit to the folder lists it afresh. A failure in
        // the worker is thrown by get below.
        m_listings.erase(pending);
        return listing.get();
    }
    return GrabFolderContents(*m_owner.filesystem, folder_path, bits, *m_owner.abort);
}

handle_set TreeOpState::HandlesOfNames(const std::vector<std::string>& names) {
    handle_set out;
    handles_from_track_names(names, [&](const metadb_handle_ptr& handle) { out.insert(handle); });
    return out;
}

// Hints are committed before the track changes are handed over. The sets are emptied before
// OnTracksChanged runs, so one batch can flush several times without delivering a change twice.
void TreeOpState::Flush() {
    if (m_hints.is_valid()) {
        m_hints->on_done();
        m_hints.release();
        m_record_hints.release();
    }
    hint_count = 0;
    if (added.empty() && removed.empty()) return;
    metadb_handle_list_t added_list, removed_list;
    for (const metadb_handle_ptr& handle : added)
        added_list.add_item(handle);
    for (const metadb_handle_ptr& handle : removed)
        removed_list.add_item(handle);
    added.clear();
    removed.clear();
    m_owner.OnTracksChanged(added_list, removed_list);
}

// A completed batch has to end with this or a Flush: the destructor hands nothing over, so changes
// still in added and removed would be lost with the op.
void TreeOpState::Finish() {
    Flush();
    // Listings the walk did not take are waited for, not read, so a failure in one of them does
    // not surface here.
    for (auto& [path, listing] : m_listings)
        listing.wait();
    m_listings.clear();
}

} // namespace tlyn_library
