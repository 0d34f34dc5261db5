// The Xiph comment and front cover of one chain of an Ogg file, read with
// TagLib through a window that shows only that chain's bytes.
#pragma once

#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"

#include <memory>
#include <string>

// The bytes begin..end of another stream as a stream of their own; positions
// count from begin. Shares the underlying stream and moves it.
class WindowedInputStream : public IInputStream {
public:
    // Seeks the underlying stream to begin.
    WindowedInputStream(std::shared_ptr<IInputStream> stream, int64_t begin, int64_t end);

    bool seekable() override { return m_stream->seekable(); }
    // 0 outside the window; never past its end.
    int64_t read(void* buffer, uint32_t count) override;
    // The target is clamped to 0..length.
    int64_t seek(int64_t offset, int whence) override;
    int64_t tell() override { return m_stream->tell() - m_begin; }
    int64_t size() override { return m_length; }

private:
    std::shared_ptr<IInputStream> m_stream;
    int64_t m_begin;
    int64_t m_length;
};

// The tags (canonical keys, values of one field joined by a blank) and the
// last front cover ("COVER ART") of the chain of codec "opus", "flac" or
// "vorbis" whose bytes run from begin to end. Empty for other codecs and
// when TagLib finds no comment. The stream is put back where it was.
TagMap readOggTags(const std::shared_ptr<IInputStream>& stream, const std::string& codec, int64_t begin,
                   int64_t end);
