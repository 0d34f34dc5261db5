// Reading the "commandLineDecoders" exchange file of decoder presets, and the
// presets installed beside the plug-in, which a fresh profile starts with.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plugins/ffmpeg-decoder/decoder_presets.h"

namespace ffmpeg_decoder {

// The presets of an exchange file, in document order, each enabled. Throws
// KV::invalid_input: "XML error" for bad syntax, a root other than
// "commandLineDecoders" (element names are exact and outside any namespace),
// a "format" without "formatName" or "fileTypeMask" or with one of the four
// texts twice; "Unsupported XML encoding: " and the name; "This XML file does
// not contain decoder configuration data." when there is no "format".
std::vector<decoderDesc_t> importDecoderConfig(std::string_view text);

// Reads the file at a player path and imports it. A file of 0 bytes or of
// more than 4 MiB throws KV::invalid_input ("invalid input"); the file
// system's exceptions pass unchanged. May block.
std::vector<decoderDesc_t> readDecoderConfigFile(const char* path, tamberlyne_io::abort_callback& abort);

// The name of the presets file installed beside the plug-in.
inline constexpr const char* installedPresetsFileName = "tam_input_ffmpeg.presets.xml";

// The presets of that file in folder (a native path); none when the file is
// missing or cannot be read (the failure goes to the console).
std::vector<decoderDesc_t> installedDecoderPresets(const std::string& folder);
// The same beside the loaded plug-in; none when it was not loaded as one.
std::vector<decoderDesc_t> installedDecoderPresets();

} // namespace ffmpeg_decoder
