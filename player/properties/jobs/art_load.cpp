// The art load job and the picture-file import.
#include "player/properties/jobs/art_load.h"

#include "player/properties/album_art/extern_art.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/main_thread_timer.h"
#include "sdk/ui/album_art.h"

#include <cstring>
#include <set>
#include <stdexcept>

namespace MultiProperties {

namespace {

bool same_data(const tlyn::memBlock::ptr& a, const tlyn::memBlock::ptr& b) {
    if (a.is_empty() || b.is_empty()) return a.is_empty() && b.is_empty();
    return a->size() == b->size() && std::memcmp(a->data(), b->data(), a->size()) == 0;
}

} // namespace

albumArt_t loadAlbumArt(const metadb_handle_list_t& tracks, tamberlyne_io::abort_callback& abort) {
    std::set<std::string> paths;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        paths.insert(tracks[i]->get_location().get_path());
    albumArt_t result;
    std::size_t k = 0;
    for (const std::string& path : paths) {
        tamberlyne_io::throw_exception_aborted(abort);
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
            if (k == 0)
                entry.data = found[t];
            else if (!same_data(entry.data, found[t]))
                entry.data.release();
        }
        ++k;
    }
    for (auto it = result.begin(); it != result.end();) {
        if (it->second.fileCount == 0)
            it = result.erase(it);
        else
            ++it;
    }
    for (auto& [type, entry] : result) {
        tamberlyne_io::throw_exception_aborted(abort);
        entry.filesLooked = paths.size();
    }
    return result;
}

void LoadArtworkTrigger(const CPropertiesState::ptr& state) {
    if (state->closing.is_aborting() || state->artLoadStarted) return;
    state->artLoadStarted = true;
    auto abort = std::make_shared<tamberlyne_io::abort_callback_impl>();
    if (state->artAbort) state->artAbort->abort();
    state->artAbort = abort;
    cpuThreadPoolRunSingle([state, abort] {
        albumArt_t art;
        try {
            art = loadAlbumArt(state->tracks, *abort);
        } catch (const std::exception&) {
            return; // an aborted or failed load posts nothing
        }
        tlyn::postToMainThread([state, abort, art = std::move(art)]() mutable {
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
    entry.fileCount = entry.filesLooked =
        state.albumArt.empty() ? 0 : state.albumArt.begin()->second.filesLooked;
    state.albumArt[type] = entry;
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
    state.artCleared.insert(type);
    mark_art_modified(state);
    return true;
}

tlyn::memBlock::ptr readImageFile(const char* path) {
    tamberlyne_io::abort_callback_impl never;
    tamberlyne_io::t_filestats stats;
    bool writable = false;
    tamberlyne_io::filesystem::g_get_stats(path, stats, writable, never);
    if (stats.m_size == tamberlyne_io::filesize_invalid) throw tamberlyne_io::exception_io_no_length();
    if (stats.m_size > maxImportSize) throw std::runtime_error("File too large");
    return album_art::read_art_file(path, never, maxImportSize);
}

} // namespace MultiProperties
