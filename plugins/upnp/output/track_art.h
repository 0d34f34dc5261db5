// The cover reader the output makes for a new track: it answers only the
// front cover and fetches it at most once, through the player's album-art
// manager, however many threads ask.
#pragma once

#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/ui/album_art.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace tlyn::UPnP {

class myaa : public album_art_extractor_instance {
public:
    // The fetch of the front cover; it throws exception_album_art_not_found
    // when there is none.
    using fetchFunction = std::function<tlyn::memBlock::ptr(abort_callback& abort)>;

    // Fetches through the registered album-art manager; without one the
    // cover is not found.
    explicit myaa(const metadb_handle_ptr& track);
    explicit myaa(fetchFunction fetch) : fetch_(std::move(fetch)) {}

    tlyn::memBlock::ptr query(const GUID& what, abort_callback& abort) override;

private:
    fetchFunction fetch_;
    std::mutex lock_;
    std::condition_variable done_;
    bool running_ = false;
    bool have_ = false;
    tlyn::memBlock::ptr data_;
    std::exception_ptr error_;
};

// An info record copied once (a track's info with a live-info filter
// applied), with the statistics of the info it came from.
class trackInfoSnapshot : public metadb_info_container {
public:
    trackInfoSnapshot(const file_info& info, const tamberlyne_io::t_filestats& stats) : info_(info), stats_(stats) {}
    const file_info& info() override { return info_; }
    const tamberlyne_io::t_filestats& stats() override { return stats_; }
    bool isInfoPartial() override { return false; }

private:
    const file_info_impl info_;
    const tamberlyne_io::t_filestats stats_;
};

// The record's first "title", or "(untitled)".
std::string titleOf(const file_info& info);

} // namespace tlyn::UPnP
