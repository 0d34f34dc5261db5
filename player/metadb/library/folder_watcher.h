// The watcher of one watched folder: a background thread that opens the
// folder's content store, announces the stored tracks, checks the settings,
// and then keeps the folder current (inotify for a local folder, full rescans
// spaced by their own duration where notifications are unavailable, or one
// pass when monitoring is off). Found and lost tracks reach the folder's
// client on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kv/folder_watcher.h"
#include "foundation/zcl/threads/threads.h"
#include "player/metadb/library/folder_tree.h"
#include "player/metadb/library/library_folder_client.h"

namespace tlyn_library {

// What tests replace: the clock every wait of the thread is measured on, and
// the making of the directory watcher.
struct folder_watcher_hooks {
    // Milliseconds of a monotonic clock; empty for the steady clock.
    CFSTree::clock_fn clock;
    // Makes the directory watcher of a native folder path; empty for the
    // recursive inotify watcher.
    std::function<std::unique_ptr<KV::folderWatcher>(const std::string& native_path)> make_dir_watcher;
    // Called on the watcher's thread once the pause after a run has taken its
    // start from the clock: from then on, moving the clock ends the pause.
    std::function<void()> run_pause_started;
};

// The name of the watcher's thread.
inline constexpr const char* folder_watcher_thread_name = "Tlyn Folder Watcher";

class CMediaFolderWatcher : public media_folder_watcher {
public:
    explicit CMediaFolderWatcher(service_ptr_t<library_folder_client> client, folder_watcher_hooks hooks = {});
    // Stops the thread; results still queued for the main thread are dropped.
    ~CMediaFolderWatcher();

    void start(const char* root_path, const char* data_folder, uint32_t flags) override;
    int32_t get_state() override { return m_state.load(std::memory_order_relaxed); }
    void restart(uint32_t flags) override;
    // Results still queued for the main thread are taken back and delivered
    // by the next run, so a stopped watcher reports nothing.
    void stop() override;

private:
    struct delivery;

    void _Start();
    void thread_proc();
    // Ends by an exception (exception_aborted once stopped), or returns the
    // text of a failed run that needs none: the folder is not there.
    std::optional<std::string> run_once(bool recover);
    std::optional<std::string> watch_loop();
    void fallback_loop();
    void single_pass();
    void handle_events(std::vector<KV::folderWatcher::change>& events, bool& rescan_needed);
    // Runs the change queue when work is pending, then delivers.
    void process_queue();
    // A full rescan; returns its duration in milliseconds.
    uint64_t full_rescan();
    void Deliver(bool initial = false);
    // Makes the folder's watcher. A folder that is not there is logged and the
    // failure's text returned; every other failure throws.
    std::optional<std::string> create_dir_watcher();
    // Removes every stored row after the folder went away.
    void forget_folder();
    // (bits, found) of prefix + relative, from the disk or else the store.
    // op is the batch's tree operation, made here when the store must answer.
    std::pair<uint32_t, bool> read_attribs(const std::string& relative, std::optional<TreeOpState>& op);
    // Sleeps on the watcher's clock in steps of at most 0.1 s; throws
    // exception_aborted once stopped. started runs once the sleep's start
    // has been read from the clock.
    void sleep_ms(uint64_t milliseconds, const std::function<void()>& started = {});
    uint64_t now() const { return m_clock(); }
    void set_state_from(int32_t from, int32_t to);
    // Takes back the deliveries that have not run yet. Main thread, thread
    // stopped.
    void reclaim_deliveries();

    class state_scope;

    service_ptr_t<library_folder_client> m_client;
    folder_watcher_hooks m_hooks;
    CFSTree::clock_fn m_clock;
    std::unique_ptr<CFSTree> m_tree;
    std::string m_root_path;
    std::string m_data_folder;
    std::string m_prefix;
    std::string m_last_error;
    std::atomic<int32_t> m_state{watcher_idle};
    uint32_t m_flags = 0;
    std::unique_ptr<KV::folderWatcher> m_dir_watcher;
    std::mutex m_deliveries_lock;
    std::vector<std::shared_ptr<delivery>> m_deliveries;
    zcl::thread m_thread;
};

// Makes a watcher with the given hooks.
service_ptr_t<media_folder_watcher> make_folder_watcher(const service_ptr_t<library_folder_client>& client,
                                                        folder_watcher_hooks hooks = {});

} // namespace tlyn_library
