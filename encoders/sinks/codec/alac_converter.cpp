// The back end's 'alac' encoder over the project's ALAC codec: integer PCM in
// packets of 4096 frames, the last packet carrying its own frame count.
#include "encoders/alac/codec/alac_encoder.h"
#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sinks/codec/converter_impl.h"

#include <algorithm>

namespace {

// Encodes integer PCM to ALAC packets pulled through a callback. For each packet, fill() has
// pull() gather 4096 frames, or whatever is left at the end, in the codec's sample width, then
// encodes them straight into the caller's buffer. Everything is settled by makeAlacConverter(),
// which checks the formats and initialises the encoder, so the cookie can be read at any time and
// no property can be set.
constexpr uint32_t kFramesPerPacket = 4096;

// ALAC states its source depth through the format flags: 1 to 4 stand for 16, 20, 24 and 32 bits.
// Zero or anything above 4 gives 0, which makeAlacConverter() refuses.
uint32_t depthOfFlags(uint32_t flags) {
    static const uint32_t depths[] = {0, 16, 20, 24, 32};
    return flags < 5 ? depths[flags] : 0;
}

struct AlacConverter : OpaqueAudioConverter {
    alac::ALACEncoder encoder;
    // Bytes per sample as the caller delivers them; where this exceeds codecSampleBytes, pull()
    // packs the samples.
    uint32_t inputSampleBytes = 0;
    uint32_t codecSampleBytes = 0;
    std::vector<uint8_t> pending; // packed samples not yet encoded
    // A copy of the caller's block, because packing works in place and the callback's buffer is
    // not this converter's to change.
    std::vector<uint8_t> scratch;
    bool inputEnded = false;

    uint32_t codecFrameBytes() const { return codecSampleBytes * output.mChannelsPerFrame; }

    std::vector<uint8_t> magicCookie() const {
        uint32_t size = encoder.GetMagicCookieSize(output.mChannelsPerFrame);
        std::vector<uint8_t> cookie(size);
        encoder.GetMagicCookie(cookie.data(), &size);
        return cookie;
    }

    OSStatus getPropertyInfo(uint32_t property, uint32_t* size, bool* writable) override {
        if (property == kAudioConverterCompressionMagicCookie)
            *size = encoder.GetMagicCookieSize(output.mChannelsPerFrame);
        else if (!commonPropertySize(property, size))
            return kAudioConverterErr_PropertyNotSupported;
        if (writable) *writable = false;
        return 0;
    }

    OSStatus getProperty(uint32_t property, uint32_t* size, void* data) override {
        switch (property) {
        case kAudioConverterPropertyMaximumOutputPacketSize:
            return putValue(size, data, uint32_t(encoder.MaxPacketSize(kFramesPerPacket)));
        case kAudioConverterCurrentInputStreamDescription:
            return putValue(size, data, input);
        case kAudioConverterCurrentOutputStreamDescription:
            return putValue(size, data, output);
        case kAudioConverterPrimeInfo:
            return putValue(size, data, AudioConverterPrimeInfo{0, 0});
        case kAudioConverterCompressionMagicCookie:
            return putList(size, data, magicCookie());
        default:
            return kAudioConverterErr_PropertyNotSupported;
        }
    }

    OSStatus setProperty(uint32_t, uint32_t, const void*) override {
        return kAudioConverterErr_PropertyNotSupported;
    }

    // Gathers up to one packet of input, packed for the codec.
    OSStatus pull(AudioConverterComplexInputDataProc proc, void* userData) {
        const uint32_t channels = input.mChannelsPerFrame;
        // Keeps asking until a whole packet is there, so only the last packet can be short,
        // however small the blocks are.
        while (!inputEnded && pending.size() < size_t(kFramesPerPacket) * codecFrameBytes()) {
            // Asks just for what the packet lacks: with 3000 frames pending the request is 1096.
            uint32_t request = kFramesPerPacket - uint32_t(pending.size() / codecFrameBytes());
            AudioBufferList list;
            list.mNumberBuffers = 1;
            list.mBuffers[0].mNumberChannels = channels;
            // Cleared before the call, so a callback that leaves the buffer alone is taken as the
            // end of input.
            list.mBuffers[0].mData = nullptr;
            list.mBuffers[0].mDataByteSize = 0;
            if (OSStatus status = proc(this, &request, &list, nullptr, userData)) return status;
            if (request == 0 || !list.mBuffers[0].mData) {
                inputEnded = true;
                break;
            }
            size_t bytes = size_t(request) * input.mBytesPerFrame;
            scratch.assign(static_cast<const uint8_t*>(list.mBuffers[0].mData),
                           static_cast<const uint8_t*>(list.mBuffers[0].mData) + bytes);
            // bytes shrinks to the packed length, and only that much of scratch is taken over.
            // With 4-byte input and 3-byte codec samples, 1024 mono frames go from 4096 to 3072
            // bytes.
            if (codecSampleBytes < inputSampleBytes)
                util::pack(scratch.data(), &bytes, inputSampleBytes, codecSampleBytes);
            pending.insert(pending.end(), scratch.begin(), scratch.begin() + long(bytes));
        }
        return 0;
    }

    OSStatus fill(AudioConverterComplexInputDataProc proc, void* userData, uint32_t* packets,
                  AudioBufferList* out, AudioStreamPacketDescription* descriptions) override {
        const uint32_t wanted = *packets;
        uint32_t made = 0;
        uint64_t offset = 0;
        auto* buffer = static_cast<uint8_t*>(out->mBuffers[0].mData);
        while (made < wanted) {
            if (OSStatus status = pull(proc, userData)) return status;
            // An input of 10000 frames gives packets of 4096, 4096 and 1808; the next round finds
            // 0 and ends the loop.
            const uint32_t frames =
                uint32_t(std::min<size_t>(pending.size() / codecFrameBytes(), kFramesPerPacket));
            if (frames == 0) break;
            // Checked against the worst case before encoding, because the encoder writes directly
            // into the output. The samples stay pending, so a later call can encode them.
            if (offset + encoder.MaxPacketSize(frames) > out->mBuffers[0].mDataByteSize) {
                // An error rather than zero packets, which would look like the end of the stream.
                if (made == 0) return kAudioConverterErr_BadPropertySizeError;
                break;
            }
            // Goes in as the PCM byte count and comes back as the size of the encoded packet.
            int32_t size = int32_t(frames * codecFrameBytes());
            if (int32_t status = encoder.Encode(input, output, pending.data(), buffer + offset, &size))
                return status;
            // Removed only after a successful encode, by the frames given to the encoder rather
            // than the bytes it produced.
            pending.erase(pending.begin(), pending.begin() + long(frames) * codecFrameBytes());
            // A short packet (the last) says how many frames it holds.
            if (descriptions)
                descriptions[made] = {int64_t(offset), frames < kFramesPerPacket ? frames : 0,
                                      uint32_t(size)};
            offset += uint64_t(size);
            ++made;
        }
        *packets = made;
        out->mBuffers[0].mDataByteSize = uint32_t(offset);
        return 0;
    }

    void reset() override {
        // scratch needs no clearing, since pull() overwrites it for each block.
        pending.clear();
        inputEnded = false;
    }
};

} // namespace

std::unique_ptr<OpaqueAudioConverter> makeAlacConverter(const AudioStreamBasicDescription& input,
                                                        const AudioStreamBasicDescription& output) {
    const uint32_t depth = depthOfFlags(output.mFormatFlags);
    // Takes little-endian integers whose depth matches the flags, so 24-bit input needs an output
    // flag value of 3. Rates and channel counts have to agree, as nothing is resampled or mixed.
    if (output.mFormatID != fourcc("alac") || input.mFormatID != kAudioFormatLinearPCM || !depth ||
        (input.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian)) ||
        input.mBitsPerChannel != depth || input.mChannelsPerFrame != output.mChannelsPerFrame ||
        input.mChannelsPerFrame == 0 || input.mSampleRate != output.mSampleRate)
        return nullptr;
    auto c = std::make_unique<AlacConverter>();
    // The check above has already refused zero channels, so the division is defined.
    c->inputSampleBytes = input.mBytesPerFrame / input.mChannelsPerFrame;
    c->codecSampleBytes = alac::bytesPerSample(depth);
    // Wider containers must hold the sample in their high bytes.
    if (c->inputSampleBytes < c->codecSampleBytes || c->inputSampleBytes > 4 ||
        (c->inputSampleBytes > c->codecSampleBytes && !(input.mFormatFlags & kAudioFormatFlagIsAlignedHigh)))
        return nullptr;
    c->input = input;
    c->output = output;
    c->output.mFramesPerPacket = kFramesPerPacket;
    // Zeros mark a compressed format with packets of varying size; the depth remains in the format
    // flags.
    c->output.mBytesPerPacket = c->output.mBytesPerFrame = c->output.mBitsPerChannel = 0;
    // Comes after the output description is complete, so the encoder is given the packet length of
    // 4096.
    if (c->encoder.InitializeEncoder(c->output) != alac::kALAC_NoError) return nullptr;
    return c;
}
