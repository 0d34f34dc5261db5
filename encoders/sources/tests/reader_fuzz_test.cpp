// Damaged container files, made by mutating real ones with a fixed seed: the
// readers must end every one with an error or some audio, never with a
// crash, a hang or an allocation beyond 256 MiB (the sanitizer build stops
// the program on one).
#include "encoders/sinks/tests/support/box_walk.h"
#include "encoders/sinks/codec/ext_af_source.h"
#include "encoders/sources/caf/caf_source.h"
#include "encoders/sources/mp4/mp4_source.h"
#include "encoders/sources/ogg/ogg_source.h"
#include "support/caf_builder.h"
#include "support/memory_stream.h"
#include "support/ogg_files.h"
#include "support/test_files.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>

extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=256:allocator_may_return_null=0";
}

namespace {

std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, std::mt19937& random) {
    const int operations = 1 + int(random() % 6);
    for (int i = 0; i < operations && !bytes.empty(); ++i) {
        const size_t at = random() % bytes.size();
        switch (random() % 5) {
        case 0:
            bytes[at] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            bytes[at] = random() % 2 ? 0xFF : 0x00;
            break;
        case 2: // a size or count field made huge or negative
            for (size_t k = at; k < std::min(bytes.size(), at + 8); ++k)
                bytes[k] = uint8_t(random());
            break;
        case 3:
            bytes.resize(at);
            break;
        default: // small changes near the start, where the headers are
            bytes[random() % std::min<size_t>(bytes.size(), 200)] = uint8_t(random());
            break;
        }
    }
    return bytes;
}

// Opens and reads each mutation; the frames read stay bounded.
void survive(const std::vector<uint8_t>& original, uint32_t seed, int rounds,
             const std::function<std::shared_ptr<ISeekableSource>(std::shared_ptr<IInputStream>)>& open) {
    // By hand, ENCODERS_FUZZ_SEED and ENCODERS_FUZZ_ROUNDS widen the search.
    if (const char* extra = std::getenv("ENCODERS_FUZZ_SEED"))
        seed += uint32_t(std::strtoul(extra, nullptr, 10));
    if (const char* more = std::getenv("ENCODERS_FUZZ_ROUNDS")) rounds = std::atoi(more);
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
        auto bytes = mutate(original, random);
        try {
            auto source = open(std::make_shared<MemoryStream>(bytes));
            source->seekTo(0);
            const uint32_t frameBytes = source->getSampleFormat().mBytesPerFrame;
            std::vector<uint8_t> buffer(size_t(4096) * frameBytes);
            uint64_t frames = 0;
            while (size_t n = source->readSamples(buffer.data(), 4096)) {
                frames += n;
                const auto& f = source->getSampleFormat();
                ASSERT_LT(frames, uint64_t(1) << 26)
                    << "round " << round << " does not end: length " << source->length() << " rate "
                    << f.mSampleRate << " ch " << f.mChannelsPerFrame << " bits " << f.mBitsPerChannel
                    << " size " << bytes.size();
            }
        } catch (const std::exception&) {
            // Refused or damaged: an error is an answer.
        }
    }
}

} // namespace

TEST(ReaderFuzz, MutatedCafFilesEndInErrorsOrAudio) {
    ScratchFolder dir;
    runIn(dir, "sox -R -n -r 44100 -b 24 -c 2 in.wav synth 0.3 whitenoise vol 0.5");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a pcm_s24be -metadata artist=A pcm.caf");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a alac alac.caf");
    runIn(dir, "ffmpeg -v error -i in.wav -ac 2 -c:a aac in.m4a");
    M4aTrack track = m4aTrack(dir.file("in.m4a"));
    const auto [audio, sizes] = packetRun(track.packets);
    CafBuilder aac;
    aac.desc("aac ", 44100, 2, 0, 1024, 2, 0)
        .chan(0x650002, 0, 0)
        .chunk("kuki", track.config)
        .info({"title", "T"})
        .pakt(int64_t(sizes.size()), int64_t(sizes.size()) * 1024 - 2112, 2112, 0, sizes)
        .data(audio);
    auto open = [](std::shared_ptr<IInputStream> stream) {
        return std::shared_ptr<ISeekableSource>(std::make_shared<CAFSource>(stream));
    };
    survive(readBytes(dir.file("pcm.caf")), 1, 300, open);
    survive(readBytes(dir.file("alac.caf")), 2, 300, open);
    survive(aac.bytes(), 3, 300, open);
}

TEST(ReaderFuzz, MutatedMp4FilesEndInErrorsOrAudio) {
    ScratchFolder dir;
    runIn(dir, "sox -R -n -r 44100 -b 16 -c 2 in.wav synth 0.3 whitenoise vol 0.5");
    runIn(dir,
          "printf ';FFMETADATA1\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND=100\\ntitle=One\\n' > ch.txt");
    runIn(dir,
          "ffmpeg -v error -i in.wav -i ch.txt -map 0 -map_chapters 1 -metadata artist=A -c:a aac aac.m4a");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a alac -movflags +faststart alac.m4a");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a libmp3lame -f mp4 mp3.mp4");
    auto open = [](std::shared_ptr<IInputStream> stream) {
        return std::shared_ptr<ISeekableSource>(std::make_shared<MMTISOBMFFSource>(stream));
    };
    survive(readBytes(dir.file("aac.m4a")), 4, 300, open);
    survive(readBytes(dir.file("alac.m4a")), 5, 300, open);
    survive(readBytes(dir.file("mp3.mp4")), 6, 300, open);
}

TEST(ReaderFuzz, MutatedMp3AndAiffFilesEndInErrorsOrAudio) {
    ScratchFolder dir;
    runIn(dir, "sox -R -n -r 44100 -b 16 -c 2 in.wav synth 0.3 whitenoise vol 0.5");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a libmp3lame -metadata artist=A in.mp3");
    runIn(dir, "ffmpeg -v error -i in.wav -c:a pcm_s24be -metadata artist=B -write_id3v2 1 in.aiff");
    auto open = [](std::shared_ptr<IInputStream> stream) {
        return std::shared_ptr<ISeekableSource>(std::make_shared<ExtAFSource>(stream));
    };
    survive(readBytes(dir.file("in.mp3")), 7, 200, open);
    survive(readBytes(dir.file("in.aiff")), 8, 200, open);
}

TEST(ReaderFuzz, PacketTablesFarBeyondRealFilesStayBounded) {
    // 20 MiB of one-byte packet sizes under a count of 2^40: the table stops
    // at 8 Mi entries instead of growing past the allocation limit.
    CafBuilder caf;
    caf.desc("aac ", 44100, 0, 0, 1024, 2, 0)
        .pakt(int64_t(1) << 40, 0, 0, 0, std::vector<uint32_t>(20 * 1024 * 1024, 1))
        .data(std::vector<uint8_t>(64));
    CAFFile file(std::make_shared<MemoryStream>(caf.bytes()));
    EXPECT_EQ(file.getPacketCount(), 8 * 1024 * 1024);
}

namespace {

// Gives every whole page of a mutated Ogg file a valid checksum again, so
// that libogg takes the damaged pages instead of dropping them.
std::vector<uint8_t> withValidChecksums(std::vector<uint8_t> bytes) {
    size_t at = 0;
    while (at + 27 <= bytes.size()) {
        if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) {
            ++at;
            continue;
        }
        size_t end = at + 27 + bytes[at + 26];
        if (end > bytes.size()) break;
        for (size_t i = 0; i < bytes[at + 26]; ++i)
            end += bytes[at + 27 + i];
        if (end > bytes.size()) break;
        fixPageChecksum(bytes, at);
        at = end;
    }
    return bytes;
}

// Every chain of the mutated file is opened, sought to its middle and read
// from the start; the source of the last chain goes back to survive.
std::shared_ptr<ISeekableSource> openOggChains(std::shared_ptr<IInputStream> stream, bool fixChecksums) {
    if (fixChecksums) {
        std::vector<uint8_t> bytes(size_t(stream->size()));
        stream->read(bytes.data(), uint32_t(bytes.size()));
        stream = std::make_shared<MemoryStream>(withValidChecksums(std::move(bytes)));
    }
    auto chains = scanOgg(stream);
    std::shared_ptr<OggSource> last;
    for (size_t i = 0; i < chains->size(); ++i) {
        try {
            auto source = std::make_shared<OggSource>(stream, chains, i);
            source->seekTo(int64_t(source->length() / 2));
            countFrames(source.get(), 4096);
            last = source;
        } catch (const std::exception&) {
            // This chain is refused; the others are still tried.
        }
    }
    if (!last) throw std::runtime_error("no chain");
    return last;
}

} // namespace

TEST(ReaderFuzz, MutatedOggFilesEndInErrorsOrAudio) {
    ScratchFolder dir;
    runIn(dir, "sox -R -n -r 48000 -b 16 -c 2 in.wav synth 0.4 whitenoise vol 0.5");
    runIn(dir, "opusenc --quiet --title T in.wav in.opus && oggenc -Q -a A -o in.ogg in.wav && "
               "flac -s --ogg -o in.oga in.wav && cat in.opus in.ogg in.oga > chained.ogg");
    for (bool fix : {false, true}) {
        auto open = [fix](std::shared_ptr<IInputStream> stream) { return openOggChains(stream, fix); };
        const uint32_t seed = fix ? 20 : 10;
        survive(readBytes(dir.file("in.opus")), seed + 1, 200, open);
        survive(readBytes(dir.file("in.ogg")), seed + 2, 200, open);
        survive(readBytes(dir.file("in.oga")), seed + 3, 200, open);
        survive(readBytes(dir.file("chained.ogg")), seed + 4, 100, open);
    }
}
