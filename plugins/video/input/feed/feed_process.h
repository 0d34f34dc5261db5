// zu::feed::Process, the fetching side of feed jobs: one portion (a page of
// results) of a feed at a time through the site analysis, each medium made
// an entry of the plug-in ("zu+" item URLs, numbered when the feed asks for
// it), and each portion closed by a continuation entry: a feed URL that
// addresses the next portion. The process keeps the portions it fetched, in
// fetch order, for the job's completion to place; the auto-updated
// playlists' updates take them as they come.
//
// zu::feed::Callback is the loader callback of one portion: it fills the
// portion's handle list and hint list and shows the feed being fetched in
// the job's progress window.
//
// Threads: Fetch and FetchPortions run on a worker thread and block (they
// take the job's abort token); one process is used by one thread at a time,
// and its portions are read on the main thread once the job has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/video/feeds/portion.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/threaded_process.h"

namespace sa {
class SiteAnalysis;
}

namespace zu::feed {

class Process {
public:
    // portions: how many further portions FetchPortions follows (0: none).
    explicit Process(std::size_t portions);
    virtual ~Process() = default;

    // Fetches one portion of the feed url and hands its entries to
    // callback, the continuation entry last (none with "skip_next" 1).
    // Throws exception_io_unsupported_format for a URL that is no feed of
    // the plug-in, exception_io with the analysis's joined messages when it
    // reported an error, exception_aborted when abort fires.
    virtual void Fetch(const std::string& url, playlist_loader_callback& callback,
                       tamberlyne_io::abort_callback& abort);

    // Follows the continuation entries from portion (one already fetched),
    // fetching up to the process's number of portions, each into a portion
    // of its own with a new hint list; every portion with entries is
    // appended (AppendPortion), the first included, without the
    // continuation entry that was followed. The last portion keeps its
    // continuation entry. Reports the progress (i + 2) / (portions + 2)
    // before portion i is looked for.
    void FetchPortions(Portion portion, threaded_process_status& status,
                       tamberlyne_io::abort_callback& abort);

    // Appends a fetched portion to the process's portions; false when no
    // further portion is wanted. The process keeps every portion and wants
    // them all.
    virtual bool AppendPortion(Portion portion);

    // The portions in fetch order.
    const std::vector<Portion>& portions() const { return m_fetched; }

    // The handle of an entry (the track database's unless makeHandle is
    // set).
    metadb_handle_ptr Handle(const std::string& path);

    // The feed's title: the analysis's, else the title of the first entry
    // with information, replaced once by a feed entry's; empty when none.
    std::string title;

    // With readInfo set, Fetch reads each result entry's information through
    // the item input (no analysis) and hands it to the callback with the
    // entry.
    bool readInfo = false;

    // Tests: the analysis to use (the registered one when null), and how an
    // entry's handle is made (the track database's when empty).
    sa::SiteAnalysis* analysis = nullptr;
    std::function<metadb_handle_ptr(const std::string& path)> makeHandle;

private:
    std::size_t m_count;
    std::vector<Portion> m_fetched;
};

class Callback : public playlist_loader_callback {
public:
    // status: the job's progress sink; portion receives the entries and
    // their information; process makes the handles.
    Callback(threaded_process_status& status, Portion& portion, Process& process);

    void on_progress(const char* path) override;
    void on_entry(const metadb_handle_ptr& handle, t_entry_type type, const tamberlyne_io::t_filestats& stats,
                  bool fresh) override;
    bool want_info(const metadb_handle_ptr& handle, t_entry_type type,
                   const tamberlyne_io::t_filestats& stats, bool fresh) override;
    void on_entry_info(const metadb_handle_ptr& handle, t_entry_type type,
                       const tamberlyne_io::t_filestats& stats, const file_info& info, bool fresh) override;
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override;
    bool is_path_wanted(const char* path, t_entry_type type) override;
    bool want_browse_info() override;
    void on_browse_info(const metadb_handle_ptr& handle, const file_info& info,
                        tamberlyne_io::t_filetimestamp time) override;

private:
    threaded_process_status& m_status;
    Portion& m_portion;
    Process& m_process;
    bool m_titleFromFeed = false; // the process title came from a feed entry
};

// A progress sink that shows nothing, for fetches no window watches.
class NoProgress final : public threaded_process_status_progress_only {
public:
    void report_progress(uint32_t) override {}
};

} // namespace zu::feed
