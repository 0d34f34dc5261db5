/*
 * Checks the stream buffers by what reaches the stream behind them, and the audio window by sample
 * values that name their own frame. In-memory streams record the calls they get, and a counting
 * token shows when cancellation is polled. Expected call counts and write sizes are therefore part
 * of the contract: a change in buffering can fail here even when the bytes still arrive in order.
 */
#include "sdk/input/track_stream_helpers.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using tamberlyne_io::abort_callback;

// A token that counts how often it was asked.
class counting_abort : public abort_callback {
public:
    // The method is const, hence the mutable counter.
    bool is_aborting() const override {
        ++asked;
        return aborting;
    }
    // The event is the dummy token's, so setting `aborting` shows only to code that polls
    // is_aborting.
    platform::event& get_abort_event() const override { return tamberlyne_io::g_abort_dummy.get_abort_event(); }
    mutable int asked = 0;
    bool aborting = false;
};

class memory_reader : public tamberlyne_io::stream_reader {
public:
    explicit memory_reader(std::vector<uint8_t> data) : m_data(std::move(data)) {}
    std::size_t read(void* buffer, std::size_t bytes, abort_callback&) override {
        ++reads;
        // m_at never passes the size, so the subtraction cannot wrap; at the end n is 0, which the
        // buffered reader takes as the end of the stream.
        const std::size_t n = std::min(bytes, m_data.size() - m_at);
        std::memcpy(buffer, m_data.data() + m_at, n);
        m_at += n;
        return n;
    }
    int reads = 0;

private:
    std::vector<uint8_t> m_data;
    std::size_t m_at = 0;
};

class recording_writer : public tamberlyne_io::stream_writer {
public:
    void write(const void* buffer, std::size_t bytes, abort_callback&) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        // Sizes are kept apart from the bytes so a test can tell one write of 8 from two that add
        // up to 8.
        writes.push_back(bytes);
        data.insert(data.end(), p, p + bytes);
    }
    std::vector<std::size_t> writes;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> counting_bytes(std::size_t n) {
    std::vector<uint8_t> out(n);
    std::iota(out.begin(), out.end(), uint8_t(0));
    return out;
}

TEST(BufferedStreamReader, ServesFromTheBufferWithoutAskingTheToken) {
    memory_reader inner(counting_bytes(100));
    buffered_stream_reader reader(inner, 16);
    counting_abort abort;
    uint8_t out[100];
    ASSERT_EQ(reader.read(out, 4, abort), 4u);
    EXPECT_EQ(abort.asked, 1);
    EXPECT_EQ(inner.reads, 1);
    // The first read fetched 16 bytes and used 4, so exactly 12 are left; an equal size must still
    // count as served from the buffer.
    ASSERT_EQ(reader.read(out + 4, 12, abort), 12u); // the rest of the buffer
    EXPECT_EQ(abort.asked, 1);
    // The loop refills with five blocks of 16 and one of 4, then gets 0 and returns the 84 bytes
    // it has.
    ASSERT_EQ(reader.read(out + 16, 100, abort), 84u); // up to the end
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], i);
    EXPECT_EQ(reader.read(out, 1, abort), 0u);

    abort.aborting = true;
    memory_reader other(counting_bytes(10));
    // The reader must be a new one: its buffer is empty, so even one byte needs the token check.
    // Buffered bytes would be handed out despite the abort.
    buffered_stream_reader stopped(other, 4);
    EXPECT_THROW(stopped.read(out, 1, abort), tamberlyne_io::exception_aborted);
}

TEST(BufferedStreamWriter, GathersSmallWritesAndPassesLargeOnes) {
    recording_writer inner;
    buffered_stream_writer writer(inner, 8);
    counting_abort abort;
    const std::vector<uint8_t> bytes = counting_bytes(40);
    writer.write(bytes.data(), 3, abort);
    writer.write(bytes.data() + 3, 3, abort);
    EXPECT_TRUE(inner.writes.empty());
    writer.write(bytes.data() + 6, 5, abort); // tops up to 8 and keeps 3
    EXPECT_EQ(inner.writes, (std::vector<std::size_t>{8}));
    writer.write(bytes.data() + 11, 8, abort); // exactly the buffer: waiting bytes first, then straight through
    EXPECT_EQ(inner.writes, (std::vector<std::size_t>{8, 3, 8}));
    writer.write(bytes.data() + 19, 2, abort);
    writer.flush(abort);
    EXPECT_EQ(inner.writes, (std::vector<std::size_t>{8, 3, 8, 2}));
    EXPECT_EQ(inner.data, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 21));
    // Each of the five writes asks once; flush does not ask by itself, and the recording stream
    // ignores the token.
    EXPECT_EQ(abort.asked, 5);
}

TEST(BufferResizePrefer, TakesThePreferredSizeOrTheMinimum) {
    zcl::mem_block block;
    buffer_resize_prefer(block, 1024, 524288);
    EXPECT_EQ(block.size, 524288u);
    // With the minimum above the preferred size, the minimum wins, and the block shrinks from its
    // earlier size.
    buffer_resize_prefer(block, 2048, 1024);
    EXPECT_EQ(block.size, 2048u);
}

// Every channel of a frame holds the frame's index, so the first sample of a window tells where it
// was cut.
audio_chunk_impl ramp(std::size_t frames, uint32_t channels, uint32_t rate) {
    audio_chunk_impl chunk;
    chunk.set_sample_rate(rate);
    chunk.set_channels(channels, channels == 2 ? 3 : 4);
    chunk.set_data_size(frames * channels);
    chunk.set_sample_count(frames);
    for (std::size_t i = 0; i < frames * channels; ++i) chunk.get_data()[i] = static_cast<audio_sample>(i / channels);
    return chunk;
}

TEST(AudioChunkWindow, PowerOfTwoFramesAroundTheTime) {
    struct windowCase {
        std::size_t frames;
        double seconds;
        std::size_t length, first;
    } cases[] = {
        {1000, 0.5, 512, 244},  // centred on frame 500
        {1000, 0.99, 512, 488}, // moved back to end at frame 1000
        {1000, 0.0, 512, 0},
        {1024, 0.5, 1024, 0},
    };
    for (const windowCase& c : cases) {
        const audio_chunk_impl source = ramp(c.frames, 2, 1000);
        audio_chunk_impl window;
        audio_chunk_window(source, window, c.seconds);
        ASSERT_EQ(window.get_sample_count(), c.length) << c.frames << " " << c.seconds;
        EXPECT_EQ(window.get_channels(), 2u);
        EXPECT_EQ(window.get_channel_config(), 3u);
        EXPECT_EQ(window.get_sample_rate(), 1000u);
        EXPECT_EQ(window.get_data()[0], static_cast<audio_sample>(c.first)) << c.frames << " " << c.seconds;
        // This is the second channel of the last frame, which proves that whole interleaved frames
        // were copied.
        EXPECT_EQ(window.get_data()[2 * c.length - 1], static_cast<audio_sample>(c.first + c.length - 1));
    }
    const audio_chunk_impl one = ramp(1, 1, 44100);
    audio_chunk_impl window;
    audio_chunk_window(one, window, 0);
    ASSERT_EQ(window.get_sample_count(), 2u);
    EXPECT_EQ(window.get_data()[0], 0);
    EXPECT_EQ(window.get_data()[1], 0); // silence after the only frame
    // Three frames round down to a window of 2, so this takes the cutting path, not the padding
    // one.
    audio_chunk_impl three = ramp(3, 1, 44100);
    three.get_data()[1] = 7;
    audio_chunk_window(three, window, 0);
    ASSERT_EQ(window.get_sample_count(), 2u);
    EXPECT_EQ(window.get_data()[1], 7);
}

// EXPECT_DEATH runs the call in a child process and matches the text against its error output.
TEST(AudioChunkWindowDeathTest, ARateOfZeroIsAFatalCheck) {
    audio_chunk_impl source = ramp(4, 1, 0);
    audio_chunk_impl window;
    EXPECT_DEATH(audio_chunk_window(source, window, 0), "sample rate");
}

} // namespace
