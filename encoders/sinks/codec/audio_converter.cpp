// Converter wrappers.
#include "encoders/sinks/codec/audio_converter.h"

#include "encoders/sinks/codec/converter_impl.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Wraps one converter handle and turns its untyped property calls into typed getters and setters.
// AudioConverterNew makes the handle and a shared_ptr keeps it with AudioConverterDispose as
// deleter, so the last copy to go releases it; if creation fails, checkCoreAudio throws before the
// pointer is set. Scalar getters go through getProperty, while the cookie, the bit-rate list and
// the channel layouts ask for their size first and then fill a buffer. The layout setters may
// leave replacedLayoutTag on the shared converter, and the layout and cookie getters consult it,
// so set the layouts before reading the cookie.
AudioConverterX::AudioConverterX(const AudioStreamBasicDescription& input,
                                 const AudioStreamBasicDescription& output) {
    AudioConverterRef converter = nullptr;
    checkCoreAudio(AudioConverterNew(&input, &output, &converter),
                   "AudioConverterNew(&iasbd, &oasbd, &converter)");
    m_converter.reset(converter, AudioConverterDispose);
}

namespace {
// Reads a property of fixed size. T must match the type of the property, since the converter sees
// no more than a size and an untyped pointer. A non-zero status throws with call in the message,
// so a returned value is one the converter really gave. A default-constructed AudioConverterX has
// a null handle and must not get here, because the property call dereferences it.
template <typename T> T getProperty(AudioConverterRef converter, uint32_t property, const char* call) {
    T value{};
    uint32_t size = sizeof value;
    checkCoreAudio(AudioConverterGetProperty(converter, property, &size, &value), call);
    return value;
}
} // namespace

AudioStreamBasicDescription AudioConverterX::getCurrentInputStreamDescription() const {
    return getProperty<AudioStreamBasicDescription>(
        get(), kAudioConverterCurrentInputStreamDescription,
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterCurrentInputStreamDescription, &size, "
        "&result)");
}

// The class relies on this answer itself: setChannelLayout takes the format ID from it to
// recognise an AAC output, and getEncodingParams to look up the encoder component.
AudioStreamBasicDescription AudioConverterX::getCurrentOutputStreamDescription() const {
    return getProperty<AudioStreamBasicDescription>(
        get(), kAudioConverterCurrentOutputStreamDescription,
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterCurrentOutputStreamDescription, &size, "
        "&result)");
}

// For a PCM output this is the size of one frame, such as 4 bytes for 16-bit stereo, because a PCM
// packet is a single frame. A buffer for n packets needs n times this value.
uint32_t AudioConverterX::getMaximumOutputPacketSize() const {
    return getProperty<uint32_t>(
        get(), kAudioConverterPropertyMaximumOutputPacketSize,
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterPropertyMaximumOutputPacketSize, &size, "
        "&result)");
}

AudioConverterPrimeInfo AudioConverterX::getPrimeInfo() const {
    return getProperty<AudioConverterPrimeInfo>(
        get(), kAudioConverterPrimeInfo,
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterPrimeInfo, &size, &result)");
}

uint32_t AudioConverterX::getSampleRateConverterComplexity() const {
    return getProperty<uint32_t>(get(), kAudioConverterSampleRateConverterComplexity,
                                 "AudioConverterGetProperty(m_converter.get(), "
                                 "kAudioConverterSampleRateConverterComplexity, &size, &value)");
}

// A PCM converter takes just the Linear, Normal and Mastering constants. Another value comes back
// as kAudio_ParamError, is thrown here, and leaves the old setting in place.
void AudioConverterX::setSampleRateConverterComplexity(uint32_t complexity) {
    checkCoreAudio(
        AudioConverterSetProperty(get(), kAudioConverterSampleRateConverterComplexity, sizeof complexity,
                                  &complexity),
        "AudioConverterSetProperty(m_converter.get(), kAudioConverterSampleRateConverterComplexity, "
        "sizeof complexity, &complexity)");
}

uint32_t AudioConverterX::getSampleRateConverterQuality() const {
    return getProperty<uint32_t>(get(), kAudioConverterSampleRateConverterQuality,
                                 "AudioConverterGetProperty(m_converter.get(), "
                                 "kAudioConverterSampleRateConverterQuality, &size, &value)");
}

// A PCM converter caps the value at 127 instead of refusing it: after setting 200 the getter
// answers 127.
void AudioConverterX::setSampleRateConverterQuality(uint32_t quality) {
    checkCoreAudio(
        AudioConverterSetProperty(get(), kAudioConverterSampleRateConverterQuality, sizeof quality, &quality),
        "AudioConverterSetProperty(m_converter.get(), kAudioConverterSampleRateConverterQuality, sizeof "
        "quality, "
        "&quality)");
}

std::vector<uint8_t> AudioConverterX::getCompressionMagicCookie() const {
    uint32_t size = 0;
    bool writable = false;
    checkCoreAudio(
        AudioConverterGetPropertyInfo(get(), kAudioConverterCompressionMagicCookie, &size, &writable),
        "AudioConverterGetPropertyInfo(m_converter.get(), kAudioConverterCompressionMagicCookie, &size, "
        "&writable)");
    // The size from the first call is the room to reserve; the second call overwrites it with the
    // bytes really delivered. Cutting vec to that keeps unused zero bytes out of the cookie that
    // is parsed next.
    std::vector<uint8_t> vec(size);
    checkCoreAudio(
        AudioConverterGetProperty(get(), kAudioConverterCompressionMagicCookie, &size, vec.data()),
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterCompressionMagicCookie, &size, "
        "vec.data())");
    vec.resize(size);
    // Here the converter works with the AAC 7.1 tag instead of the one the caller asked for, so
    // the wanted layout has to be put into the cookie afterwards: the decoder configuration is
    // taken out, extended and written back. Just the local copy changes, so each call starts again
    // from the converter's own cookie and the element is not added twice.
    if (m_converter->replacedLayoutTag == kAudioChannelLayoutTag_AAC_7_1_B) {
        std::vector<uint8_t> config = parseMagicCookie(vec);
        addProgramConfigElement(&config, kAudioChannelLayoutTag_AAC_7_1_B);
        replaceDecoderSpecificInfo(&vec, config);
    }
    return vec;
}

namespace {

// Limits the tag swap in setChannelLayout to AAC outputs; with another output format, such as ALAC
// or PCM, the tag goes through unchanged.
bool isAacFormat(uint32_t format) {
    return format == kAudioFormatMPEG4AAC || format == kAudioFormatMPEG4AAC_HE ||
           format == kAudioFormatMPEG4AAC_HE_V2;
}

// Flattens a layout into the byte record the property calls take: tag, bitmap and count in the
// first 12 bytes, then 20 bytes per description (label 4, flags 4, coordinates 12), in native byte
// order. recordToLayout reads the same offsets, so the two must change together.
std::vector<uint8_t> layoutToRecord(const AudioChannelLayout& layout) {
    const size_t count = layout.mChannelDescriptions.size();
    // No descriptions and one description both give 32 bytes; eight give 12 + 160 = 172.
    // AudioConverterSetProperty refuses a layout record under 32 bytes, so the minimum matters
    // even for a layout that is just a tag.
    std::vector<uint8_t> record(std::max<size_t>(32, 12 + 20 * count), 0);
    // The count comes from the vector, not from mNumberChannelDescriptions, so the record stays
    // consistent when a caller has not kept that field up to date.
    uint32_t head[3] = {layout.mChannelLayoutTag, layout.mChannelBitmap, uint32_t(count)};
    std::memcpy(record.data(), head, sizeof head);
    for (size_t i = 0; i < count; ++i) {
        const AudioChannelDescription& d = layout.mChannelDescriptions[i];
        uint8_t* p = record.data() + 12 + 20 * i;
        std::memcpy(p, &d.mChannelLabel, 4);
        std::memcpy(p + 4, &d.mChannelFlags, 4);
        std::memcpy(p + 8, d.mCoordinates, 12);
    }
    return record;
}

// Reverse of layoutToRecord. A record too short for the 12-byte head gives a default layout
// instead of an error.
AudioChannelLayout recordToLayout(const std::vector<uint8_t>& record) {
    AudioChannelLayout layout;
    if (record.size() < 12) return layout;
    uint32_t head[3];
    std::memcpy(head, record.data(), sizeof head);
    layout.mChannelLayoutTag = head[0];
    layout.mChannelBitmap = head[1];
    // The count in the record is capped by what its bytes can hold, so the loop can't read past
    // the end: a 32-byte record yields at most (32 - 12) / 20 = 1 description.
    size_t count = std::min<size_t>(head[2], (record.size() - 12) / 20);
    for (size_t i = 0; i < count; ++i) {
        AudioChannelDescription d;
        const uint8_t* p = record.data() + 12 + 20 * i;
        std::memcpy(&d.mChannelLabel, p, 4);
        std::memcpy(&d.mChannelFlags, p + 4, 4);
        std::memcpy(d.mCoordinates, p + 8, 12);
        layout.mChannelDescriptions.push_back(d);
    }
    layout.mNumberChannelDescriptions = uint32_t(count);
    return layout;
}

} // namespace

// Shared by the input and output setters. Both test the output format, so giving the 7.1 B tag as
// input layout of an AAC converter triggers the swap as well.
void AudioConverterX::setChannelLayout(uint32_t property, const AudioChannelLayout& layout,
                                       const char* call) {
    AudioChannelLayout set = layout;
    if (layout.mChannelLayoutTag == kAudioChannelLayoutTag_AAC_7_1_B &&
        isAacFormat(getCurrentOutputStreamDescription().mFormatID)) {
        // Just the tag in the local copy is swapped; bitmap and descriptions go through as given.
        // The wanted tag is noted on the converter object, not in this wrapper, so copies that
        // share the converter see it too.
        set.mChannelLayoutTag = kAudioChannelLayoutTag_AAC_7_1;
        m_converter->replacedLayoutTag = kAudioChannelLayoutTag_AAC_7_1_B;
    }
    std::vector<uint8_t> record = layoutToRecord(set);
    checkCoreAudio(AudioConverterSetProperty(get(), property, uint32_t(record.size()), record.data()), call);
}

// Asks for the record size, reads the record and turns it into a layout. The size has to be asked
// for because it grows with the number of descriptions.
AudioChannelLayout AudioConverterX::getChannelLayout(uint32_t property, const char* infoCall,
                                                     const char* getCall) const {
    uint32_t size = 0;
    bool writable = false;
    checkCoreAudio(AudioConverterGetPropertyInfo(get(), property, &size, &writable), infoCall);
    std::vector<uint8_t> record(size);
    checkCoreAudio(AudioConverterGetProperty(get(), property, &size, record.data()), getCall);
    record.resize(size);
    AudioChannelLayout layout = recordToLayout(record);
    // Undoes the swap of setChannelLayout, so callers read back the tag they set. Without a noted
    // replacement, a plain AAC 7.1 tag is returned as it is.
    if (m_converter->replacedLayoutTag && layout.mChannelLayoutTag == kAudioChannelLayoutTag_AAC_7_1)
        layout.mChannelLayoutTag = m_converter->replacedLayoutTag;
    return layout;
}

void AudioConverterX::setInputChannelLayout(const AudioChannelLayout& layout) {
    setChannelLayout(kAudioConverterInputChannelLayout, layout,
                     "AudioConverterSetProperty(m_converter.get(), kAudioConverterInputChannelLayout, "
                     "size, layout)");
}

void AudioConverterX::setOutputChannelLayout(const AudioChannelLayout& layout) {
    setChannelLayout(kAudioConverterOutputChannelLayout, layout,
                     "AudioConverterSetProperty(m_converter.get(), kAudioConverterOutputChannelLayout, "
                     "size, layout)");
}

AudioChannelLayout AudioConverterX::getInputChannelLayout() const {
    return getChannelLayout(
        kAudioConverterInputChannelLayout,
        "AudioConverterGetPropertyInfo(m_converter.get(), kAudioConverterInputChannelLayout, &size, "
        "&writable)",
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterInputChannelLayout, &size, layout)");
}

AudioChannelLayout AudioConverterX::getOutputChannelLayout() const {
    return getChannelLayout(
        kAudioConverterOutputChannelLayout,
        "AudioConverterGetPropertyInfo(m_converter.get(), kAudioConverterOutputChannelLayout, &size, "
        "&writable)",
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterOutputChannelLayout, &size, layout)");
}

// Maps the answer of getOutputChannelLayout back to the tag the converter was given, for callers
// that need the coded layout and not the requested one.
uint32_t AudioConverterX::getConverterOutputLayoutTag() const {
    AudioChannelLayout layout = getOutputChannelLayout();
    // The second test matters when no layout is set and none was replaced: both tags are then 0
    // and compare equal, and without it the answer would be AAC 7.1 instead of 0.
    return layout.mChannelLayoutTag == m_converter->replacedLayoutTag && layout.mChannelLayoutTag
               ? uint32_t(kAudioChannelLayoutTag_AAC_7_1)
               : layout.mChannelLayoutTag;
}

namespace {
void setValue(AudioConverterRef converter, uint32_t property, uint32_t value, const char* call) {
    checkCoreAudio(AudioConverterSetProperty(converter, property, sizeof value, &value), call);
}
} // namespace

// The rate-control, bit-rate and quality settings from here on belong to encoders. A PCM converter
// answers kAudioConverterErr_PropertyNotSupported to them, which surfaces as a CoreAudioException.
uint32_t AudioConverterX::getBitRateControlMode() const {
    return getProperty<uint32_t>(get(), kAudioCodecPropertyBitRateControlMode,
                                 "AudioConverterGetProperty(m_converter.get(), "
                                 "kAudioCodecPropertyBitRateControlMode, &size, &result)");
}

void AudioConverterX::setBitRateControlMode(uint32_t mode) {
    setValue(
        get(), kAudioCodecPropertyBitRateControlMode, mode,
        "AudioConverterSetProperty(m_converter.get(), kAudioCodecPropertyBitRateControlMode, sizeof value, "
        "&value)");
}

uint32_t AudioConverterX::getEncodeBitRate() const {
    return getProperty<uint32_t>(
        get(), kAudioConverterEncodeBitRate,
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterEncodeBitRate, &size, &value)");
}

void AudioConverterX::setEncodeBitRate(uint32_t bitsPerSecond) {
    setValue(
        get(), kAudioConverterEncodeBitRate, bitsPerSecond,
        "AudioConverterSetProperty(m_converter.get(), kAudioConverterEncodeBitRate, sizeof value, &value)");
}

uint32_t AudioConverterX::getCodecQuality() const {
    return getProperty<uint32_t>(
        get(), kAudioConverterCodecQuality,
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterCodecQuality, &size, &result)");
}

void AudioConverterX::setCodecQuality(uint32_t quality) {
    setValue(
        get(), kAudioConverterCodecQuality, quality,
        "AudioConverterSetProperty(m_converter.get(), kAudioConverterCodecQuality, sizeof value, &value)");
}

uint32_t AudioConverterX::getSoundQualityForVBR() const {
    return getProperty<uint32_t>(get(), kAudioCodecPropertySoundQualityForVBR,
                                 "AudioConverterGetProperty(m_converter.get(), "
                                 "kAudioCodecPropertySoundQualityForVBR, &size, &result)");
}

void AudioConverterX::setSoundQualityForVBR(uint32_t quality) {
    setValue(
        get(), kAudioCodecPropertySoundQualityForVBR, quality,
        "AudioConverterSetProperty(m_converter.get(), kAudioCodecPropertySoundQualityForVBR, sizeof value, "
        "&value)");
}

std::vector<AudioValueRange> AudioConverterX::getApplicableEncodeBitRates() const {
    uint32_t size = 0;
    bool writable = false;
    checkCoreAudio(
        AudioConverterGetPropertyInfo(get(), kAudioConverterApplicableEncodeBitRates, &size, &writable),
        "AudioConverterGetPropertyInfo(m_converter.get(), kAudioConverterApplicableEncodeBitRates, &size, "
        "&writable)");
    // The converter counts in bytes and the vector in entries, hence the division here and again
    // after the read, when size holds what was really delivered.
    std::vector<AudioValueRange> vec(size / sizeof(AudioValueRange));
    checkCoreAudio(
        AudioConverterGetProperty(get(), kAudioConverterApplicableEncodeBitRates, &size, vec.data()),
        "AudioConverterGetProperty(m_converter.get(), kAudioConverterApplicableEncodeBitRates, &size, "
        "vec.data())");
    vec.resize(size / sizeof(AudioValueRange));
    return vec;
}

// Needs an encoding converter: the rate-control mode and bit rate are read with the throwing
// getters, so a PCM converter ends in an exception and not in a partial record.
std::vector<uint8_t> AudioConverterX::getEncodingParams() const {
    AudioComponentDescription description;
    description.componentType = kAudioEncoderComponentType;
    description.componentSubType = getCurrentOutputStreamDescription().mFormatID;
    uint32_t version = 0;
    // A missing component is no error and leaves version at 0. A failing version query sets it
    // back to 0, so that no half-written number gets into the record.
    if (AudioComponent component = AudioComponentFindNext(nullptr, &description))
        if (AudioComponentGetVersion(component, &version)) version = 0;
    std::vector<uint8_t> record;
    // Four pairs of two words make 4 * 8 = 32 bytes. Shifting by 24, 16, 8 and 0 writes the high
    // byte first whatever the machine's byte order: a bit rate of 256000 (0x0003E800) becomes 00
    // 03 E8 00.
    for (auto [code, value] : {std::pair{fourcc("vers"), 1u},
                               {fourcc("acbf"), getBitRateControlMode()},
                               {fourcc("brat"), getEncodeBitRate()},
                               {fourcc("cdcv"), version}})
        for (uint32_t word : {code, value})
            for (int shift = 24; shift >= 0; shift -= 8)
                record.push_back(uint8_t(word >> shift));
    return record;
}
