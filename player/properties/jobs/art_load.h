// Loading the album art of the dialog's files off the main thread, and
// reading a picture file chosen by the user.
#pragma once

#include "player/properties/state/properties_state.h"

namespace MultiProperties {

// Main thread: starts the art load once per loaded data set.
void LoadArtworkTrigger(const CPropertiesState::ptr& state);

// Pool thread: the pictures common to the files, per type, with counts and
// thumbnails that fit a box of the given size. Throws exception_aborted.
albumArt_t loadAlbumArt(const metadb_handle_list_t& tracks, tamberlyne_io::abort_callback& abort,
                        int thumbnailWidth = 100, int thumbnailHeight = 100);

// Any thread: fills the entry's size, bit depth, format name and thumbnail
// (the picture scaled to fit the box, its aspect kept) from its data. A
// picture that cannot be read keeps what was known and gets no thumbnail.
void makeThumbnail(artEntry_t& entry, int boxWidth, int boxHeight);

// The largest picture file that is imported.
inline constexpr uint64_t maxImportSize = 0x4000000;

// Any thread; not abortable. Throws std::runtime_error("File too large")
// above maxImportSize and the file systems' errors.
tlyn::memBlock::ptr readImageFile(const char* path);

// Main thread: the artwork tab's edits. Both are refused, with a status
// line, until the art of the current data was loaded: an edit on a partial
// map would be written over the pictures that were never read.
bool setArtType(CPropertiesState& state, const GUID& type, tlyn::memBlock::ptr data);
bool clearArtType(CPropertiesState& state, const GUID& type);
// Erases the entries of the types in one step: albumArtChanged fires once,
// and only when an entry went. Refused like the others before the art load.
// Returns the number of entries erased.
std::size_t clearArtTypes(CPropertiesState& state, const std::vector<GUID>& types);

} // namespace MultiProperties
