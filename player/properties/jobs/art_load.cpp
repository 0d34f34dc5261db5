// The art load job and the picture-file import.
#include "player/properties/jobs/art_load.h"

#include "player/properties/album_art/extern_art.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/ui/album_art.h"
#include "sdk/ui/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

namespace MultiProperties {

namespace {

// Loads the pictures embedded in the selected files, keeps one entry per art type, and applies the
// user's edits to those entries. LoadArtworkTrigger runs loadAlbumArt on a worker thread and posts
// the result to the main thread, where it becomes state.albumArt and artLoaded is set. Until then
// the set and clear functions refuse to act. Afterwards they change the map and the set of cleared
// types, then announce the change through mark_art_modified. readImageFile supplies bytes from a
// picture file under a size limit.
bool same_data(const tlyn::memBlock::ptr& a, const tlyn::memBlock::ptr& b) {
    if (a.is_empty() || b.is_empty()) return a.is_empty() && b.is_empty();
    return a->size() == b->size() && std::memcmp(a->data(), b->data(), a->size()) == 0;
}

} // namespace

void makeThumbnail(artEntry_t& entry, int boxWidth, int boxHeight) {
    if (entry.data.is_empty()) return;
    tamberlyne_io::abort_callback_impl never;
    try {
        const tlyn::bitmapInfo_t info = tlyn::bitmapDecoder::get()->getInfoBlock(entry.data, never);
        entry.width = info.width;
        entry.height = info.height;
        entry.bpp = info.bitsPerPixel;
        if (info.formatName) entry.format = info.formatName;
    } catch (const std::exception&) {
        // Without a readable header the decoder below may still succeed.
    }
    try {
        const tlyn::image::ptr image = tlyn::imageFactory::get()->loadFromData(entry.data, {});
        const tlyn::imageSize_t size = image->size();
        if (size.width <= 0 || size.height <= 0 || boxWidth <= 0 || boxHeight <= 0) return;
        // The smaller ratio makes the whole picture fit the box with its proportions kept. A ratio
        // above 1 enlarges a picture smaller than the box.
        const double scale = std::min(boxHeight / size.height, boxWidth / size.width);
        entry.thumbnail = image->resize(std::round(scale * size.width), std::round(scale * size.height));
    } catch (const std::exception&) {
        // A picture that does not decode is shown without a thumbnail.
    }
}

albumArt_t loadAlbumArt(const metadb_handle_list_t& tracks, tamberlyne_io::abort_callback& abort,
                        int thumbnailWidth, int thumbnailHeight) {
    std::set<std::string> paths;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        paths.insert(tracks[i]->get_location().get_path());
    albumArt_t result;
    std::size_t k = 0;
    for (const std::string& path : paths) {
        tamberlyne_io::throw_exception_aborted(abort);
        // Fresh pointers for each file: one that cannot be opened counts as having none of the
        // five pictures, not those of the file before it.
        tlyn::memBlock::ptr found[5];
        try {
            auto instance = album_art_extractor_open(path.c_str(), nullptr, abort);
            for (int t = 0; t < 5; ++t)
                album_art_query_nothrow(*instance, album_art_ids::all[t], abort, found[t]);
        } catch (const tamberlyne_io::exception_aborted&) {
            throw;
        } catch (const tamberlyne_io::exception_io&) {
            // The pictures found so far count; the others are missing.
        }
        for (int t = 0; t < 5; ++t) {
            artEntry_t& entry = result[album_art_ids::all[t]];
            if (found[t].is_valid()) ++entry.fileCount;
            // The first file sets the picture and each later one must match it. For pictures A, B,
            // B the data is A, then released, and stays empty because B differs from empty. Data
            // therefore survives only when every file has the same picture, while fileCount is 3
            // here.
            if (k == 0)
                entry.data = found[t];
            else if (!same_data(entry.data, found[t]))
                entry.data.release();
        }
        ++k;
    }
    // The loop above created an entry for all five types; those found in no file go. One with a
    // count but no data stays, marking pictures that differ.
    for (auto it = result.begin(); it != result.end();) {
        if (it->second.fileCount == 0)
            it = result.erase(it);
        else
            ++it;
    }
    for (auto& [type, entry] : result) {
        tamberlyne_io::throw_exception_aborted(abort);
        makeThumbnail(entry, thumbnailWidth, thumbnailHeight);
        entry.filesLooked = paths.size();
    }
    return result;
}

void LoadArtworkTrigger(const CPropertiesState::ptr& state) {
    if (state->closing.is_aborting() || state->artLoadStarted) return;
    // Set at the start, not at the end, so that a second trigger during the load does nothing.
    state->artLoadStarted = true;
    auto abort = std::make_shared<tamberlyne_io::abort_callback_impl>();
    if (state->artAbort) state->artAbort->abort();
    state->artAbort = abort;
    cpuThreadPoolRunSingle([state, abort] {
        albumArt_t art;
        try {
            art = loadAlbumArt(state->tracks, *abort, state->thumbnailSize[0], state->thumbnailSize[1]);
        } catch (const std::exception&) {
            // artLoaded stays false then, so edits are refused and a write leaves the files'
            // pictures alone.
            return; // an aborted or failed load posts nothing
        }
        tlyn::postToMainThread([state, abort, art = std::move(art)]() mutable {
            // An abort or a closing may come between the post and this call, so both are checked
            // again before the state is touched. The map and the flag are set before listeners are
            // told.
            if (abort->is_aborting() || state->closing.is_aborting()) return;
            state->albumArt = std::move(art);
            state->artLoaded = true;
            state->albumArtChanged->fire();
        });
    });
}

namespace {
constexpr const char* g_art_not_loaded = "Album art is still loading; try again when it is shown.";

void mark_art_modified(CPropertiesState& state) {
    state.albumArtChanged->fire();
    // Listeners hear of every art change, but of the modified state only on the first.
    if (!state.artModified) {
        state.artModified = true;
        state.modifiedChanged->fire();
    }
}
} // namespace

bool setArtType(CPropertiesState& state, const GUID& type, tlyn::memBlock::ptr data) {
    if (!state.artLoaded) {
        state.setStatusText(g_art_not_loaded);
        return false;
    }
    artEntry_t entry;
    entry.data = std::move(data);
    makeThumbnail(entry, state.thumbnailSize[0], state.thumbnailSize[1]);
    // Every loaded entry carries the same filesLooked, so any of them will do. The new picture
    // counts as present in all the files; without an entry to copy from, both counts are 0.
    entry.fileCount = entry.filesLooked =
        state.albumArt.empty() ? 0 : state.albumArt.begin()->second.filesLooked;
    state.albumArt[type] = entry;
    // A type set again after being cleared is no longer a removal.
    state.artCleared.erase(type);
    mark_art_modified(state);
    return true;
}

bool clearArtType(CPropertiesState& state, const GUID& type) {
    if (!state.artLoaded) {
        state.setStatusText(g_art_not_loaded);
        return false;
    }
    state.albumArt.erase(type);
    // The removal is recorded even if the type had no entry, unlike in clearArtTypes, which skips
    // and does not count such types.
    state.artCleared.insert(type);
    mark_art_modified(state);
    return true;
}

std::size_t clearArtTypes(CPropertiesState& state, const std::vector<GUID>& types) {
    if (!state.artLoaded) {
        state.setStatusText(g_art_not_loaded);
        return 0;
    }
    std::size_t erased = 0;
    for (const GUID& type : types) {
        if (state.albumArt.erase(type) == 0) continue;
        state.artCleared.insert(type);
        ++erased;
    }
    // One notification covers the whole batch, and none is sent if nothing was erased.
    if (erased > 0) mark_art_modified(state);
    return erased;
}

tlyn::memBlock::ptr readImageFile(const char* path) {
    tamberlyne_io::abort_callback_impl never;
    tamberlyne_io::t_filestats stats;
    bool writable = false;
    tamberlyne_io::filesystem::g_get_stats(path, stats, writable, never);
    // An unknown size is refused first, as it could not be compared with the limit. The limit is
    // also passed to the read itself, since the file may change after its size was taken.
    if (stats.m_size == tamberlyne_io::filesize_invalid) throw tamberlyne_io::exception_io_no_length();
    if (stats.m_size > maxImportSize) throw std::runtime_error("File too large");
    return album_art::read_art_file(path, never, maxImportSize);
}

} // namespace MultiProperties
