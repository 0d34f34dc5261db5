/*
 * Fills in linear-PCM stream descriptions, and reads and rewrites the AAC configuration nested in
 * an MPEG-4 descriptor cookie. For reading, parseMagicCookie extracts the configuration bytes and
 * describeAudioSpecificConfig turns them into a format and channel labels. For rewriting,
 * addProgramConfigElement inserts an explicit channel element into such bytes and
 * replaceDecoderSpecificInfo puts a configuration back into a cookie. The bit-level functions
 * share one BitStream whose position carries over from call to call, so the configuration head
 * must be consumed before the channel element, and the element before any trailing extension.
 * Nothing is kept between calls except constant tables.
 */
#include "encoders/sources/stream_format.h"

#include "encoders/sources/strutil.h"

#include <cctype>
#include <stdexcept>

// The container is the depth rounded up to whole bytes: 20 bits in 2 channels take 24 * 2 / 8 = 6
// bytes per frame. Such a depth does not fill its container, so the packed flag gives way to
// unpackedFlag, which tells where the valid bits lie.
AudioStreamBasicDescription makeLPCMDescription(double sampleRate, uint32_t channels, uint32_t bits,
                                                uint32_t typeFlags, uint32_t unpackedFlag) {
    AudioStreamBasicDescription asbd;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mSampleRate = sampleRate;
    asbd.mChannelsPerFrame = channels;
    asbd.mBitsPerChannel = bits;
    asbd.mFramesPerPacket = 1;
    asbd.mFormatFlags = typeFlags | (bits % 8 == 0 ? uint32_t(kAudioFormatFlagIsPacked) : unpackedFlag);
    asbd.mBytesPerFrame = asbd.mBytesPerPacket = ((bits + 7) & ~7u) * channels / 8;
    return asbd;
}

// Takes the container width from the caller, for samples whose container is wider than the next
// whole byte: 24 valid bits in 32-bit containers with 2 channels give 8 bytes per frame and are
// not marked as packed.
AudioStreamBasicDescription makeLPCMDescriptionEx(double sampleRate, uint32_t channels, uint32_t validBits,
                                                  uint32_t containerBits, uint32_t typeFlags,
                                                  uint32_t unpackedFlag) {
    AudioStreamBasicDescription asbd;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mSampleRate = sampleRate;
    asbd.mChannelsPerFrame = channels;
    asbd.mBitsPerChannel = validBits;
    asbd.mFramesPerPacket = 1;
    asbd.mFormatFlags =
        typeFlags | (validBits == containerBits ? uint32_t(kAudioFormatFlagIsPacked) : unpackedFlag);
    asbd.mBytesPerFrame = asbd.mBytesPerPacket = (channels * containerBits) >> 3;
    return asbd;
}

// The size is stored in groups of seven bits, highest first, and a set top bit announces another
// group: 80 80 80 22 and a plain 22 both mean 34. Only the header is bounded by end here; the body
// may still claim more bytes than remain, so callers pass the result through checkedBody before
// they touch it.
std::optional<DescriptorHeader> readDescriptorHeader(const uint8_t* position, const uint8_t* end) {
    if (position >= end) return std::nullopt;
    DescriptorHeader header;
    header.tag = *position++;
    uint32_t size = 0;
    while (position < end) {
        uint8_t b = *position++;
        size = (size << 7) | (b & 0x7F);
        if (!(b & 0x80)) {
            header.size = size;
            header.body = position;
            return header;
        }
    }
    return std::nullopt;
}

namespace {

constexpr uint8_t kESDescriptor = 3;
constexpr uint8_t kDecoderConfigDescriptor = 4;
constexpr uint8_t kDecoderSpecificInfo = 5;
// The fixed fields stand between a container's header and the descriptors nested in it, so
// stepping over just these bytes lands on the first nested header.
constexpr size_t kESFixedBytes = 3;
constexpr size_t kDecoderConfigFixedBytes = 13;

[[noreturn]] void badCookie() {
    throw std::runtime_error("Magic cookie format is different from expected!!");
}

[[noreturn]] void badConfig() {
    throw std::runtime_error("Unsupported AudioSpecificConfig");
}

// A descriptor whose body runs past the cookie, or is too small for the fixed
// fields that are read from it, is refused.
const uint8_t* checkedBody(const DescriptorHeader& header, const uint8_t* end, size_t fixed) {
    // header.body never lies past end, so the difference cannot be negative. Comparing sizes also
    // avoids forming a pointer beyond the cookie from a huge size.
    if (header.size < fixed || header.size > size_t(end - header.body)) badCookie();
    return header.body;
}

// Indexed by a four-bit field, so sixteen entries keep every index in range; the indices without a
// rate give 0.
const uint32_t kSamplingFrequencies[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                           16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// Labels in the order in which AAC codes the channels, centre first and LFE last, indexed by the
// four-bit channelConfiguration. An empty list means that the number alone names no layout: 0
// calls for an explicit element, and for the others describeAudioSpecificConfig keeps the caller's
// labels.
const std::vector<AudioChannelLabel> kChannelConfigurationLabels[16] = {
    {},
    {3},
    {1, 2},
    {3, 1, 2},
    {3, 1, 2, 9},
    {3, 1, 2, 10, 11},
    {3, 1, 2, 10, 11, 4},
    {3, 7, 8, 1, 2, 10, 11, 4},
    {},
    {},
    {},
    {3, 1, 2, 10, 11, 9, 4},
    {3, 1, 2, 10, 11, 5, 6, 4},
    {},
    {3, 1, 2, 10, 11, 4, 13, 15},
    {},
};

// Mirrors a field while reading it, so reader and writer stay in step; a null writer makes it a
// plain read.
uint32_t copyField(BitStream* reader, BitStream* writer, unsigned bits) {
    uint32_t value = reader->getBits(bits);
    if (writer) writer->putBits(value, bits);
    return value;
}

} // namespace

// Containers are entered rather than skipped, which flattens the nesting into one loop bounded by
// the cookie's end. Each pass consumes at least a tag and a size byte, so the loop ends: either at
// the first decoder-specific body or, when the bytes run out, with the cookie error.
std::vector<uint8_t> parseMagicCookie(const std::vector<uint8_t>& cookie) {
    const uint8_t* p = cookie.data();
    const uint8_t* end = p + cookie.size();
    for (;;) {
        auto header = readDescriptorHeader(p, end);
        if (!header) badCookie();
        switch (header->tag) {
        case kESDescriptor:
            p = checkedBody(*header, end, kESFixedBytes) + kESFixedBytes;
            break;
        case kDecoderConfigDescriptor:
            p = checkedBody(*header, end, kDecoderConfigFixedBytes) + kDecoderConfigFixedBytes;
            break;
        case kDecoderSpecificInfo: {
            const uint8_t* body = checkedBody(*header, end, 0);
            return std::vector<uint8_t>(body, body + header->size);
        }
        default:
            p = checkedBody(*header, end, 0) + header->size;
            break;
        }
    }
}

// For example 12 10 is 00010 0100 0010 000 in bits: object type 2, rate index 4 (44100), channel
// configuration 2 and three clear flags. The reader is left just behind the head, where an
// explicit channel element starts when the configuration is 0.
AudioSpecificConfigHeader parseAudioSpecificConfig(BitStream* reader, BitStream* writer,
                                                   uint8_t newChannelConfig) {
    try {
        AudioSpecificConfigHeader header;
        header.audioObjectType = static_cast<uint8_t>(copyField(reader, writer, 5));
        if (header.audioObjectType != 2 && header.audioObjectType != 5 && header.audioObjectType != 29)
            badConfig();
        header.samplingFrequencyIndex = copyField(reader, writer, 4);
        header.samplingFrequency = kSamplingFrequencies[header.samplingFrequencyIndex];
        header.channelConfiguration = static_cast<uint8_t>(reader->getBits(4));
        if (writer) writer->putBits(newChannelConfig, 4);
        if (header.audioObjectType == 5 || header.audioObjectType == 29) {
            // The extension rate replaces the core rate, because it is the rate of the decoded
            // output: a 24000 Hz core with a 48000 Hz extension is reported as 48000.
            header.samplingFrequencyIndex = copyField(reader, writer, 4);
            header.samplingFrequency = kSamplingFrequencies[header.samplingFrequencyIndex];
            copyField(reader, writer, 5); // the core object type
        }
        copyField(reader, writer, 1);                                    // frameLengthFlag
        if (copyField(reader, writer, 1)) copyField(reader, writer, 14); // coreCoderDelay
        copyField(reader, writer, 1);                                    // extensionFlag
        return header;
    } catch (const BitStreamOverrun&) {
        badConfig();
    }
}

// Turns element counts into labels: one single and one pair in front, two pairs at the back and
// one LFE give 3, 1, 2, 10, 11, 5, 6, 4, the same list as channel configuration 12. The first ten
// bits are the tag, profile and rate index that writeProgramConfigElement puts there.
std::vector<AudioChannelLabel> parseProgramConfigElement(BitStream* reader) {
    reader->advance(10);
    unsigned front = reader->getBits(4);
    unsigned side = reader->getBits(4);
    unsigned back = reader->getBits(4);
    unsigned lfe = reader->getBits(2);
    unsigned assoc = reader->getBits(3);
    unsigned coupling = reader->getBits(4);
    if (reader->getBits(1)) reader->advance(4); // mono mixdown
    if (reader->getBits(1)) reader->advance(4); // stereo mixdown
    if (reader->getBits(1)) reader->advance(3); // matrix mixdown
    auto countChannels = [&](unsigned elements) {
        uint8_t channels = 0;
        for (unsigned i = 0; i < elements; ++i) {
            channels += reader->getBits(1) ? 2 : 1;
            reader->advance(4);
        }
        return channels;
    };
    uint8_t frontChannels = countChannels(front);
    uint8_t sideChannels = countChannels(side);
    uint8_t backChannels = countChannels(back);
    // These entries add no labels but must be passed to reach the comment field; a coupling entry
    // has one flag bit more than the other two kinds.
    reader->advance(4 * lfe + 4 * assoc + 5 * coupling);

    std::vector<AudioChannelLabel> labels;
    if (frontChannels & 1) {
        labels.push_back(3);
        frontChannels -= 1;
    }
    // The centre is already taken off, so more than three means two pairs; the inner pair comes
    // before 1 and 2, as in channel configuration 7.
    if (frontChannels > 3) {
        labels.insert(labels.end(), {7, 8});
        frontChannels -= 2;
    }
    if (frontChannels > 1) {
        labels.insert(labels.end(), {1, 2});
        frontChannels -= 2;
    }
    // Side and back channels fill the same places, so two side and two back channels are labelled
    // like four back ones.
    uint8_t rear = static_cast<uint8_t>(sideChannels + backChannels);
    if (rear > 1) {
        labels.insert(labels.end(), {10, 11});
        rear -= 2;
        if (rear > 1) {
            labels.insert(labels.end(), {5, 6});
            rear -= 2;
        }
    }
    if (rear & 1) {
        labels.push_back(9);
        rear -= 1;
    }
    uint8_t lfeChannels = static_cast<uint8_t>(lfe);
    if (lfeChannels) {
        labels.push_back(4);
        lfeChannels -= 1;
    }
    // Whatever found no place is refused, such as a third front pair or a second LFE, so the list
    // never has fewer labels than the element has channels.
    if (frontChannels || rear || lfeChannels) throw std::runtime_error("Unsupported channel layout");

    // The element ends with padding to a byte boundary, a length byte and that many comment bytes.
    // Leaving them unread would hide the extension that describeAudioSpecificConfig looks for
    // next.
    if (reader->bitPos) reader->advance(8 - reader->bitPos);
    reader->advance(8 * uint64_t(reader->getBits(8)));
    return labels;
}

void describeAudioSpecificConfig(const std::vector<uint8_t>& config, AudioStreamBasicDescription* format,
                                 std::vector<AudioChannelLabel>* channels) {
    BitStream reader(config.data(), config.size());
    AudioSpecificConfigHeader header = parseAudioSpecificConfig(&reader);
    unsigned objectType = header.audioObjectType;
    uint32_t rate = header.samplingFrequency;
    // Work goes on in copies, so an exception leaves the caller's format and labels as they were;
    // the caller's labels also serve as the fallback.
    std::vector<AudioChannelLabel> labels = *channels;
    bool ps = false;
    try {
        if (header.channelConfiguration == 0)
            labels = parseProgramConfigElement(&reader);
        else if (!kChannelConfigurationLabels[header.channelConfiguration].empty())
            labels = kChannelConfigurationLabels[header.channelConfiguration];

        // Explicit signalling of the high-efficiency extension behind a plain AAC head: 56 E5 is
        // the 11-bit mark 0x2B7 followed by object type 5. Peeking first leaves unrelated trailing
        // bits alone, and the second mark is looked for only after the first.
        if (reader.bitsLeft() >= 16 && reader.peekBits(11) == 0x2B7) {
            reader.advance(11);
            if (reader.getBits(5) == 5 && reader.getBits(1)) {
                objectType = 5;
                rate = kSamplingFrequencies[reader.getBits(4)];
            }
            if (reader.bitsLeft() >= 12 && reader.peekBits(11) == 0x548) {
                reader.advance(11);
                ps = reader.getBits(1);
            }
        }
    } catch (const BitStreamOverrun&) {
        badConfig();
    }
    // Parametric stereo decodes a mono core to two channels, so the labels are left and right
    // whatever the channel configuration said.
    if (ps || objectType == 29) {
        labels = {1, 2};
        objectType = 29;
    }
    AudioStreamBasicDescription asbd;
    asbd.mSampleRate = rate;
    asbd.mFormatID = objectType == 2   ? kAudioFormatMPEG4AAC
                     : objectType == 5 ? kAudioFormatMPEG4AAC_HE
                                       : kAudioFormatMPEG4AAC_HE_V2;
    // Spectral band replication doubles the sample rate, so a packet of 1024 core frames yields
    // 2048.
    asbd.mFramesPerPacket = objectType == 2 ? 1024 : 2048;
    asbd.mChannelsPerFrame = static_cast<uint32_t>(labels.size());
    *format = asbd;
    *channels = std::move(labels);
}

// The returned pointer refers to a static table and stays valid. Null means that the layout needs
// no explicit element, which both callers take as nothing to do.
const PCELayout* findPCELayout(uint32_t layoutTag) {
    static const PCELayout layouts[] = {
        {kAudioChannelLayoutTag_AAC_6_1, {false, true}, {}, {true, false}, 1},
        {kAudioChannelLayoutTag_AAC_7_1_B, {false, true}, {}, {true, true}, 1},
    };
    for (const auto& layout : layouts)
        if (layout.layoutTag == layoutTag) return &layout;
    return nullptr;
}

void writeProgramConfigElement(BitStream* writer, uint32_t samplingFrequencyIndex, uint32_t layoutTag) {
    const PCELayout* layout = findPCELayout(layoutTag);
    if (!layout) return;
    writer->putBits(0, 4); // element_instance_tag
    writer->putBits(1, 2); // AAC LC
    writer->putBits(samplingFrequencyIndex, 4);
    writer->putBits(static_cast<uint32_t>(layout->front.size()), 4);
    writer->putBits(static_cast<uint32_t>(layout->side.size()), 4);
    writer->putBits(static_cast<uint32_t>(layout->back.size()), 4);
    writer->putBits(layout->lfeCount, 2);
    writer->putBits(0, 3); // associated data elements
    writer->putBits(0, 4); // coupling elements
    writer->putBits(0, 3); // mono, stereo and matrix mixdown absent
    // Instance tags number single and pair elements separately and run on through front, side and
    // back: the 7.1 layout gets single 0, then pairs 0, 1 and 2.
    unsigned singles = 0;
    unsigned pairs = 0;
    for (const auto* elements : {&layout->front, &layout->side, &layout->back}) {
        for (bool pair : *elements) {
            writer->putBits(pair, 1);
            writer->putBits(pair ? pairs++ : singles++, 4);
        }
    }
    for (unsigned i = 0; i < layout->lfeCount; ++i)
        writer->putBits(0, 4);
    // Padding is counted from the start of the writer, so the writer must already hold the
    // configuration head and nothing else before it.
    if (writer->bitPos) writer->putBits(0, 8 - static_cast<unsigned>(writer->bitPos));
    writer->putBits(0, 8); // comment_field_bytes
}

void addProgramConfigElement(std::vector<uint8_t>* config, uint32_t layoutTag) {
    if (!findPCELayout(layoutTag)) return;
    BitStream reader(config->data(), config->size());
    BitStream writer;
    AudioSpecificConfigHeader header = parseAudioSpecificConfig(&reader, &writer, 0);
    writeProgramConfigElement(&writer, header.samplingFrequencyIndex, layoutTag);
    // The rest, including a trailing extension, is copied bit by bit because reader and writer may
    // stand at different offsets within a byte.
    while (reader.bitsLeft() > 0)
        writer.putBits(reader.getBits(1), 1);
    *config = std::move(writer.data);
}

namespace {

// Writes the long form even for small sizes, so a size can be patched later without moving the
// bytes behind it. Four groups hold 28 bits.
void putSize4(std::vector<uint8_t>* out, size_t at, uint32_t size) {
    (*out)[at] = static_cast<uint8_t>((size >> 21) | 0x80);
    (*out)[at + 1] = static_cast<uint8_t>((size >> 14) | 0x80);
    (*out)[at + 2] = static_cast<uint8_t>((size >> 7) | 0x80);
    (*out)[at + 3] = static_cast<uint8_t>(size & 0x7F);
}

} // namespace

// Copies the cookie descriptor by descriptor and sets the container sizes last, when the new
// lengths are known. With a 2-byte configuration the DecoderConfig size is 13 + 5 + 2 = 20; a
// 6-byte descriptor after it makes the ES size 3 + 5 + 20 + 6 = 34. The cookie is replaced only at
// the end, so a refusal leaves it unchanged.
void replaceDecoderSpecificInfo(std::vector<uint8_t>* cookie, const std::vector<uint8_t>& config) {
    const uint8_t* p = cookie->data();
    const uint8_t* end = p + cookie->size();
    std::vector<uint8_t> out;
    std::optional<size_t> esPos;
    std::optional<size_t> dcPos;
    size_t dcEnd = 0;
    while (auto header = readDescriptorHeader(p, end)) {
        const uint8_t* start = p;
        switch (header->tag) {
        case kESDescriptor:
        case kDecoderConfigDescriptor: {
            size_t fixed = header->tag == kESDescriptor ? kESFixedBytes : kDecoderConfigFixedBytes;
            // The size is patched in place, so it must have the four-byte form.
            if (header->body - start != 5) badCookie();
            checkedBody(*header, end, fixed);
            (header->tag == kESDescriptor ? esPos : dcPos) = out.size();
            // Only the header, with its old size, and the fixed fields are copied; the nested
            // descriptors follow in later passes.
            out.insert(out.end(), start, header->body + fixed);
            p = header->body + fixed;
            break;
        }
        case kDecoderSpecificInfo: {
            checkedBody(*header, end, 0);
            out.push_back(kDecoderSpecificInfo);
            size_t at = out.size();
            out.resize(at + 4);
            putSize4(&out, at, static_cast<uint32_t>(config.size()));
            out.insert(out.end(), config.begin(), config.end());
            dcEnd = out.size();
            p = header->body + header->size;
            break;
        }
        default:
            checkedBody(*header, end, 0);
            out.insert(out.end(), start, header->body + header->size);
            p = header->body + header->size;
            break;
        }
    }
    // dcEnd is still 0 when no decoder-specific descriptor was met, since writing one makes out
    // non-empty.
    if (!esPos || !dcPos || dcEnd == 0) badCookie();
    // The 5 is the tag and the four size bytes, which a size does not count. The ES descriptor
    // reaches to the end of the output, while DecoderConfig stops behind the new configuration, so
    // descriptors after that belong to the ES descriptor alone.
    putSize4(&out, *esPos + 1, static_cast<uint32_t>(out.size() - *esPos - 5));
    putSize4(&out, *dcPos + 1, static_cast<uint32_t>(dcEnd - *dcPos - 5));
    *cookie = std::move(out);
}

// A status is often a four-character code: 0x7768743F is shown as "wht?" after the call's name. If
// one of its bytes is not printable it is shown as a signed number, such as -50.
std::string formatCoreAudioError(int32_t status, const char* call) {
    uint32_t code = static_cast<uint32_t>(status);
    if (code == fourcc("typ?")) return "Unsupported file type";
    if (code == fourcc("fmt?")) return "Data format is not supported for this file type";
    bool printable = true;
    for (int shift = 0; shift < 32; shift += 8)
        printable = printable && std::isprint(static_cast<unsigned char>(code >> shift));
    if (printable) {
        char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
        return formatString("%s: %s", call, text);
    }
    return formatString("%s: %d", call, status);
}

// Works byte by byte under the current C locale. The cast to unsigned char is needed because
// tolower is undefined for negative values, which bytes above 0x7F would give where char is
// signed.
std::string toLowerString(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}
