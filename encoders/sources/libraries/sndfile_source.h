// Whatever libsndfile recognises that no earlier reader took: AIFF, CAF,
// Ogg Vorbis and Opus and the library's other containers, except FLAC, which
// has a reader of its own. The library reads the shared stream through its
// virtual I/O and converts to 32-bit integers (sample high), float or double.
// Tags come from AIFF ID3 chunks, the CAF information chunk and Ogg comments.
#pragma once

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"

#include <memory>
#include <string>

class LibSndfileSource : public ISeekableSource, public ITagParser {
public:
    // stream stands at the start of the file. Throws "libsndfile not loaded",
    // the library's error text, "Unsupported input format" (FLAC),
    // "Unsupported input subformat" and "Unknown channel: <n>".
    explicit LibSndfileSource(std::shared_ptr<IInputStream> stream);

    uint64_t length() const override { return m_length < 0 ? kUnknownLength : uint64_t(m_length); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_asbd; }
    const ChannelLayout* getChannels() const override { return m_channels.empty() ? nullptr : &m_channels; }
    // Throws "sf_seek() failed".
    uint64_t getPosition() override;
    size_t readSamples(void* buffer, size_t count) override;
    // Throws "sf_seek() failed".
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override { return m_tags; }

    // The major format's extension as the library names it ("aiff", "caf", "oga").
    const std::string& formatName() const { return m_formatName; }

    // The virtual I/O table the library reads through, the stream being its
    // user data. Exposed for the tests of what a pipe looks like to it.
    static SF_VIRTUAL_IO& virtualIO();

private:
    void readOggTags(int subformat);

    std::shared_ptr<IInputStream> m_stream;
    LibSndfileModule& m_module;
    std::shared_ptr<SNDFILE> m_handle;
    int64_t m_length = -1;
    std::string m_formatName;
    ChannelLayout m_channels;
    TagMap m_tags;
    AudioStreamBasicDescription m_asbd{};
    int m_sampleKind = 0; // 0 int, 1 float, 2 double
};

// The label of one libsndfile channel-map value. Throws "Unknown channel: <n>".
AudioChannelLabel channelLabelFromSndfile(int position);
