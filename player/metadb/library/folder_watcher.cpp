// The folder watcher's thread: its runs and states, the watch loop over the
// recursive inotify watcher, the polling loop, the single pass, and the
// deliveries of found and lost tracks to the main thread.
#include "player/metadb/library/folder_watcher.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/kv/exceptions.h"
#include "foundation/zcl/stringLite.h"
#include "platform/shared/crash_info.h"
#include "player/core/startup/startup_state.h"
#include "player/metadb/library/library_config.h"
#include "player/metadb/library/library_error_log.h"
#include "sdk/service/console.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"

using namespace tamberlyne_io;

namespace tlyn_library {

namespace {

// What the watch loop asks of an item: folder, read-only, hidden, remote.
constexpr uint32_t item_stats_request = stats2_folder | stats2_readonly | stats2_hidden | stats2_remote;
constexpr uint64_t burst_ms = 200;
constexpr uint64_t failed_run_pause_ms = 10000;
constexpr uint64_t poll_pause_ms = 1000;
constexpr uint64_t poll_interval_min_ms = 60000;
constexpr uint64_t poll_interval_factor = 20;

std::string display_path(const std::string& path) {
    zcl::stringLite display;
    filesystem::g_get_display_path(path.c_str(), display);
    return display.c_str();
}

} // namespace

// One batch of results on its way to the main thread.
struct CMediaFolderWatcher::delivery {
    service_ptr_t<library_folder_client> client;
    std::shared_ptr<std::atomic<bool>> cancelled;
    metadb_handle_list_t added;
    metadb_handle_list_t removed;
    bool all_removed = false;
    bool initial = false;
    std::atomic<bool> ran{false};
    // Set on the main thread when a stop takes the batch back.
    bool taken_back = false;

    void run() {
        if (cancelled->load() || taken_back) return;
        ran = true;
        if (all_removed) client->on_all_items_removed();
        if (removed.get_count() != 0) client->on_items_removed(removed);
        if (added.get_count() != 0) client->on_items_added(added);
        if (initial) client->on_ready();
    }
};

// Shows a state while a step runs and puts the previous one back after it.
class CMediaFolderWatcher::state_scope {
public:
    state_scope(std::atomic<int32_t>& state, int32_t value) : m_state(state), m_previous(state.exchange(value)) {}
    ~state_scope() { m_state = m_previous; }
    state_scope(const state_scope&) = delete;
    state_scope& operator=(const state_scope&) = delete;

private:
    std::atomic<int32_t>& m_state;
    int32_t m_previous;
};

CMediaFolderWatcher::CMediaFolderWatcher(service_ptr_t<library_folder_client> client, folder_watcher_hooks hooks)
    : m_client(std::move(client)), m_hooks(std::move(hooks)),
      m_clock(m_hooks.clock ? m_hooks.clock : CFSTree::clock_fn(steady_clock_ms)),
      m_tree(std::make_unique<CFSTree>(m_client, m_clock)) {
    m_tree->on_changes = [this] { Deliver(); };
}

CMediaFolderWatcher::~CMediaFolderWatcher() {
    stop();
    m_tree.reset();
}

void CMediaFolderWatcher::start(const char* root_path, const char* data_folder, uint32_t flags) {
    stop();
    m_root_path = root_path;
    m_data_folder = data_folder;
    m_flags = flags;
    _Start();
}

void CMediaFolderWatcher::_Start() {
    m_tree->abort = std::make_shared<abort_callback_impl>();
    m_state = watcher_initializing;
    m_thread.start([this](zcl::thread::arg_t) { thread_proc(); }, zcl::thread_priority_idle);
}

void CMediaFolderWatcher::restart(uint32_t flags) {
    stop();
    m_flags = flags;
    _Start();
}

void CMediaFolderWatcher::stop() {
    if (!m_thread.is_started()) return;
    m_tree->abort->abort();
    m_thread.join();
    reclaim_deliveries();
}

void CMediaFolderWatcher::reclaim_deliveries() {
    std::vector<std::shared_ptr<delivery>> pending;
    {
        std::lock_guard<std::mutex> guard(m_deliveries_lock);
        pending.swap(m_deliveries);
    }
    // Oldest first, so that a later batch's verdict on a track wins.
    for (const std::shared_ptr<delivery>& batch : pending) {
        if (batch->ran || batch->taken_back) continue;
        batch->taken_back = true;
        if (batch->all_removed) {
            // What earlier batches added is forgotten with the rest.
            m_tree->all_removed = true;
            m_tree->added.clear();
        }
        for (const metadb_handle_ptr& handle : batch->removed) {
            m_tree->added.erase(handle);
            m_tree->removed.insert(handle);
        }
        for (const metadb_handle_ptr& handle : batch->added) {
            m_tree->removed.erase(handle);
            m_tree->added.insert(handle);
        }
    }
}

void CMediaFolderWatcher::thread_proc() {
    zcl::set_thread_name(folder_watcher_thread_name);
    uCallStackTracker label("media library folder watcher thread");
    bool recover = false;
    auto report_failure = [this](const std::string& message) {
        m_state = watcher_error;
        if (message == m_last_error) return;
        m_last_error = message;
        const std::string text = "Media library: watching " + display_path(m_root_path) + " failed";
        console_broadcast_labelled(text.c_str(), message.c_str());
    };
    for (;;) {
        m_state = watcher_initializing;
        bool again_at_once = false;
        try {
            if (const std::optional<std::string> failure = run_once(recover)) {
                if (m_tree->abort->is_aborting()) break;
                report_failure(*failure);
            }
        } catch (const exception_aborted&) {
            break;
        } catch (const sqliteError& e) {
            if (m_tree->abort->is_aborting()) break;
            // A damaged store is rebuilt and the run repeated at once, but
            // only once in a row, so a store that fails again right after
            // recovery waits like any failed run. A busy store keeps its
            // file; the next run tries again.
            if (!recover && store_error_needs_recovery(e)) {
                again_at_once = true;
            } else {
                report_failure(e.what());
            }
        } catch (const std::exception& e) {
            // A step cut short by a stop may fail in its own way; that is no
            // failure of the folder.
            if (m_tree->abort->is_aborting()) break;
            report_failure(e.what());
        }
        recover = again_at_once;
        try {
            m_dir_watcher.reset();
        } catch (const std::exception& e) {
            report_failure(e.what());
        }
        if (again_at_once) continue;
        m_tree->store.close();
        try {
            sleep_ms(failed_run_pause_ms, m_hooks.run_pause_started);
        } catch (const exception_aborted&) {
            break;
        }
    }
    m_dir_watcher.reset();
    m_tree->store.close();
    m_state = watcher_idle;
}

std::optional<std::string> CMediaFolderWatcher::run_once(bool recover) {
    // Recovery sets the damaged file aside and opens a new store, which the
    // tree then takes as it is.
    if (recover) {
        m_tree->store.recover(m_data_folder);
        // The new store starts empty: the library forgets the folder's
        // tracks, and the run below adds back those it finds.
        m_tree->all_removed = true;
        m_tree->added.clear();
        m_tree->removed.clear();
    }
    m_tree->Open(m_root_path, m_data_folder, tlyn_core::g_startup_state().previous_run_unclean);
    for (const metadb_handle_ptr& handle : m_tree->AnnounceStoredTracks()) {
        m_tree->removed.erase(handle);
        m_tree->added.insert(handle);
    }
    Deliver(true);
    m_tree->CheckSettings();

    if ((m_flags & folder_flag_no_monitoring) == 0) {
        try {
            if (std::optional<std::string> failure = watch_loop()) return failure;
        } catch (const KV::exception_folder_watcher_unavailable&) {
            m_dir_watcher.reset();
            console_line() << "Media library: folder monitoring cannot be set up at "
                           << display_path(m_root_path).c_str() << "; it is kept current by rescans";
            fallback_loop();
        }
    } else {
        const bool rescan = (m_flags & folder_flag_no_rescan_at_start) == 0 || !m_tree->store.clean();
        if (rescan || !m_tree->IsIdle()) single_pass();
    }
    throw exception_aborted();
}

void CMediaFolderWatcher::sleep_ms(uint64_t milliseconds, const std::function<void()>& started) {
    const uint64_t start = now();
    if (started) started();
    for (;;) {
        throw_exception_aborted(*m_tree->abort);
        const uint64_t elapsed = now() - start;
        if (elapsed >= milliseconds) return;
        abort_sleep(*m_tree->abort, std::min(0.1, static_cast<double>(milliseconds - elapsed) / 1000.0));
    }
}

void CMediaFolderWatcher::set_state_from(int32_t from, int32_t to) {
    int32_t expected = from;
    m_state.compare_exchange_strong(expected, to);
}

uint64_t CMediaFolderWatcher::full_rescan() {
    state_scope scope(m_state, watcher_indexing_files);
    const uint64_t start = now();
    m_tree->rescan();
    return now() - start;
}

void CMediaFolderWatcher::process_queue() {
    if (!m_tree->IsIdle()) {
        state_scope scope(m_state, watcher_reading_tags);
        TreeOpState op(*m_tree);
        m_tree->ProcessQueue(op);
        op.Finish();
    }
    Deliver();
}

void CMediaFolderWatcher::single_pass() {
    if ((m_flags & folder_flag_no_rescan_at_start) == 0 || !m_tree->store.clean()) full_rescan();
    while (!m_tree->IsIdle()) {
        process_queue();
        if (m_tree->IsIdle()) break;
        // Busy files wait for their back-off.
        set_state_from(watcher_initializing, watcher_idle);
        sleep_ms(poll_pause_ms);
    }
    m_tree->store.mark_clean();
}

void CMediaFolderWatcher::fallback_loop() {
    uint64_t duration = full_rescan();
    uint64_t last_end = now();
    for (;;) {
        if (now() - last_end >= std::max(poll_interval_factor * duration, poll_interval_min_ms)) {
            duration = full_rescan();
            last_end = now();
        }
        process_queue();
        if (m_tree->IsIdle()) m_tree->store.mark_clean();
        set_state_from(watcher_initializing, watcher_idle);
        sleep_ms(poll_pause_ms);
    }
}

std::optional<std::string> CMediaFolderWatcher::create_dir_watcher() {
    try {
        zcl::stringLite native;
        std::string path = m_root_path;
        if (filesystem::g_get_native_path(m_root_path.c_str(), native, *m_tree->abort)) path = native.c_str();
        if (path.find("://") != std::string::npos)
            throw KV::exception_folder_watcher_unavailable("Folder monitoring does not apply to this resource");
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        // A folder that is not there yet, such as a new profile's Music
        // folder, fails every run until it appears: that is told without an
        // exception.
        if (KV::folderWatcher::isMissingFolder(path)) {
            std::string failure = KV::file_not_found().what();
            tlyn::libraryLog::logLibraryErrorInternal(m_root_path.c_str(), failure.c_str(), false);
            return failure;
        }
        m_dir_watcher = m_hooks.make_dir_watcher ? m_hooks.make_dir_watcher(path)
                                                 : std::make_unique<KV::folderWatcher>(path);
    } catch (const exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        tlyn::libraryLog::logLibraryErrorInternal(m_root_path.c_str(), e.what(), false);
        throw;
    }
    return std::nullopt;
}

void CMediaFolderWatcher::forget_folder() {
    {
        TreeOpState op(*m_tree);
        for (const stored_child& child : m_tree->store.list_children(0))
            op.RemoveItem(child.name);
        op.Finish();
    }
    m_tree->queue.clear();
    m_tree->store.mark_not_clean();
    Deliver();
}

std::optional<std::string> CMediaFolderWatcher::watch_loop() {
    if (!m_dir_watcher) {
        if (std::optional<std::string> failure = create_dir_watcher()) return failure;
    }
    m_prefix = m_root_path;
    if (m_prefix.empty() || m_prefix.back() != m_tree->separator) m_prefix += m_tree->separator;
    bool rescan_needed = (m_flags & folder_flag_no_rescan_at_start) == 0 || !m_tree->store.clean();
    console_line() << "Media library: watching " << display_path(m_root_path).c_str();

    // The watched folder itself going away ends the watch; its tracks leave
    // the library and the next run waits for it to come back.
    auto check_folder = [this] {
        try {
            m_dir_watcher->isValid();
        } catch (const KV::file_not_found&) {
            forget_folder();
            console_line() << "Media library: stopped watching " << display_path(m_root_path).c_str()
                           << ": the folder is gone";
            throw exception_io_not_found("The watched folder is gone");
        }
    };

    uint64_t burst_start = 0;
    std::vector<KV::folderWatcher::change> pending;
    for (;;) {
        if (rescan_needed) {
            pending.clear();
            try {
                full_rescan();
                rescan_needed = false;
            } catch (const exception_io&) {
                // Tried again at the next pass.
            }
        }
        throw_exception_aborted(*m_tree->abort);
        if (m_dir_watcher->wait(0.1)) {
            std::vector<KV::folderWatcher::change> events = m_dir_watcher->readChanges();
            const bool overflow = std::any_of(events.begin(), events.end(), [](const auto& event) {
                return event.kind == KV::folderWatcher::rescan;
            });
            if (overflow) {
                rescan_needed = true;
                continue;
            }
            if (pending.empty()) burst_start = now();
            pending.insert(pending.end(), events.begin(), events.end());
            bool gone = false;
            try {
                m_dir_watcher->isValid();
            } catch (const KV::file_not_found&) {
                gone = true;
            }
            if (gone) {
                // What happened inside the folder before it went is handled
                // first.
                handle_events(pending, rescan_needed);
                pending.clear();
                check_folder();
            }
            if (pending.empty()) continue;
        } else {
            // The kernel reports the watched folder's own removal only once
            // nothing holds it open, and the watcher does; so its handle is
            // looked at on every quiet pass (one fstat) rather than only
            // after 30 s without news.
            check_folder();
            process_queue();
            if (pending.empty()) {
                if (m_tree->IsIdle()) m_tree->store.mark_clean();
                set_state_from(watcher_initializing, watcher_monitoring);
                continue;
            }
        }
        if (now() - burst_start > burst_ms) {
            handle_events(pending, rescan_needed);
            pending.clear();
        }
    }
}

std::pair<uint32_t, bool> CMediaFolderWatcher::read_attribs(const std::string& relative,
                                                            std::optional<TreeOpState>& op) {
    const std::string path = m_prefix + relative;
    try {
        const t_filestats2 stats =
            filesystem::g_get_stats2(m_tree->filesystem.get_ptr(), path.c_str(), item_stats_request, *m_tree->abort);
        // A link to a folder is never followed: the walk would find the
        // folder's contents twice, or forever through a loop.
        if (stats.is_folder() && !m_tree->is_remote && is_symbolic_link(path.c_str())) return {0, false};
        return {stored_bits_of(stats), true};
    } catch (const exception_aborted&) {
        throw;
    } catch (const std::exception&) {
        if (!op) op.emplace(*m_tree);
        return op->QueryAttribs(relative);
    }
}

void CMediaFolderWatcher::handle_events(std::vector<KV::folderWatcher::change>& events, bool& rescan_needed) {
    using watcher = KV::folderWatcher;
    std::optional<TreeOpState> op;
    auto tree_op = [&]() -> TreeOpState& {
        if (!op) op.emplace(*m_tree);
        return *op;
    };
    for (const KV::folderWatcher::change& event : events) {
        throw_exception_aborted(*m_tree->abort);
        try {
            switch (event.kind) {
            case watcher::added: {
                const auto [bits, found] = read_attribs(event.name, op);
                if (found) tree_op().AddItem(event.name, bits);
                break;
            }
            case watcher::removed: {
                if (filesystem::g_exists((m_prefix + event.name).c_str(), *m_tree->abort)) break;
                m_tree->UnqueueItem(event.name);
                tree_op().RemoveItem(event.name);
                break;
            }
            case watcher::renamed: {
                // The new name may itself be gone by now (moved on within the
                // burst; a later event brings it): the old one still leaves.
                const auto [bits, found] = read_attribs(event.newName, op);
                if (found || !filesystem::g_exists((m_prefix + event.name).c_str(), *m_tree->abort)) {
                    m_tree->UnqueueItem(event.name);
                    tree_op().RemoveItem(event.name);
                }
                if (found) tree_op().AddItem(event.newName, bits);
                break;
            }
            case watcher::modified: {
                const auto [bits, found] = read_attribs(event.name, op);
                if (found) tree_op().UpdateItem(event.name, bits);
                break;
            }
            default:
                break;
            }
        } catch (const exception_io&) {
            rescan_needed = true;
        }
    }
    if (op) {
        op->Finish();
        op.reset();
    }
}

void CMediaFolderWatcher::Deliver(bool initial) {
    if (!initial && !m_tree->all_removed && m_tree->added.empty() && m_tree->removed.empty()) return;
    auto batch = std::make_shared<delivery>();
    batch->client = m_client;
    batch->cancelled = m_tree->cancelled;
    batch->initial = initial;
    batch->all_removed = std::exchange(m_tree->all_removed, false);
    for (const metadb_handle_ptr& handle : m_tree->added)
        batch->added.add_item(handle);
    for (const metadb_handle_ptr& handle : m_tree->removed)
        batch->removed.add_item(handle);
    m_tree->added.clear();
    m_tree->removed.clear();
    {
        std::lock_guard<std::mutex> guard(m_deliveries_lock);
        std::erase_if(m_deliveries, [](const std::shared_ptr<delivery>& old) { return old->ran.load(); });
        m_deliveries.push_back(batch);
    }
    if (core_api::is_main_thread())
        batch->run();
    else
        tlyn::postToMainThread([batch] { batch->run(); });
}

service_ptr_t<media_folder_watcher> make_folder_watcher(const service_ptr_t<library_folder_client>& client,
                                                        folder_watcher_hooks hooks) {
    return new service_impl_t<CMediaFolderWatcher>(client, std::move(hooks));
}

} // namespace tlyn_library
