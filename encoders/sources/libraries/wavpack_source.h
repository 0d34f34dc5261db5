// WavPack files through the library's stream reader, with the correction
// file beside them (x.wv and x.wvc) when there is one. Integer samples come
// high in 32-bit containers, float samples as the library gives them; the
// format stored in the file's RIFF header is used when it agrees with the
// stream. Channel labels come from the WavPack channel mask, tags from the
// APEv2 items.
#pragma once

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class WavpackSource : public ISeekableSource, public ITagParser {
public:
    // stream stands at the start of the file; path names it, for finding the
    // correction file (path + "c"). Throws "libwavpack not loaded",
    // "WavpackOpenFileInputEx() failed" and failures of the tag reading.
    WavpackSource(std::shared_ptr<IInputStream> stream, const std::string& path);

    uint64_t length() const override { return m_length < 0 ? kUnknownLength : uint64_t(m_length); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_asbd; }
    const ChannelLayout* getChannels() const override { return m_channels.empty() ? nullptr : &m_channels; }
    uint64_t getPosition() override;
    size_t readSamples(void* buffer, size_t count) override;
    // Throws "WavpackSeekSample()".
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override { return m_tags; }

    bool hasCorrectionFile() const { return static_cast<bool>(m_correctionStream); }

private:
    std::optional<AudioStreamBasicDescription> formatFromWrapper();
    AudioStreamBasicDescription formatFromLibrary();
    void readTags();

    WavpackModule& m_module;
    std::shared_ptr<IInputStream> m_stream;
    std::shared_ptr<IInputStream> m_correctionStream;
    std::shared_ptr<WavpackContext> m_wpc;
    int64_t m_length = -1;
    ChannelLayout m_channels;
    TagMap m_tags;
    std::vector<int32_t> m_unpackBuffer;
    AudioStreamBasicDescription m_asbd{};
};
