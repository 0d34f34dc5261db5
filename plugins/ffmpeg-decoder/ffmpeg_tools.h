// Where ffmpeg and ffprobe are started from: the folder setting of the
// preferences page, the program's own folder, or the search path.
//
// Any thread.
#pragma once

#include <optional>
#include <string>

namespace ffmpeg_decoder {

// The folder text as the user typed it; "" by default. Guarded by
// decoderConfigLock.
std::string ffmpegFolderGet();
void ffmpegFolderSet(const std::string& text);

// The text when it names an absolute folder (starts with "/"), else "".
std::string cleanFolderPath(const std::string& text);

// True when "ffmpeg" and "ffprobe" are both executable in folder, or, with
// no folder, both found on PATH.
bool hasFFmpegTools(const std::optional<std::string>& folder);

// The folder of the player's program file, with a "/" at the end; "" when
// it cannot be known.
std::string programFolder();

// The folder to start the programs from, or "" to rely on PATH: the cleaned
// setting when it holds both programs (only then), else, with no setting,
// the program's folder when it holds both. May block (file checks).
std::string getFFmpegFolder();
// The same from a folder text and a program folder.
std::string ffmpegFolderFor(const std::string& text, const std::string& programFolder);

} // namespace ffmpeg_decoder
