// The comments of a live Ogg stream that ffmpeg reads itself. A station that
// sends Ogg names each new song in the comment header of a new link of the
// chain, which ffmpeg passes on only to an Ogg output of its own: the decoder
// asks it for a copy of the stream on its descriptor 3, beside the PCM, and
// this reader finds each comment header in that copy: one in each new link
// of a chain, and one in each new set of headers that ffmpeg writes inside
// the same logical stream when the song changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ffmpeg_decoder {

// One comment header: upper-case field names, each with its values in order.
using streamComments = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The output options, after the PCM output, that make ffmpeg write the stream
// (streamIndex; noStream: the first audio stream) unchanged as Ogg to its
// descriptor 3.
std::vector<std::string> streamCommentArguments(uint32_t streamIndex);

// The fields of a Vorbis comment header ("\x03vorbis") or an Opus one
// ("OpusTags"), or, in a FLAC link (flac), of a metadata block of comments
// (type 4). Pictures are left out: they are no text to show. False for any
// other packet and for a header whose lengths run past its end.
bool parseCommentPacket(const uint8_t* packet, std::size_t size, bool flac, streamComments& out);

// Reads an Ogg byte stream handed over in pieces of any size and tells each
// comment header of each link and each header set. libogg, opened on first use, frames the pages
// and packets. One thread.
class oggCommentReader {
public:
    // Throws std::runtime_error when libogg cannot be opened.
    oggCommentReader();
    ~oggCommentReader();
    oggCommentReader(const oggCommentReader&) = delete;
    oggCommentReader& operator=(const oggCommentReader&) = delete;

    // Takes the next bytes; returns the comment headers completed by them, in
    // stream order.
    std::vector<streamComments> feed(const void* bytes, std::size_t size);

private:
    struct state;
    std::unique_ptr<state> m;
};

} // namespace ffmpeg_decoder
