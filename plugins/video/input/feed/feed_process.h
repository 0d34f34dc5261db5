// zu::feed::Process, the fetching side of feed jobs: one portion (a page of
// results) of a feed at a time through the site analysis, each medium made
// an entry of the plug-in ("zu+" item URLs, numbered when the feed asks for
// it), and each portion closed by a continuation entry: a feed URL that
// addresses the next portion. The process also serves the auto-updated
// playlists' updates.
//
// Threads: Fetch and FetchPortions run on a worker thread and block (they
// take the job's abort token); one process is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/service/abort_callback.h"

namespace sa {
class SiteAnalysis;
}

namespace zu::feed {

// The information of one result entry, read by the plug-in's item input from
// the entry's cached file, for the track database.
struct EntryInfo {
    metadb_handle_ptr handle;
    file_info_impl info;
    tamberlyne_io::t_filestats stats;
    bool fresh = false;
};

class Process {
public:
    // portions: how many further portions FetchPortions follows (0: none).
    explicit Process(std::size_t portions);
    virtual ~Process() = default;

    // Fetches one portion of the feed url and appends its entries to out,
    // the continuation entry last (none with "skip_next" 1). Throws
    // exception_io_unsupported_format for a URL that is no feed of the
    // plug-in, exception_io with the analysis's joined messages when it
    // reported an error, exception_aborted when abort fires.
    virtual void Fetch(const std::string& url, metadb_handle_list_t& out,
                       tamberlyne_io::abort_callback& abort);

    // Follows the continuation entries from first (a portion already
    // fetched), fetching up to the process's number of portions; each
    // portion with entries goes to take, first included, until take returns
    // false. The last portion keeps its continuation entry.
    void FetchPortions(metadb_handle_list_t first, const std::function<bool(metadb_handle_list_t&)>& take,
                       tamberlyne_io::abort_callback& abort);

    // The feed's title as the analysis reported it; empty when unknown.
    std::string title;

    // With readInfo set, Fetch reads each result entry's information through
    // the item input (no analysis) and appends it to infos, for the caller
    // to hand to the track database on the main thread.
    bool readInfo = false;
    std::vector<EntryInfo> infos;

    // Tests: the analysis to use (the registered one when null), and how an
    // entry's handle is made (the track database's when empty).
    sa::SiteAnalysis* analysis = nullptr;
    std::function<metadb_handle_ptr(const std::string& path)> makeHandle;

private:
    metadb_handle_ptr Handle(const std::string& path);
    std::size_t m_portions;
};

} // namespace zu::feed
