// Reading the audio of Avisynth scripts.
#include "encoders/sources/libraries/avisynth_source.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sinks/sample_kernels.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <stdexcept>

// Imports a script, takes its clip and delivers the clip's audio in 32-bit containers. The
// constructor gets the entry points from the one shared AvisynthModule, creates an environment,
// runs the script and derives the output format from the clip's description. readSamples then
// fetches packed frames into m_readBuffer and widens them into the caller's buffer. The position
// is kept here and passed with each fetch, so seeking needs no library call.
AvisynthModule& AvisynthModule::instance() {
    // Never deleted, so the module outlives sources that are destroyed at program exit.
    static AvisynthModule& module = *new AvisynthModule;
    return module;
}

AvisynthModule::AvisynthModule() {
    load("libavisynth.so");
}

// Binding stops at the first name that fails, and m_library is set only after all nine are found.
// Some pointers may be set after a failed load, so test loaded() and not a pointer.
bool AvisynthModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    bool complete = library.bind("avs_create_script_environment", &create_script_environment) &&
                    library.bind("avs_delete_script_environment", &delete_script_environment) &&
                    library.bind("avs_get_audio", &get_audio) && library.bind("avs_get_error", &get_error) &&
                    library.bind("avs_get_video_info", &get_video_info) &&
                    library.bind("avs_invoke", &invoke) && library.bind("avs_release_clip", &release_clip) &&
                    library.bind("avs_release_value", &release_value) &&
                    library.bind("avs_take_clip", &take_clip);
    if (!complete) return false;
    m_library = std::move(library);
    return true;
}

namespace {

constexpr int32_t kInterfaceVersion = 2;

AvisynthModule& loadedAvisynthModule() {
    AvisynthModule& module = AvisynthModule::instance();
    if (!module.loaded()) throw std::runtime_error("Avisynth not loaded");
    return module;
}

AvsValue stringValue(const char* text) {
    AvsValue value{};
    value.type = 's';
    value.d.string = text;
    return value;
}

AvsValue booleanValue(bool flag) {
    AvsValue value{};
    value.type = 'b';
    value.d.boolean = flag;
    return value;
}

// A value returned by the library, released when the holder goes.
class ScriptValue {
public:
    ScriptValue(AvisynthModule& module, AvsValue value) : m_module(module), m_value(value) {}
    ~ScriptValue() { m_module.release_value(m_value); }
    ScriptValue(const ScriptValue&) = delete;
    ScriptValue& operator=(const ScriptValue&) = delete;
    const AvsValue& operator*() const { return m_value; }
    const AvsValue* operator->() const { return &m_value; }
    // The argument is evaluated before the old value is released, so a call may take the held
    // value as its input, as the Distributor step does.
    void replace(AvsValue value) {
        m_module.release_value(m_value);
        m_value = value;
    }

private:
    AvisynthModule& m_module;
    AvsValue m_value;
};

uint32_t bytesPerSampleOf(int32_t sampleType) {
    switch (sampleType) {
    case kAvsSampleInt8:
        return 1;
    case kAvsSampleInt16:
        return 2;
    case kAvsSampleInt24:
        return 3;
    case kAvsSampleInt32:
    case kAvsSampleFloat:
        return 4;
    default:
        return 0;
    }
}

} // namespace

AvisynthSource::AvisynthSource(const std::string& path) : m_module(loadedAvisynthModule()) {
    AvisynthModule& avs = m_module;
    AvsScriptEnvironment* environment = avs.create_script_environment(kInterfaceVersion);
    if (!environment) throw std::runtime_error("avs_create_script_environment");
    // Owned from here on, so a later throw still deletes the environment. m_clip is declared after
    // m_environment and is therefore released first.
    m_environment.reset(environment, avs.delete_script_environment);
    if (const char* error = avs.get_error(environment)) throw std::runtime_error(error);

    // File names are bytes here, so the UTF-8 path is what the library opens.
    ScriptValue result(avs, avs.invoke(environment, "Import", stringValue(path.c_str()), nullptr));
    if (result->type == 'e') throw std::runtime_error(result->d.string ? result->d.string : "Import");
    int32_t mode = 0;
    {
        // An answer that is no integer, such as an error, leaves mode at 0, and the clip is used
        // as imported.
        ScriptValue mtMode(avs, avs.invoke(environment, "GetMTMode", booleanValue(false), nullptr));
        if (mtMode->type == 'i') mode = mtMode->d.integer;
    }
    if (mode >= 1 && mode <= 4) result.replace(avs.invoke(environment, "Distributor", *result, nullptr));
    if (result->type != 'c') throw std::runtime_error("Cannot get clip");
    // result gives up its reference when the constructor ends, so the source needs one of its own.
    AvsClip* clip = avs.take_clip(*result, environment);
    if (!clip) throw std::runtime_error("Cannot get clip");
    m_clip.reset(clip, avs.release_clip);

    const AvsVideoInfo& info = *avs.get_video_info(clip);
    if (info.audioSamplesPerSecond == 0) throw std::runtime_error("No audio in the clip");
    m_bytesPerSample = bytesPerSampleOf(info.sampleType);
    if (!m_bytesPerSample || info.audioChannelCount <= 0 || info.audioSamplesPerSecond < 0)
        throw std::runtime_error("Unsupported audio sample type of the clip");
    const bool isFloat = info.sampleType == kAvsSampleFloat;
    m_asbd = makeLPCMDescriptionEx(
        info.audioSamplesPerSecond, uint32_t(info.audioChannelCount), 8 * m_bytesPerSample, 32,
        isFloat ? kAudioFormatFlagIsFloat : kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
    // A negative count would turn into a huge unsigned value in length().
    m_length = std::max<int64_t>(info.audioSampleCount, 0);
}

// One call gives at most 1048576 frames, so a short count alone does not mean the end. With length
// 1000 and position 900, a request for 512 gives 100; at position 1200 the difference of -200
// clamps to 0.
size_t AvisynthSource::readSamples(void* buffer, size_t count) {
    // A position past the end (after a seek there) leaves nothing to read.
    const int64_t n =
        std::clamp<int64_t>(m_length - m_position, 0, int64_t(std::min<size_t>(count, 1u << 20)));
    if (n == 0) return 0;
    const uint32_t channels = m_asbd.mChannelsPerFrame;
    // The library delivers packed samples: 4096 stereo frames of 24 bits take 4096 * 3 * 2 = 24576
    // bytes here and 32768 in buffer.
    m_readBuffer.resize(size_t(n) * m_bytesPerSample * channels);
    m_module.get_audio(m_clip.get(), m_readBuffer.data(), m_position, n);
    size_t bytes = m_readBuffer.size();
    util::unpack(m_readBuffer.data(), buffer, &bytes, m_bytesPerSample, 4);
    // Avisynth's 8-bit audio is unsigned.
    if (m_asbd.mBitsPerChannel <= 8) util::flipSign8(buffer, size_t(n) * channels);
    m_position += n;
    return size_t(n);
}
