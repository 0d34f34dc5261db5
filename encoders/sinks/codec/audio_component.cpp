// The back end's encoder components.
#include "encoders/sinks/codec/converter_impl.h"

#include <cstring>
#include <iterator>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Presents a fixed table of two encoders, AAC and ALAC, through component-style lookup and
// property calls. A component handle is a pointer to an entry of that table:
// AudioComponentFindNext() returns one, and the other calls read its layout tags and sample rates.
// The table is built on first use and is not changed afterwards.
struct OpaqueAudioComponent {
    uint32_t code;
    std::vector<uint32_t> layoutTags;
    std::vector<AudioValueRange> sampleRates;
};

namespace {

const OpaqueAudioComponent* components() {
    // Static, so the pointers handed out stay valid while the program runs. The AAC entry has no
    // seven-channel tag and lists the rates of kRates, matching what makeAacConverter() accepts; a
    // change to one needs the other.
    static const OpaqueAudioComponent list[] = {
        {fourcc("aac "),
         {0x640001, 0x650002, 0x720003, 0x740004, 0x780005, 0x7C0006, 0x7F0008},
         {{7350, 7350},
          {8000, 8000},
          {11025, 11025},
          {12000, 12000},
          {16000, 16000},
          {22050, 22050},
          {24000, 24000},
          {32000, 32000},
          {44100, 44100},
          {48000, 48000},
          {64000, 64000},
          {88200, 88200},
          {96000, 96000}}},
        // Lossless: every rate, the ALAC layout of each channel count.
        {fourcc("alac"),
         {0x640001, 0x650002, 0x720003, 0x740004, 0x780005, 0x7C0006, 0x8E0007, 0x7F0008},
         {{0, 0}}},
    };
    return list;
}
// Has to equal the number of entries above, as it bounds the search.
constexpr size_t kComponentCount = 2;


} // namespace

AudioComponent AudioComponentFindNext(AudioComponent after, const AudioComponentDescription* description) {
    const OpaqueAudioComponent* list = components();
    // The handle's distance from the start of the table is its index, so after has to be null or a
    // pointer from an earlier call. After the last entry the start is 2 and the result null.
    size_t start = after ? size_t(after - list) + 1 : 0;
    for (size_t i = start; i < kComponentCount; ++i)
        if (description->componentType == kAudioEncoderComponentType &&
            description->componentSubType == list[i].code)
            return &list[i];
    return nullptr;
}

std::string codecBackendVersion() {
    // Asks the library in use at run time, not the headers it was built with.
    unsigned version = avcodec_version();
    return "libavcodec " + std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." + std::to_string(AV_VERSION_MICRO(version));
}

OSStatus AudioComponentGetVersion(AudioComponent component, uint32_t* version) {
    if (!component) return kAudio_ParamError;
    *version = avcodec_version();
    return 0;
}

OSStatus AudioCodecGetPropertyInfo(AudioComponent component, uint32_t property, uint32_t* size,
                                   bool* writable) {
    if (!component) return kAudio_ParamError;
    // Set before the property is looked at, so it is false even for an unsupported one.
    if (writable) *writable = false;
    if (property == kAudioCodecPropertyAvailableOutputChannelLayoutTags)
        *size = uint32_t(component->layoutTags.size() * 4);
    else if (property == kAudioCodecPropertyAvailableOutputSampleRates)
        *size = uint32_t(component->sampleRates.size() * sizeof(AudioValueRange));
    else
        return kAudioConverterErr_PropertyNotSupported;
    return 0;
}

// Answers the same two properties as AudioCodecGetPropertyInfo(), whose size tells the caller how
// large a buffer the whole list needs.
OSStatus AudioCodecGetProperty(AudioComponent component, uint32_t property, uint32_t* size, void* data) {
    if (!component) return kAudio_ParamError;
    if (property == kAudioCodecPropertyAvailableOutputChannelLayoutTags)
        return putList(size, data, component->layoutTags);
    if (property == kAudioCodecPropertyAvailableOutputSampleRates)
        return putList(size, data, component->sampleRates);
    return kAudioConverterErr_PropertyNotSupported;
}
