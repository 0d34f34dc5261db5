// The stored audio-stream choice: its setting name against python3's MD5,
// what reads back, what a decoder ends up opening, when the command shows,
// and the re-read of the file's info after a choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "player/playback/tests/support/input_manager_fixture.h"
#include "player/playback/tests/support/recording_hints.h"
#include "player/playback/input/stream_choice.h"
#include "sdk/config/cfg_var.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/md5_oracle.h"
#include "sdk/testing/test_metadb_io.h"
#include "sdk/testing/thread_per_run_pool.h"
#include "sdk/tests/support/loader_test_services.h"

using namespace playback_test;
using tlyn_playback::stream_choice_command;
using tlyn_playback::stream_choice_store_impl;

namespace {

// Its text form, 2A511979-2E57-438A-9A6E-373C2502D763, is spelled out by hand in the setting-name
// test, so the two must change together.
constexpr GUID store_class = {0x2A511979, 0x2E57, 0x438A, {0x9A, 0x6E, 0x37, 0x3C, 0x25, 0x02, 0xD7, 0x63}};

// "streamChoice." and the number python3's hashlib gives for the text.
std::string python_setting_name(const std::string& text) {
    return "streamChoice." + tam_testing::python_md5_halves_xor(text, "x");
}

// Marks the decoder with the given GUID as one that offers a choice of streams. Only get_guid
// matters to these tests, so open just refuses.
class selector : public input_stream_selector {
public:
    explicit selector(GUID guid) : m_guid(guid) {}
    GUID get_guid() override { return m_guid; }
    service_ptr_t<input_stream_info_reader> open(tamberlyne_io::file_ptr, const char*,
                                                 tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_unsupported_format();
    }

private:
    GUID m_guid;
};

// Repeated paths give repeated entries, which the tests of the track limit rely on.
metadb_handle_list_t tracks_of(std::vector<std::string> paths) {
    metadb_handle_list_t out;
    for (const auto& p : paths)
        out.add_item(sdk_test::make_handle(p.c_str(), 0));
    return out;
}

class StreamChoice : public InputManagerFixture {
protected:
    // Members are initialised before the constructor body runs, so the pool, queue, io and record
    // declared below already exist when they are registered here.
    StreamChoice() {
        // Registered as a plain pointer to the static object, whose release() does not destroy it.
        core().add<stream_choice_store>(&stream_choice_store_impl::program());
        core().add<tlyn::cpuThreadPool>(pool);
        core().add<main_thread_queue>(queue);
        core().add<metadb_io>(io);
        // Carries the same GUID as the mkv input, and that match makes mkv files eligible for the
        // command. The flac input has no selector with its GUID.
        core().add<input_stream_selector>(new service_impl_t<selector>(multi_guid));
        add(input_spec::of(multi_guid, "multi").ext("mkv"), opens);
        add(input_spec::of(make_guid(2), "plain").ext("flac"));
    }

    static constexpr GUID multi_guid = {0x242A0F77, 0x1B07, 0x495F, {0xAE, 0x21, 0x5B, 0x89, 0x19, 0x66, 0x9D, 0xD2}};
    // Counts how often the mkv input is opened, which shows whether a re-read took place.
    std::shared_ptr<input_record> opens = std::make_shared<input_record>();
    service_ptr_t<tam_testing::thread_per_run_pool> pool = new service_impl_t<tam_testing::thread_per_run_pool>();
    // Holds posted callbacks until run_all, so a test can look at the state between the read and
    // the commit.
    service_ptr_t<tam_testing::held_queue> queue = new service_impl_t<tam_testing::held_queue>();
    service_ptr_t<hint_metadb_io> io = new service_impl_t<hint_metadb_io>();
};

TEST_F(StreamChoice, TheSettingNameMatchesPythonsMd5) {
    const char* path = "file:///m/a.mkv";
    // The hashed text is the GUID in upper-case hex without braces, a colon, and then the path.
    const std::string expected = python_setting_name("2A511979-2E57-438A-9A6E-373C2502D763:file:///m/a.mkv");
    // An empty answer from the python helper would leave the bare prefix; the test stops here
    // instead of comparing with it.
    ASSERT_NE(expected, "streamChoice.");
    EXPECT_EQ(stream_choice_setting_name(store_class, path), expected);
    // Another path, with bytes above ASCII, gives its own name.
    EXPECT_EQ(stream_choice_setting_name(multi_guid, "file:///m/\xC3\xA9t\xC3\xA9.mkv"),
              python_setting_name("242A0F77-1B07-495F-AE21-5B8919669DD2:file:///m/\xC3\xA9t\xC3\xA9.mkv"));
}

TEST_F(StreamChoice, StoredValuesReadBackAndDecodersFallBackToTheirDefault) {
    const char* path = "file:///m/a.mkv";
    const std::string name = stream_choice_setting_name(multi_guid, path);
    auto& store = stream_choice_store_impl::program();
    EXPECT_EQ(store.get_choice(multi_guid, path), -1);
    // The last two arguments are the number of streams and the decoder's default, so with nothing
    // stored the pick is 1.
    EXPECT_EQ(stream_choice_pick(multi_guid, path, 2, 1), 1u);

    // Written straight to the configuration, since set_choice would also start a re-read of the
    // file.
    env.store->setConfigInt(name.c_str(), -5);
    EXPECT_EQ(store.get_choice(multi_guid, path), -1);
    EXPECT_EQ(stream_choice_pick(multi_guid, path, 2, 1), 1u);

    env.store->setConfigInt(name.c_str(), 3);
    // The store knows nothing of stream counts and returns 3 as it is. The range check belongs to
    // stream_choice_pick, which falls back to 1 for two streams and accepts 3 for four.
    EXPECT_EQ(store.get_choice(multi_guid, path), 3);
    EXPECT_EQ(stream_choice_pick(multi_guid, path, 2, 1), 1u); // out of range for two streams
    EXPECT_EQ(stream_choice_pick(multi_guid, path, 4, 1), 3u);

    env.store->setConfigInt(name.c_str(), 0);
    // Zero is a real choice, the first stream, and must not be taken for "nothing stored", which
    // would give the default 1.
    EXPECT_EQ(stream_choice_pick(multi_guid, path, 2, 1), 0u);
    // Other decoders and paths have their own choice.
    EXPECT_EQ(store.get_choice(make_guid(2), path), -1);
    EXPECT_EQ(store.get_choice(multi_guid, "file:///m/b.mkv"), -1);

    // The older class reaches the same object.
    service_ptr legacy;
    EXPECT_TRUE(store.service_query(legacy, stream_choice_store::legacy_class_guid));
    EXPECT_EQ(legacy.get_ptr(), static_cast<service_base*>(&store));
}

TEST_F(StreamChoice, TheCommandShowsForOnePathOfAMultiStreamDecoder) {
    // 100 and 101 entries sit on either side of the track limit; the path is the same in both, so
    // only the count differs.
    std::vector<std::string> hundred(100, "file:///m/a.mkv");
    std::vector<std::string> over(101, "file:///m/a.mkv");
    const struct {
        const char* what;
        std::vector<std::string> paths;
        bool shown;
    } cases[] = {
        {"one track", {"file:///m/a.mkv"}, true},
        {"same path twice", {"file:///m/a.mkv", "file:///m/a.mkv"}, true},
        {"100 tracks of one path", hundred, true},
        {"101 tracks", over, false},
        {"none", {}, false},
        {"differing paths", {"file:///m/a.mkv", "file:///m/b.mkv"}, false},
        {"a path no selector's decoder claims", {"file:///m/a.flac"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stream_choice_command::applies_to(tracks_of(c.paths)), c.shown) << c.what;
}

TEST_F(StreamChoice, AChoiceHasTheFileReadAgainOnceAndCommittedOnTheMainThread) {
    const char* path = "file:///m/a.mkv";
    // Stores the value and also starts the re-read; the next line finds the choice without waiting
    // for the pool.
    stream_choice_store_impl::program().set_choice(multi_guid, path, 1);
    EXPECT_EQ(stream_choice_store_impl::program().get_choice(multi_guid, path), 1);
    // The read runs on other threads, so they must have ended before the counters and hint calls
    // are looked at.
    pool->join_all();
    EXPECT_EQ(opens->opens, 1);
    // Read on the pool, committed only when the main thread runs its queue.
    EXPECT_EQ(io->hints->calls, (std::vector<std::string>{"reader file:///m/a.mkv"}));
    // The single waiting callback is the commit; "done" appears only once run_all has executed it.
    ASSERT_EQ(queue->size(), 1u);
    queue->run_all();
    EXPECT_EQ(io->hints->calls, (std::vector<std::string>{"reader file:///m/a.mkv", "done"}));
}

TEST_F(StreamChoice, AFailedReReadKeepsTheChoiceAndCommitsNothingRead) {
    const char* path = "file:///m/gone.ogg"; // no decoder claims it
    stream_choice_store_impl::program().set_choice(multi_guid, path, 2);
    pool->join_all();
    queue->run_all();
    EXPECT_EQ(stream_choice_store_impl::program().get_choice(multi_guid, path), 2);
    // There is no "reader" entry because nothing was read, yet the main-thread step still runs and
    // records its "done".
    EXPECT_EQ(io->hints->calls, (std::vector<std::string>{"done"}));
}

TEST_F(StreamChoice, OldChoicesAreImportedAsSettings) {
    // Writes the lowest byte first, so le(2, 4) gives 02 00 00 00. Each record below is 8 bytes of
    // key, 4 of choice and 4 of zero, 16 in all; the 15 trailing bytes are one short of another.
    const auto le = [](uint64_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<char>(value >> (8 * i)));
        return out;
    };
    // Two records and 15 bytes that make no third one.
    const std::string data = le(0x1122334455667788ull, 8) + le(2, 4) + le(0, 4) + le(42, 8) + le(0xFFFFFFFF, 4) +
                             le(0, 4) + std::string(15, '\x7F');
    const GUID variable = {0x7A2D6969, 0x01BF, 0x4494, {0xA5, 0x19, 0x6E, 0xED, 0x2A, 0x3D, 0x3F, 0x12}};
    std::string stream(reinterpret_cast<const char*>(&variable), sizeof variable);
    // The variable's GUID comes first, then the data size as four bytes, here 2 * 16 + 15 = 47,
    // then the data.
    stream += le(data.size(), 4) + data;
    tamberlyne_io::memory_stream_reader reader(stream);
    cfg_var_import_legacy(&reader, tamberlyne_io::g_abort_dummy);
    // The key becomes the decimal number in the setting name: 0x1122334455667788 is
    // 1234605616436508552. The fallback -9 appears in neither record, so a setting that was not
    // imported would show.
    EXPECT_EQ(env.store->getConfigInt("streamChoice.1234605616436508552", -9), 2);
    // 0xFFFFFFFF is read as a signed 32-bit value, -1, and is stored as such; a skipped record
    // would give -9.
    EXPECT_EQ(env.store->getConfigInt("streamChoice.42", -9), -1);
}

} // namespace
