// The audio of an Avisynth script, through Avisynth's function interface
// looked up at run time. The script is imported by its path; the clip it
// returns gives the samples, high in 32-bit containers (float for a float
// clip). No channel labels, tags or chapters.
#pragma once

#include "encoders/frontend/library_modules.h"
#include "encoders/sources/libraries/avisynth_api.h"
#include "encoders/sources/source.h"

#include <memory>
#include <string>
#include <vector>

class AvisynthModule : public LibraryModule {
public:
    // Candidate "libavisynth.so".
    static AvisynthModule& instance();

    AvsCreateScriptEnvironmentFn create_script_environment = nullptr;
    AvsDeleteScriptEnvironmentFn delete_script_environment = nullptr;
    AvsGetAudioFn get_audio = nullptr;
    AvsGetErrorFn get_error = nullptr;
    AvsGetVideoInfoFn get_video_info = nullptr;
    AvsInvokeFn invoke = nullptr;
    AvsReleaseClipFn release_clip = nullptr;
    AvsReleaseValueFn release_value = nullptr;
    AvsTakeClipFn take_clip = nullptr;

private:
    AvisynthModule();
    bool load(const std::string& name);
};

class AvisynthSource : public ISeekableSource {
public:
    // path is the script's UTF-8 name. Throws "Avisynth not loaded", the
    // environment's or the script's error text, "Cannot get clip" when the
    // script gives no clip, "No audio in the clip", and "Unsupported audio
    // sample type of the clip" for a sample type the reader does not know.
    explicit AvisynthSource(const std::string& path);

    uint64_t length() const override { return uint64_t(m_length); }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_asbd; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return uint64_t(m_position); }
    size_t readSamples(void* buffer, size_t count) override;
    // Only sets where the next read starts; beyond the end reads give 0.
    void seekTo(int64_t frame) override { m_position = frame; }

private:
    int64_t m_length = 0;
    int64_t m_position = 0;
    uint32_t m_bytesPerSample = 0;
    std::vector<uint8_t> m_readBuffer;
    std::shared_ptr<AvsScriptEnvironment> m_environment;
    std::shared_ptr<AvsClip> m_clip;
    AudioStreamBasicDescription m_asbd;
    AvisynthModule& m_module;
};
