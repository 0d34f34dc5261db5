/*
 * Tests audio chunks, the chunk list that recycles them and the DSP chain configuration with its
 * binary form. The chunk tests work on plain values, while tests that need a console or DSP
 * entries register their own services in a scoped registry first. Expected numbers are written
 * out, so a change to a limit, a rounding rule or the byte layout shows up here.
 */
#include "sdk/playback/audio_chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/console.h"
#include "sdk/playback/dsp.h"
#include "sdk/playback/dsp_chain_config.h"
#include "sdk/service/exceptions.h"
#include "sdk/testing/test_core_api.h"

namespace {

// Passes no samples and a channel mask of 0, since the callers only look at rates, counts and
// validity.
audio_chunk_impl make_chunk(uint32_t rate, uint32_t channels, std::size_t frames) {
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, nullptr, frames, {rate, channels, 0});
    return chunk;
}

TEST(AudioChunkValid, ChecksChannelsRateCountAndBuffer) {
    struct {
        uint32_t rate, channels;
        std::size_t frames;
        bool valid;
    } cases[] = {
        {44100, 2, 10, true},
        {44100, 32, 1, true},
        {44100, 33, 1, false},
        {44100, 0, 1, false},
        {1000, 1, 1, true},
        {999, 1, 1, false},
        {20000000, 1, 1, true},
        {20000001, 1, 1, false},
        {44100, 2, 0, false},
        // 2^31 bytes of samples and beyond cannot be counted in 32 bits.
        {44100, 8, (std::size_t(1) << 31) / 64 - 1, true},
    };
    // The last case comes to 33554431 frames x 8 channels x 8 bytes = 2^31 - 64 bytes, exactly one
    // frame below the limit, so it must pass. The rates are likewise tried at both ends of the
    // range and one step outside.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.frames);
        audio_chunk_impl chunk;
        // Only the small buffer is real; the big case checks the count rule.
        const std::size_t real = std::min<std::size_t>(c.frames, 16);
        audio_chunk_set_data(chunk, nullptr, real, {c.rate, c.channels, 0});
        if (c.frames > real) {
            chunk.set_data_size(std::size_t(c.channels) * c.frames);
            chunk.set_sample_count(c.frames);
        }
        EXPECT_EQ(audio_chunk_is_valid(chunk), c.valid);
    }
}

TEST(AudioChunkValid, RejectsTooShortBufferAndTooManySamples) {
    audio_chunk_impl chunk = make_chunk(44100, 2, 10);
    // 11 frames of 2 channels need 22 samples, but only 20 were set.
    chunk.set_sample_count(11);
    EXPECT_FALSE(audio_chunk_is_valid(chunk));
    chunk.set_sample_count(std::size_t(1) << 27); // 2^27 frames x 2 ch x 8 bytes = 2^31
    EXPECT_FALSE(audio_chunk_is_valid(chunk));
}

TEST(AudioChunkData, SetAppendAndSilence) {
    const double first[] = {1, 2, 3, 4};
    const double more[] = {5, 6};
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, first, 2, {48000, 2, 3});
    // The count is in frames, not samples: one stereo frame takes both values of more.
    audio_chunk_append(chunk, more, 1);
    ASSERT_EQ(chunk.get_sample_count(), 3u);
    EXPECT_EQ(std::vector<double>(chunk.get_data(), chunk.get_data() + 6),
              (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(chunk.get_format(), (audio_chunk_format{48000, 2, 3}));
    EXPECT_DOUBLE_EQ(audio_chunk_duration(chunk), 3.0 / 48000);

    // Silence keeps the chunk's two channels, so 4 frames are the 8 samples checked below.
    audio_chunk_set_silence(chunk, 4);
    EXPECT_EQ(chunk.get_sample_count(), 4u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(chunk.get_data()[i], 0.0);
    // Without a rate the duration is defined as 0 instead of a division by zero.
    chunk.set_sample_rate(0);
    EXPECT_EQ(audio_chunk_duration(chunk), 0.0);
}

TEST(AudioChunkData, SizeOverflowThrowsBeforeAllocating) {
    audio_chunk_impl chunk;
    // SIZE_MAX / 2 frames times 4 channels does not fit in size_t. The product has to be checked
    // before it is used, or a wrapped value would pass for a size.
    EXPECT_THROW(audio_chunk_set_data(chunk, nullptr, SIZE_MAX / 2, {44100, 4, 0}), zcl::exception_overflow);
}

TEST(AudioChunkFormatText, WritesRateChannelsAndSpeakers) {
    // A rate or channel count of 0 is left out of the text. Masks 3 and 4, plain stereo and mono,
    // are not spelled out, and mask 3 stays hidden even without a channel count. Mask 63 is
    // written in full.
    struct {
        audio_chunk_format format;
        const char* text;
    } cases[] = {
        {{44100, 2, 3}, "44100Hz, 2ch"},
        {{48000, 1, 4}, "48000Hz, 1ch"},
        {{48000, 6, 63}, "48000Hz, 6ch, FL FR FC LFE BL BR"},
        {{0, 2, 0}, "2ch"},
        {{0, 0, 3}, ""},
        {{96000, 0, 0}, "96000Hz"},
        {{0, 0, 1}, "FL"},
    };
    for (const auto& c : cases) {
        zcl::stringLite out = "junk";
        audio_chunk_format_text(c.format, out);
        EXPECT_STREQ(out.c_str(), c.text);
    }
}

TEST(AudioChunkFixedPoint, RoundsClampsShiftsAndPacksLittleEndian) {
    // The scale for 16 bits is 32768: 0.5 gives 16384, and -1.0 just fits as -32768. 1.0 would
    // give 32768 and is clamped to 32767, as is 2.0. The last input lands on 0.5 and must become
    // 0, not 1.
    const double in[] = {0.0, 0.5, -0.5, 1.0, -1.0, 2.0, 1.0 / 65536};
    int16_t out16[7];
    ASSERT_TRUE(audio_chunk_to_fixed_point(in, out16, 7, 16, 16));
    EXPECT_EQ(std::vector<int16_t>(out16, out16 + 7),
              (std::vector<int16_t>{0, 16384, -16384, 32767, -32768, 32767, 0}));

    // 20 valid bits in a 24-bit container: shifted up by 4, three bytes each.
    uint8_t out24[3];
    // 0.5 x 2^19 = 0x40000; shifted up by 4 it is 0x400000, stored as the bytes 00 00 40.
    const double half = 0.5;
    ASSERT_TRUE(audio_chunk_to_fixed_point(&half, out24, 1, 24, 20));
    const uint32_t v = out24[0] | out24[1] << 8 | out24[2] << 16;
    EXPECT_EQ(v, 0x40000u << 4);

    // Full 32-bit range needs 64-bit arithmetic.
    int32_t out32[2];
    // 1.0 x 2^31 is one more than INT32_MAX, so the clamp must happen before narrowing to 32 bits.
    const double ends[] = {1.0, -1.0};
    ASSERT_TRUE(audio_chunk_to_fixed_point(ends, out32, 2, 32, 32));
    EXPECT_EQ(out32[0], INT32_MAX);
    EXPECT_EQ(out32[1], INT32_MIN);

    int8_t out8;
    // The last argument scales the samples: 0.5 x 0.5 x 128 = 32.
    ASSERT_TRUE(audio_chunk_to_fixed_point(&half, &out8, 1, 8, 8, 0.5));
    EXPECT_EQ(out8, 32);
}

TEST(AudioChunkFixedPoint, RefusesImpossibleWidths) {
    const double x = 0;
    uint8_t buffer[8] = {0xAA};
    // Refused in turn: a width of zero, a container wider than 32 bits, and more valid bits than
    // the container holds. The 0xAA byte shows that a refusal writes nothing.
    EXPECT_FALSE(audio_chunk_to_fixed_point(&x, buffer, 1, 0, 0));
    EXPECT_FALSE(audio_chunk_to_fixed_point(&x, buffer, 1, 33, 16));
    EXPECT_FALSE(audio_chunk_to_fixed_point(&x, buffer, 1, 16, 24));
    EXPECT_EQ(buffer[0], 0xAA);
}

// ---- Chunk list ----

void park_chunks_of_sizes(dsp_chunk_list_impl& list, std::initializer_list<std::size_t> sizes) {
    // The bin of a new list is empty, so each insert makes a fresh chunk. Emptying the list then
    // parks them all in the given order with their data sizes kept.
    for (std::size_t size : sizes)
        list.insert_item(list.get_count(), 0)->set_data_size(size);
    list.remove_all();
}

TEST(DspChunkList, InsertTakesTheBinChunkNearestToTheHint) {
    dsp_chunk_list_impl list;
    park_chunks_of_sizes(list, {1024, 4000, 8192});
    ASSERT_EQ(list.recycle_bin_size(), 3u);
    // 4000 is 96 away from the hint, 1024 is 3072 away and 8192 is 4096 away. The taken chunk
    // keeps its buffer size, but its sample count and channels are reset so that no old audio
    // shows through.
    audio_chunk* taken = list.insert_item(0, 4096);
    EXPECT_EQ(taken->get_data_size(), 4000u);
    EXPECT_EQ(taken->get_sample_count(), 0u);
    EXPECT_EQ(taken->get_channels(), 0u);
    EXPECT_EQ(list.recycle_bin_size(), 2u);
}

TEST(DspChunkList, HintZeroTakesTheLastParkedAndTiesGoToTheFirst) {
    dsp_chunk_list_impl list;
    park_chunks_of_sizes(list, {100, 300, 200});
    EXPECT_EQ(list.insert_item(0, 0)->get_data_size(), 200u);
    list.remove_all();
    dsp_chunk_list_impl ties;
    park_chunks_of_sizes(ties, {90, 110});
    // Both sizes are 10 away from 100, so the one parked first wins.
    EXPECT_EQ(ties.insert_item(0, 100)->get_data_size(), 90u);
}

TEST(DspChunkList, RemovalRecyclesObjectsAndKeepsOrder) {
    dsp_chunk_list_impl list;
    audio_chunk* a = list.insert_item(0);
    audio_chunk* b = list.insert_item(1);
    audio_chunk* c = list.insert_item(99); // clamped to the end
    EXPECT_EQ(list.get_item(2), c);
    EXPECT_EQ(list.get_item(3), nullptr);
    // This parks b as the only chunk in the bin, so the insert at the end can only reuse that
    // object.
    list.remove_by_index(1);
    EXPECT_EQ(list.get_item(0), a);
    EXPECT_EQ(list.get_item(1), c);
    EXPECT_EQ(list.insert_item(0), b); // the same object comes back
}

TEST(DspChunkList, AddChunkCopiesDataAndFormat) {
    const double samples[] = {0.25, -0.25, 0.5, -0.5};
    audio_chunk_impl source;
    audio_chunk_set_data(source, samples, 2, {44100, 2, 3});
    dsp_chunk_list_impl list;
    audio_chunk* copy = list.add_chunk(source);
    EXPECT_EQ(copy->get_format(), source.get_format());
    EXPECT_EQ(0, std::memcmp(copy->get_data(), samples, sizeof samples));
    EXPECT_DOUBLE_EQ(list.get_duration(), 2.0 / 44100);
}

class recording_console : public console_sink {
public:
    std::vector<std::string> lines;
    void print(const char* text, std::ptrdiff_t length) override {
        // A negative length means the text ends at its null character; otherwise exactly length
        // characters are taken.
        lines.emplace_back(text, length < 0 ? std::strlen(text) : std::size_t(length));
    }
};

TEST(DspChunkList, RemoveBadChunksDropsOnlyInvalidOnesWithOneConsoleLine) {
    tam_testing::scoped_test_core_api registry;
    service_ptr_t<recording_console> console = new service_impl_t<recording_console>();
    registry.add<console_sink>(console);
    // The flag is global, so its old value is kept here and put back at the end of the test.
    const bool was_available = services_available.exchange(true);

    dsp_chunk_list_impl list;
    audio_chunk_impl good = make_chunk(44100, 2, 4);
    audio_chunk_impl bad = make_chunk(999, 2, 4);
    // The two bad chunks sit side by side between good ones, so a removal loop that skips the item
    // after a deleted one would leave the second behind.
    list.add_chunk(good);
    list.add_chunk(bad);
    list.add_chunk(bad);
    list.add_chunk(good);
    list.remove_bad_chunks();
    EXPECT_EQ(list.get_count(), 2u);
    for (std::size_t i = 0; i < list.get_count(); ++i)
        EXPECT_TRUE(audio_chunk_is_valid(*list.get_item(i)));
    ASSERT_EQ(console->lines.size(), 1u);
    EXPECT_NE(console->lines[0].find("bad chunks"), std::string::npos);
    // With nothing left to remove, no further line may be printed.
    list.remove_bad_chunks();
    EXPECT_EQ(console->lines.size(), 1u);
    services_available = was_available;
}

// ---- Chain configuration ----

const GUID owner_a = {0xA0000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID owner_b = {0xB0000002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// A DSP entry that only answers its owner GUID and name; it offers no preset, DSP instance or
// dialog.
class named_entry : public dsp_entry {
public:
    named_entry(const GUID& owner, const char* name) : m_owner(owner), m_name(name) {}
    void get_name(zcl::string_base& out) override { out.set_bounded(m_name); }
    bool get_default_preset(dsp_preset&) override { return false; }
    bool instantiate(service_ptr_t<dsp>&, const dsp_preset&) override { return false; }
    GUID get_guid() override { return m_owner; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }

private:
    GUID m_owner;
    // Held as a pointer, so the text must outlive the entry; the tests pass string literals.
    const char* m_name;
};

TEST(DspChainConfig, BinaryFormRoundTripsAndNamesComeFromEntries) {
    tam_testing::scoped_test_core_api registry;
    registry.add<dsp_entry>(new service_impl_t<named_entry>(owner_a, "Gain"));
    registry.add<dsp_entry>(new service_impl_t<named_entry>(owner_b, "Echo"));

    dsp_chain_config_impl config;
    config.add_item(dsp_preset(owner_a, "\x01\x02", 2));
    config.add_item(dsp_preset(owner_b, nullptr, 0), "My echo");
    const std::vector<uint8_t> data = config.get_data();
    // A 4-byte count comes first, then for each preset a 16-byte owner GUID, a 4-byte data size
    // and the data: 4 + 22 + 20 = 46 bytes. The first size field therefore starts at byte 20. The
    // custom name "My echo" is not stored, which is why the chain read back shows the entry's
    // "Echo" and still compares equal.
    ASSERT_EQ(data.size(), 4u + (16 + 4 + 2) + (16 + 4));
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(0, std::memcmp(&data[4], &owner_a, 16));
    EXPECT_EQ(data[20], 2);

    dsp_chain_config_impl back;
    back.set_data(data.data(), data.size());
    EXPECT_TRUE(back.equals(config));
    zcl::stringLite names;
    back.format_names(names);
    EXPECT_STREQ(names.c_str(), "Gain, Echo");
}

TEST(DspChainConfig, EmptyChainIsFourZeroBytes) {
    dsp_chain_config_impl config;
    EXPECT_EQ(config.get_data(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(DspChainConfig, OversizedPresetThrowsDataErrorKeepingEarlierEntries) {
    dsp_chain_config_impl config;
    config.add_item(dsp_preset(owner_a, "x", 1), "a");
    std::vector<uint8_t> data = config.get_data();
    // Raises the stored count from 1 to 2, then appends the second entry's header by hand.
    data[0] = 2;
    const auto* guid = reinterpret_cast<const uint8_t*>(&owner_b);
    data.insert(data.end(), guid, guid + 16);
    // One byte above the largest preset size accepted, 0x2000000.
    const uint32_t huge = 0x2000001;
    for (int i = 0; i < 4; ++i)
        data.push_back(uint8_t(huge >> (8 * i)));
    dsp_chain_config_impl back;
    EXPECT_THROW(back.set_data(data.data(), data.size()), tamberlyne_io::exception_io_data);
    // Entry "a" was read before the bad size was met, and it stays in the chain after the throw.
    EXPECT_EQ(back.get_count(), 1u);

    // Exactly the limit is allowed and then simply runs out of data.
    data.resize(data.size() - 4);
    for (int i = 0; i < 4; ++i)
        data.push_back(uint8_t(0x2000000u >> (8 * i)));
    EXPECT_THROW(back.set_data(data.data(), data.size()), tamberlyne_io::exception_io_data_truncation);
}

TEST(DspChainConfig, ReplaceKeepsTheNameUnlessTheOwnerChanges) {
    tam_testing::scoped_test_core_api registry;
    // Only owner_b has an entry, so "Echo" below can come from nowhere else.
    registry.add<dsp_entry>(new service_impl_t<named_entry>(owner_b, "Echo"));
    dsp_chain_config_impl config;
    config.add_item(dsp_preset(owner_a, "1", 1), "Custom");
    // Same owner with new data: the custom name must survive.
    config.replace_item(dsp_preset(owner_a, "2", 1), 0);
    EXPECT_STREQ(config.get_name(0), "Custom");
    config.replace_item(dsp_preset(owner_b, "2", 1), 0);
    EXPECT_STREQ(config.get_name(0), "Echo");
    EXPECT_FALSE(config.equals(dsp_chain_config_impl()));
}

} // namespace
