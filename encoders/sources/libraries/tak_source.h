// TAK files read through the TAK decoder library, which is looked up at run
// time. The decoder pulls the file's bytes from the shared input stream;
// samples come high in signed 32-bit containers, the speaker assignment (when
// the file has one) gives the channel labels and the APEv2 tag the tags, with
// its front cover as "COVER ART".
#pragma once

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"
#include "encoders/sources/libraries/tak_api.h"

#include <memory>
#include <string>
#include <vector>

class TakModule : public LibraryModule {
public:
    // Candidate "libtak_deco_lib.so".
    static TakModule& instance();

    // The library asks for no newer reader than this and is at least this
    // new (version 2.3.2).
    static constexpr int32_t kInterfaceVersion = 0x020302;

    // Loaded with a version outside what this reader was written for.
    bool compatible() const { return m_compatible; }
    // "tak_deco_lib <major>.<minor>.<revision> compatible|incompatible";
    // only for a loaded module.
    std::string versionLine() const;

    TakGetLibraryVersionFn GetLibraryVersion = nullptr;
    TakSSDCreateFromStreamFn SSD_Create_FromStream = nullptr;
    TakSSDDestroyFn SSD_Destroy = nullptr;
    TakSSDGetStreamInfoFn SSD_GetStreamInfo = nullptr;
    TakSSDGetStreamInfoV22Fn SSD_GetStreamInfo_V22 = nullptr; // may stay null
    TakSSDSeekFn SSD_Seek = nullptr;
    TakSSDReadAudioFn SSD_ReadAudio = nullptr;
    TakSSDGetReadPosFn SSD_GetReadPos = nullptr;

private:
    TakModule();
    bool load(const std::string& name);

    bool m_compatible = false;
};

class TakSource : public ISeekableSource, public ITagParser {
public:
    // stream stands at the start of the file. Throws "TAK module not loaded"
    // (also for an incompatible library), "tak_SSD_Create_FromStream" when
    // the library refuses the stream, and the texts of failing stream
    // information calls. Tags that cannot be read are left out.
    explicit TakSource(std::shared_ptr<IInputStream> stream);

    uint64_t length() const override { return m_length < 0 ? kUnknownLength : uint64_t(m_length); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_asbd; }
    const ChannelLayout* getChannels() const override { return m_channels.empty() ? nullptr : &m_channels; }
    uint64_t getPosition() override;
    // Throws "TAK: damaged frame found" at a damaged frame.
    size_t readSamples(void* buffer, size_t count) override;
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override { return m_tags; }

    // Called by the library, during a read or a seek, for a damaged frame.
    void reportDamage() { m_damaged = true; }

private:
    void readTags();
    void throwIfDamaged();

    bool m_damaged = false;
    uint32_t m_bytesPerFrame = 0;
    int64_t m_length = -1;
    std::shared_ptr<IInputStream> m_stream;
    std::shared_ptr<TakDecoder> m_decoder;
    ChannelLayout m_channels;
    TagMap m_tags;
    std::vector<uint8_t> m_buffer;
    AudioStreamBasicDescription m_asbd;
    TakModule& m_module;
};
