// The plug-in's two disk caches (item metadata, thumbnails): where each
// lives, and the background trim that keeps the newest files of each up to
// its limit, a minute after start and then every hour.
//
// Threads: GetCacheDirectory and CleanCaches on any thread (they block on
// the file system and honour the token); the service starts its runs from
// the event thread on a thread of their own at idle priority.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/setting_enums.h"

namespace zu::cache {

enum Kind : uint32_t { kMetadata = 0, kThumbnails = 1 };

// A destination from its text, in any case and with spaces for the
// underscore ("PROFILE DIR" is profile_dir). Throws std::runtime_error for
// any other text.
Destination DestinationFromText(std::string text);

// "metadata", "thumbnails".
const char* KindText(uint32_t kind);

// The kind's folder, with a trailing "/", created when missing. Throws
// std::invalid_argument for an unknown kind, std::logic_error for a custom
// folder that is not absolute, tamberlyne_io::exception_aborted once the
// token fired, std::filesystem::filesystem_error when it cannot be made.
std::string GetCacheDirectory(uint32_t kind, const util::abort::Abort& abort);

// One pass over both caches with their limits from the settings.
void CleanCaches(const util::abort::Abort& abort);

// The pass of one kind; the logged counts. Never throws.
void Clean(uint32_t kind, uint32_t limit, const util::abort::Abort& abort);

} // namespace zu::cache
