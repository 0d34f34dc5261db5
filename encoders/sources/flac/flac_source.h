// Native FLAC and Ogg FLAC files read through libFLAC's stream decoder.
// Samples come high in signed 32-bit containers; the Vorbis comments are the
// tags, the front cover picture is "COVER ART", and a channel-mask comment
// gives the channel labels.
#pragma once

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/fifo.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"

#include <memory>

class FLACSource : public ISeekableSource, public ITagParser {
public:
    // stream stands at the start of the file; an ID3v2 tag in front is
    // passed over. Throws "libFLAC not loaded", "Premature EOF", "Not a FLAC
    // file", "Sorry, unacceptable FLAC format" (rate 0, channels outside 1-8,
    // bits outside 8-32, or a stream error while reading the metadata) and
    // the texts of failing libFLAC calls.
    explicit FLACSource(std::shared_ptr<IInputStream> stream);

    uint64_t length() const override { return m_length < 0 ? kUnknownLength : uint64_t(m_length); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_asbd; }
    const ChannelLayout* getChannels() const override { return m_channels.empty() ? nullptr : &m_channels; }
    uint64_t getPosition() override { return uint64_t(m_position); }
    // At most what one decoded block left; a damaged block ends the audio.
    size_t readSamples(void* buffer, size_t count) override;
    // Throws "m_module.stream_decoder_seek_absolute(m_decoder.get(), count)".
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override { return m_tags; }

private:
    static FLAC__StreamDecoderReadStatus readCallback(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                      size_t* bytes, void* client);
    static FLAC__StreamDecoderSeekStatus seekCallback(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                      void* client);
    static FLAC__StreamDecoderTellStatus tellCallback(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                      void* client);
    static FLAC__StreamDecoderLengthStatus lengthCallback(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                          void* client);
    static FLAC__bool eofCallback(const FLAC__StreamDecoder*, void* client);
    static FLAC__StreamDecoderWriteStatus writeCallback(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* client);
    static void metadataCallback(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata,
                                 void* client);
    static void errorCallback(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client);

    void readHead(uint8_t (&head)[33]);
    void handleStreamInfo(const FLAC__StreamMetadata_StreamInfo& info);
    void handleComments(const FLAC__StreamMetadata_VorbisComment& comments);

    bool m_atEOF = false;
    bool m_decodeError = false;
    bool m_initialized = false;
    int64_t m_length = -1;
    int64_t m_position = 0;
    std::shared_ptr<IInputStream> m_stream;
    ChannelLayout m_channels;
    TagMap m_tags;
    FIFO<int32_t> m_fifo;
    AudioStreamBasicDescription m_asbd;
    FLACModule& m_module;
    std::shared_ptr<FLAC__StreamDecoder> m_decoder;
};
