/*
 * Tests the path from a file name to decoded samples, using a synthetic sine decoder in place of
 * real files. The fixture registers an entry, an input manager and a track database; opens go from
 * input_helper or the static functions through the manager to the entry, which creates decoders
 * that write to a shared log. Tests read that log to tell a reused decoder from a new one and a
 * buffered seek from a real one. Because the sine is a pure function of frame, channel and rate,
 * output can be compared exactly, also after seeking or a DSP.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/service/abort_callback.h"
#include "sdk/ui/album_art.h"
#include "sdk/playback/dsp_chain.h"
#include "sdk/service/exceptions.h"
#include "sdk/metadb/file_info_delta.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input_entry_open.h"
#include "sdk/input/input_helpers.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/testing/test_metadb_io.h"

namespace {

using tamberlyne_io::abort_callback_impl;

// ---- A tone decoder ----------------------------------------------------------

struct tone_settings {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    // With the defaults, 10 chunks of 441 frames make 4410 frames, which at 44100 Hz is the 0.1 s
    // in length. The two are independent: a test can let length claim more audio than run
    // delivers.
    std::size_t frames_per_chunk = 441;
    std::size_t chunks = 10;
    double length = 0.1; // what get_info reports
    // Chunk index from which the channel mask changes (none when SIZE_MAX).
    std::size_t mask_change_at = SIZE_MAX;
    // Makes run label its chunks with a rate of 999, which the decoded stream does not accept as a
    // valid format.
    bool only_invalid = false;
};

// Kept outside the decoders because a reopen replaces them; the counts therefore span all decoders
// and entries that share one log. The log must outlive them, as they hold a reference to it.
struct tone_log {
    int opens = 0;
    int initializes = 0;
    int runs = 0;
    int seeks = 0;
    std::vector<uint32_t> init_flags;
    std::vector<std::size_t> extended;
    service_ptr_t<event_logger> logger;
};

double tone_sample(std::size_t frame, uint32_t channel, uint32_t rate) {
    // Evaluated left to right in double, so the division by 2 loses nothing: channel 0 peaks at
    // 0.25 and channel 1 at 0.5. The unequal levels expose swapped channels.
    return 0.5 * std::sin(2 * M_PI * 440.0 * double(frame) / rate) * (channel + 1) / 2;
}

class tone_decoder : public input_decoder_v4 {
public:
    tone_decoder(const tone_settings& s, tone_log& log) : m_s(s), m_log(log) {}

    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, abort_callback&) override {
        info.set_duration(m_s.length);
        info.replace_info_field("codec", "Tone");
    }
    t_filestats get_file_stats(abort_callback&) override { return {123, 456}; }
    void initialize(uint32_t, uint32_t flags, abort_callback&) override {
        ++m_log.initializes;
        m_log.init_flags.push_back(flags);
        // Initializing rewinds to frame 0, so a kept decoder that is initialized again plays from
        // the start.
        m_next = 0;
    }
    bool run(audio_chunk& chunk, abort_callback& abort) override {
        // The abort check precedes the counter, so an aborted call is not logged, while the final
        // call that returns false is.
        tamberlyne_io::throw_exception_aborted(abort);
        ++m_log.runs;
        // The chunk index comes from the position, not from a call count, so it stays right after
        // a seek. Frame 500 with 441 frames per chunk is index 1, and the chunk then starts at
        // frame 500 itself.
        const std::size_t index = m_next / m_s.frames_per_chunk;
        if (index >= m_s.chunks) return false;
        std::vector<double> samples;
        for (std::size_t f = 0; f < m_s.frames_per_chunk; ++f)
            for (uint32_t c = 0; c < m_s.channels; ++c)
                samples.push_back(tone_sample(m_next + f, c, m_s.rate));
        // Rate and channel count stay the same when the mask switches from 3 to 0x33, so the
        // layout is the one thing that differs between chunks.
        const uint32_t mask = index >= m_s.mask_change_at ? 0x33 : 3;
        audio_chunk_set_data(chunk, samples.data(), m_s.frames_per_chunk,
                             {m_s.only_invalid ? 999 : m_s.rate, m_s.channels, mask});
        m_next += m_s.frames_per_chunk;
        return true;
    }
    void seek(double seconds, abort_callback&) override {
        ++m_log.seeks;
        // Rounding to the nearest frame absorbs the error of converting a frame number to seconds
        // and back; truncation could land one frame early.
        m_next = std::size_t(std::llround(seconds * m_s.rate));
    }
    bool can_seek() override { return true; }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info& info, double& offset) override {
        // The callback doubles as a one-shot switch: a test arms it with any non-empty function,
        // the next poll reports one track change, and clearing it below makes later polls return
        // false.
        if (!track_change) return false;
        track_change();
        info.replace_meta_field("title", "Live title");
        if (with_cover) info.replace_info_field("cover_url", "mem://cover");
        offset = 0.25;
        track_change = nullptr;
        return true;
    }
    void on_idle(abort_callback&) override {}
    bool run_raw(audio_chunk& chunk, tamberlyne_io::mem_block_container&, abort_callback& abort) override {
        return run(chunk, abort);
    }
    void set_logger(const service_ptr_t<event_logger>& logger) override { m_log.logger = logger; }
    void set_pause(bool) override {}
    bool flush_on_pause() override { return false; }
    std::size_t extended_param(const GUID& type, std::size_t arg1, void*, std::size_t) override {
        // Only the extended-value request is logged, but every call returns 7, so a caller can
        // tell an answer from the decoder from the 0 of a closed helper.
        if (type == input_helper::extended_value_request) m_log.extended.push_back(arg1);
        return 7;
    }

    std::function<void()> track_change;
    bool with_cover = false;

private:
    tone_settings m_s;
    tone_log& m_log;
    std::size_t m_next = 0;
};

// Claims "*.tone"; the failure, when set, is thrown by every open.
class tone_entry : public input_entry_v2 {
public:
    // The settings are copied, so later changes to the caller's struct do not reach this entry;
    // the log is shared by reference.
    tone_entry(tone_settings s, tone_log& log, const char* ext = "tone") : m_s(s), m_log(log), m_ext(ext) {}

    // Refusing every content type leaves the extension as the sole way to select this entry.
    bool is_our_content_type(const char*) override { return false; }
    bool is_our_path(const char*, const char* extension) override { return m_ext == extension; }
    void open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr, const char*,
                           abort_callback& abort) override {
        // Counted before the abort check and the planned failure, so opens is the number of
        // attempts, not of successes.
        ++m_log.opens;
        tamberlyne_io::throw_exception_aborted(abort);
        if (fail) fail();
        // Keeping the concrete type in last lets a test drive the decoder that the helper
        // currently holds. A reopen replaces it, so last has to be read again after each open.
        last = new service_impl_t<tone_decoder>(m_s, m_log);
        out = last;
    }
    void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr h, const char* p,
                            abort_callback& a) override {
        service_ptr_t<input_decoder> d;
        // Reading info creates a full decoder and counts as an open, which is how a needless
        // second open of the file would show up in the log.
        open_for_decoding(d, h, p, a);
        out = d;
    }
    void open_for_info_write(service_ptr_t<input_info_writer>&, file_ptr, const char*,
                             abort_callback&) override {
        // A planned failure takes precedence over the fixed denial. This path leaves opens alone,
        // so tests of it count attempts inside fail.
        if (fail) fail();
        throw tamberlyne_io::exception_io_denied();
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&,
                           abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return guid; }
    const char* get_name() override { return "Tone"; }
    GUID get_preferences_guid() override { return zcl::guid_null; }
    bool is_low_merit() override { return false; }

    // Empty means the open succeeds; otherwise it is expected to throw.
    std::function<void()> fail;
    service_ptr_t<tone_decoder> last;
    GUID guid = {0x70E00001, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};

private:
    tone_settings m_s;
    tone_log& m_log;
    std::string m_ext;
};

// Answers through the candidate search and the first-success open.
class test_input_manager : public input_manager_v2 {
public:
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                     GUID* guid) override {
        service_ptr out;
        // Both entry points share one implementation, so opens counts a request once whichever of
        // them was called.
        open_v2(out, cls, hint, path, false, nullptr, abort, guid);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool,
                 const service_ptr_t<event_logger>& logger, abort_callback& abort, GUID* guid) override {
        // Counted before the search, so requests for paths that nobody claims are included.
        ++opens;
        input_entry_list candidates;
        input_entry::g_find_inputs_by_path(candidates, path);
        // An empty candidate list is passed on as it is; the open function turns it into the
        // unsupported-format error.
        input_entry_open_first(out, candidates, cls, hint, path, logger, abort, guid);
    }
    int opens = 0;
};

// Discards what it is given; the test that uses it needs just a distinct object whose pointer can
// be compared.
class recording_logger : public event_logger {
public:
    void log_entry(const char*, unsigned) override {}
};

class InputOpen : public testing::Test {
protected:
    InputOpen() {
        // Runs after the member initializers, so settings and log are ready. The entry copies the
        // default settings here, which is why a test that needs others has to build a new entry.
        entry = new service_impl_t<tone_entry>(settings, log);
        manager = new service_impl_t<test_input_manager>();
        registry.add<input_entry>(entry);
        registry.add<input_manager>(manager);
        registry.add<metadb_io>(db_io);
    }

    tam_testing::scoped_test_core_api registry;
    service_ptr_t<tam_testing::test_metadb_io> db_io = new service_impl_t<tam_testing::test_metadb_io>();
    tone_settings settings;
    tone_log log;
    service_ptr_t<tone_entry> entry;
    service_ptr_t<test_input_manager> manager;
    abort_callback_impl abort;
};

// ---- Opening through candidates ----

template <typename E> std::function<void()> throws() {
    // The exception is built at each call, so one function can serve several opens.
    return [] { throw E(); };
}

// With a null fail the entry opens normally, so the same helper also supplies candidates that
// would succeed if they were reached.
service_ptr_t<tone_entry> failing_entry(tone_log& log, std::function<void()> fail) {
    service_ptr_t<tone_entry> e = new service_impl_t<tone_entry>(tone_settings{}, log);
    e->fail = std::move(fail);
    return e;
}

TEST_F(InputOpen, NoCandidateIsUnsupportedFormat) {
    service_ptr out;
    try {
        input_entry_open_first(out, {}, input_decoder::class_guid, nullptr, "x.tone", nullptr, abort);
        FAIL();
    } catch (const tamberlyne_io::exception_io_unsupported_format& e) {
        EXPECT_STREQ(e.what(), "Unsupported file format");
    }
}

TEST_F(InputOpen, DataErrorOfALaterCandidateWinsOverUnsupportedFormat) {
    tone_log l;
    // A data error says that a decoder recognised the file but found it broken, which is worth
    // more than a refusal. All four are tried, and the first data error survives both the second
    // one and the refusal that follows it.
    input_entry_list candidates{
        failing_entry(l, throws<tamberlyne_io::exception_io_unsupported_format>()),
        failing_entry(l, [] { throw tamberlyne_io::exception_io_data("Bad frame header"); }),
        failing_entry(l, [] { throw tamberlyne_io::exception_io_data("Second data error"); }),
        failing_entry(l, throws<tamberlyne_io::exception_io_no_handler_for_path>()),
    };
    service_ptr out;
    try {
        input_entry_open_first(out, candidates, input_decoder::class_guid, nullptr, "x.tone", nullptr, abort);
        FAIL();
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), "Bad frame header");
    }
    EXPECT_EQ(l.opens, 4);
}

TEST_F(InputOpen, FirstSuccessStopsAndReportsItsGuid) {
    tone_log l;
    service_ptr_t<tone_entry> good = new service_impl_t<tone_entry>(tone_settings{}, l);
    input_entry_list candidates{failing_entry(l, throws<tamberlyne_io::exception_io_no_handler_for_path>()),
                                good, failing_entry(l, throws<tamberlyne_io::exception_io_data>())};
    service_ptr out;
    GUID which = zcl::guid_null;
    input_entry_open_first(out, candidates, input_decoder::class_guid, nullptr, "x.tone", nullptr, abort,
                           &which);
    EXPECT_EQ(which, good->guid);
    // The refusal and the success make two opens; the third candidate, which would throw, is not
    // asked.
    EXPECT_EQ(l.opens, 2);
    service_ptr_t<input_decoder> decoder;
    EXPECT_TRUE(out->service_query_t(decoder));
}

TEST_F(InputOpen, AbortAndDenialAreNeverSwallowed) {
    tone_log l;
    abort_callback_impl aborted;
    aborted.abort();
    // Both candidates would open if there were no abort. The first one throws on the aborted
    // callback, and a count of 1 shows that the search ended there instead of going on.
    input_entry_list candidates{failing_entry(l, nullptr), failing_entry(l, nullptr)};
    service_ptr out;
    EXPECT_THROW(input_entry_open_first(out, candidates, input_decoder::class_guid, nullptr, "x.tone",
                                        nullptr, aborted),
                 tamberlyne_io::exception_aborted);
    EXPECT_EQ(l.opens, 1);

    input_entry_list denied{failing_entry(l, throws<tamberlyne_io::exception_io_denied>()),
                            failing_entry(l, nullptr)};
    EXPECT_THROW(
        input_entry_open_first(out, denied, input_decoder::class_guid, nullptr, "x.tone", nullptr, abort),
        tamberlyne_io::exception_io_denied);
    // The log is shared with the first half: one open from there plus the denied one. A count of 3
    // would mean that the denial was treated as a reason to try the next candidate.
    EXPECT_EQ(l.opens, 2);
}

TEST_F(InputOpen, SingleCandidatePassesItsErrorUnchanged) {
    tone_log l;
    service_ptr out;
    // With one candidate there are no errors to weigh against each other, so the original type
    // reaches the caller.
    EXPECT_THROW(input_entry_open_first(
                     out, {failing_entry(l, throws<tamberlyne_io::exception_io_no_handler_for_path>())},
                     input_decoder::class_guid, nullptr, "x.tone", nullptr, abort),
                 tamberlyne_io::exception_io_no_handler_for_path);
}

TEST_F(InputOpen, CompanionInterfacesNeedAVersionTwoEntryWithAMatchingService) {
    service_ptr out;
    // Two failures are kept apart: the fixture registers no album art service, so that known
    // interface ends as unsupported format, while an interface id that is not known at all ends as
    // not implemented.
    EXPECT_THROW(input_entry_open_interface(out, *entry, album_art_extractor_instance::class_guid, nullptr,
                                            "a.tone", nullptr, abort),
                 tamberlyne_io::exception_io_unsupported_format);
    EXPECT_THROW(
        input_entry_open_interface(out, *entry, GUID{1, 2, 3, {}}, nullptr, "a.tone", nullptr, abort),
        zcl::exception_not_implemented);
}

TEST_F(InputOpen, FindsEntriesByPathExtensionAndFilter) {
    registry.add<input_entry>(new service_impl_t<tone_entry>(settings, log, "wav"));
    input_entry_list found;
    EXPECT_TRUE(input_entry::g_find_inputs_by_path(found, "/music/a.tone"));
    // The wav entry is registered too, so a size of 1 shows that it was not picked for a tone
    // path.
    EXPECT_EQ(found.size(), 1u);
    // The filter can veto an entry that claims the path; with all of them vetoed the search
    // reports false.
    EXPECT_FALSE(
        input_entry::g_find_inputs_by_path(found, "/music/a.tone", [](input_entry*) { return false; }));
    EXPECT_TRUE(input_entry_any_claims_path("/music/b.wav"));
    EXPECT_FALSE(input_entry_any_claims_path("/music/b.mp3"));
    EXPECT_EQ(input_entry_get_input_guid(entry), entry->guid);
    EXPECT_EQ(input_entry_get_input_guid(nullptr), zcl::guid_null);
}

TEST_F(InputOpen, StaticOpensGoThroughTheInputManager) {
    service_ptr_t<input_decoder> decoder;
    input_entry::g_open_for_decoding(decoder, nullptr, "/a.tone", abort);
    EXPECT_TRUE(decoder.is_valid());
    EXPECT_THROW(input_entry::g_open_for_decoding(decoder, nullptr, "/a.mp3", abort),
                 tamberlyne_io::exception_io_unsupported_format);
    // The refused mp3 request is the second one, so failing opens go through the manager as well.
    EXPECT_EQ(manager->opens, 2);
}

TEST_F(InputOpen, InfoWriteRetryGivesUpAfterHalfASecondOfSharingViolations) {
    int attempts = 0;
    entry->fail = [&] {
        ++attempts;
        throw tamberlyne_io::exception_io_sharing_violation();
    };
    service_ptr_t<input_info_writer> writer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(input_entry_open_info_write_retry(writer, nullptr, "/a.tone", abort),
                 tamberlyne_io::exception_io_sharing_violation);
    // Both checks are lower bounds, so a slow machine cannot fail them. More than five attempts
    // also rules out one long wait followed by a single retry.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_GT(attempts, 5);

    // Other failures pass at once.
    attempts = 0;
    entry->fail = [&] {
        ++attempts;
        throw tamberlyne_io::exception_io_denied();
    };
    EXPECT_THROW(input_entry_open_info_write_retry(writer, nullptr, "/a.tone", abort),
                 tamberlyne_io::exception_io_denied);
    EXPECT_EQ(attempts, 1);
}

// ---- input_helper ----

TEST_F(InputOpen, ReopeningTheSamePathKeepsTheDecoderAndInitializesAgain) {
    input_helper helper;
    input_helper::decodeOpen_t params;
    // An empty callback replaces the track database step, so the counts below come from the helper
    // alone.
    params.onOpened = [](const service_ptr_t<input_decoder>&, const char*, abort_callback&) {};
    helper.open(playable_location("/a.tone", 0), abort, params);
    input_decoder* first = helper.decoder().get_ptr();
    params.logger = new service_impl_t<recording_logger>();
    // False means that the decoder was kept. It still receives the new logger, and it is not
    // initialized: the count of 2 further down comes from the two calls to open.
    EXPECT_FALSE(helper.open_path("/a.tone", abort, params));
    EXPECT_EQ(log.logger, params.logger);
    helper.open(playable_location("/a.tone", 0), abort, params);
    EXPECT_EQ(helper.decoder().get_ptr(), first);
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.initializes, 2);
    // Byte-for-byte comparison: another letter case is another path.
    EXPECT_TRUE(helper.open_path("/A.tone", abort, params));
    EXPECT_EQ(log.opens, 2);
}

TEST_F(InputOpen, DataErrorFromTheOpenNotificationCausesOneReopen) {
    input_helper helper;
    input_helper::decodeOpen_t params;
    int notified = 0;
    params.onOpened = [&](const service_ptr_t<input_decoder>&, const char*, abort_callback&) {
        // Throwing on every call would loop if the reopened decoder were announced again; notified
        // staying at 1 while opens reaches 2 shows that it is not.
        ++notified;
        throw tamberlyne_io::exception_io_data();
    };
    EXPECT_TRUE(helper.open_path("/a.tone", abort, params));
    EXPECT_TRUE(helper.is_open());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(log.opens, 2);

    params.onOpened = [](const service_ptr_t<input_decoder>&, const char*, abort_callback&) {
        throw tamberlyne_io::exception_io_denied();
    };
    // A different path forces a real open, so the callback runs. Errors other than data errors
    // reach the caller without a second attempt.
    EXPECT_THROW(helper.open_path("/b.tone", abort, params), tamberlyne_io::exception_io_denied);
}

TEST_F(InputOpen, WithoutOnOpenedTheTrackDatabaseTakesTheDecodersInfo) {
    input_helper helper;
    // Default parameters have no onOpened, which is what makes the helper hand its decoder to the
    // track database.
    helper.open(playable_location("/a.tone", 0), abort, input_helper::decodeOpen_t());
    const auto calls = db_io->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "/a.tone");
    // The very decoder that plays, not a second open of the file.
    EXPECT_EQ(calls[0].reader.get_ptr(), static_cast<input_info_reader*>(helper.decoder().get_ptr()));
    EXPECT_EQ(log.opens, 1);
}

TEST_F(InputOpen, DataErrorFromTheTrackDatabaseCausesOneReopenAndTheTrackStillDecodes) {
    db_io->on_hint = [](input_info_reader&, const char*) { throw tamberlyne_io::exception_io_data(); };
    input_helper helper;
    helper.open(playable_location("/a.tone", 0), abort, input_helper::decodeOpen_t());
    EXPECT_EQ(db_io->calls().size(), 1u);
    // The database is told once although the file is opened twice, so the replacement decoder is
    // used without offering it again.
    EXPECT_EQ(log.opens, 2);
    audio_chunk_impl chunk;
    // Running proves that the replacement was also initialized, not merely opened.
    EXPECT_TRUE(helper.run(chunk, abort));
    EXPECT_GT(chunk.get_sample_count(), 0u);

    db_io->on_hint = [](input_info_reader&, const char*) { throw tamberlyne_io::exception_io_denied(); };
    EXPECT_THROW(helper.open(playable_location("/b.tone", 0), abort, input_helper::decodeOpen_t()),
                 tamberlyne_io::exception_io_denied);
}

TEST_F(InputOpen, FileHooksStopAtTheFirstThatAnswers) {
    input_helper helper;
    input_helper::decodeOpen_t params;
    std::vector<int> called;
    // Returning true means that this hook supplied the file. The second hook would do so too, so
    // order decides, and the list of calls shows that it was not consulted.
    params.fileHooks.push_back([&](file_ptr& f, const char*, abort_callback&) {
        called.push_back(1);
        f = tamberlyne_io::reader_membuffer_copy("x", 1);
        return true;
    });
    params.fileHooks.push_back([&](file_ptr&, const char*, abort_callback&) {
        called.push_back(2);
        return true;
    });
    helper.open_path("/a.tone", abort, params);
    EXPECT_EQ(called, (std::vector<int>{1}));
}

TEST_F(InputOpen, ExtendedValueAndWrappingReachTheDecoder) {
    input_helper helper;
    input_helper::decodeOpen_t params;
    params.flags = 0x100;
    params.extendedValue = 42;
    // Returns the decoder it was given, so calls through the wrapper still end up in the same log.
    params.wrapDecoder = [](const service_ptr_t<input_decoder>& d, const char*, abort_callback&) {
        return d;
    };
    helper.open(playable_location("/a.tone", 0), abort, params);
    EXPECT_EQ(log.extended, (std::vector<std::size_t>{42}));
    EXPECT_EQ(log.init_flags, (std::vector<uint32_t>{0x100}));
    // Zero stands for no value: the log keeps its single 42 after the second open.
    params.extendedValue = 0;
    helper.open(playable_location("/a.tone", 0), abort, params);
    EXPECT_EQ(log.extended.size(), 1u);
    // 7 is the decoder's fixed answer; after close the helper has nothing to ask and returns 0.
    EXPECT_EQ(helper.extended_call(GUID{}, 0, nullptr, 0), 7u);
    helper.close();
    EXPECT_EQ(helper.extended_call(GUID{}, 0, nullptr, 0), 0u);
}

TEST_F(InputOpen, UnclaimedPathLeavesTheHelperClosed) {
    input_helper helper;
    EXPECT_THROW(helper.open(playable_location("/a.mp3", 0), abort, {}),
                 tamberlyne_io::exception_io_unsupported_format);
    EXPECT_FALSE(helper.is_open());
}

TEST_F(InputOpen, LiveInfoReportsTrackChangesAgainstTheInfoAtOpen) {
    input_helper helper;
    input_helper::decodeOpen_t params;
    params.flags = input_flag_playback;
    helper.open(playable_location("/a.tone", 0), abort, params);
    std::vector<input_live_info_t> got;
    auto receive = [&](const input_live_info_t& item) { got.push_back(item); };
    helper.collect_live_info(receive, abort);
    // Nothing is armed yet, so a poll must not report the info known at open as a change.
    EXPECT_TRUE(got.empty());

    // An empty lambda is enough to arm the decoder, since the check is for a callable and not for
    // what it does.
    entry->last->track_change = [] {};
    entry->last->with_cover = true;
    helper.collect_live_info(receive, abort);
    ASSERT_EQ(got.size(), 2u);
    service_ptr_t<album_art_extractor_instance> picture;
    EXPECT_TRUE(got[0].payload->service_query_t(picture)); // the picture comes first
    EXPECT_EQ(got[1].kind, input_live_info_t::kind_track);
    EXPECT_EQ(got[1].offset, 0.25);
    service_ptr_t<file_info_change> change;
    ASSERT_TRUE(got[1].payload->service_query_t(change));
    file_info_impl info;
    // The payload is a change to apply, not a finished info; applied to an empty one it must bring
    // the new title along.
    change->apply(info);
    EXPECT_STREQ(info.meta_value_by_name("title"), "Live title");

    // Without playback tracking nothing is collected.
    helper.close();
    // The open after close creates a new decoder, so the callback below is set through the
    // refreshed last. It stays unreported because the playback flag is absent.
    helper.open(playable_location("/a.tone", 0), abort, {});
    got.clear();
    entry->last->track_change = [] {};
    helper.collect_live_info(receive, abort);
    EXPECT_TRUE(got.empty());
}

// ---- Decoded-audio stream ----

class DecodedStream : public InputOpen {
protected:
    void use(const tone_settings& s) {
        settings = s;
        // The base fixture's entry already claims "tone" with default settings and remains
        // registered. A second extension makes sure that the new settings are the ones in use, so
        // tests call use before open.
        entry = new service_impl_t<tone_entry>(settings, log, "tone2");
        registry.add<input_entry>(entry);
    }
    decoded_stream_t open(uint32_t flags = 0) {
        input_helper::decodeOpen_t params;
        params.flags = flags;
        return decoded_stream_open(playable_location("/a.tone2", 0), params, abort);
    }
};

TEST_F(DecodedStream, BytesAreTheDecodersSamples) {
    use(tone_settings{});
    decoded_stream_t s = open();
    EXPECT_EQ(s.sample_rate, 44100u);
    EXPECT_EQ(s.channels, 2u);
    EXPECT_EQ(s.channel_config, 3u);
    // The caller passed no flags; the stream adds no-looping itself, since a looping decoder would
    // have no end and no fixed size.
    EXPECT_EQ(log.init_flags, (std::vector<uint32_t>{input_flag_no_looping}));
    // Ten values more than the audio holds, so the read has to stop short at 4410 frames * 2
    // channels * 8 bytes = 70560 bytes.
    std::vector<double> samples(4410 * 2 + 10);
    const std::size_t got = s.stream->read(samples.data(), samples.size() * 8, abort);
    EXPECT_EQ(got, 4410u * 2 * 8);
    for (std::size_t f = 0; f < 4410; ++f)
        ASSERT_EQ(samples[2 * f + 1], tone_sample(f, 1, 44100)) << f;
    EXPECT_EQ(s.stream->get_size(abort), 4410u * 16);
}

TEST_F(DecodedStream, NoValidChunkFailsTheOpen) {
    tone_settings s;
    s.only_invalid = true;
    use(s);
    // The stream takes its format from a valid chunk while opening, so with none to be had the
    // error belongs to the open and not to a later read.
    EXPECT_THROW(open(), std::runtime_error);
}

TEST_F(DecodedStream, ChannelLayoutChangeMidStreamThrows) {
    tone_settings s;
    s.mask_change_at = 1;
    use(s);
    decoded_stream_t d = open();
    // Room for two chunks of 441 frames at 16 bytes each. The first has the old mask, so the open
    // succeeds and the change is met inside this one read.
    std::vector<uint8_t> buffer(441 * 16 * 2);
    try {
        d.stream->read(buffer.data(), buffer.size(), abort);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Sample format change in mid stream");
    }
}

TEST_F(DecodedStream, SeekingToTheEndNeedsNoDecoderAndBeyondIsOutOfRange) {
    use(tone_settings{});
    decoded_stream_t d = open();
    const auto size = d.stream->get_size(abort);
    const int runs = log.runs;
    // The end is a valid position that yields 0 bytes. Unchanged run and seek counts show that it
    // is reached by bookkeeping alone.
    d.stream->seek(size, abort);
    EXPECT_EQ(log.runs, runs);
    EXPECT_EQ(log.seeks, 0);
    uint8_t byte;
    EXPECT_EQ(d.stream->read(&byte, 1, abort), 0u);
    EXPECT_THROW(d.stream->seek(size + 1, abort), tamberlyne_io::exception_io_seek_out_of_range);
    // Inside the current buffer: no decoder call either.
    d.stream->seek(0, abort);
    EXPECT_EQ(log.seeks, 1);
    // After the seek to 0 the buffer holds the first chunk, 441 * 16 = 7056 bytes, so offsets 3200
    // and 1608 both fall inside it and the decoder's seek count stays at 1.
    d.stream->seek(16 * 200, abort);
    // The extra 8 bytes step over channel 0 of frame 100, so the next value read belongs to
    // channel 1; a position need not start on a frame.
    d.stream->seek(16 * 100 + 8, abort);
    EXPECT_EQ(log.seeks, 1);
    double sample;
    d.stream->read(&sample, 8, abort);
    EXPECT_EQ(sample, tone_sample(100, 1, 44100));
}

TEST_F(DecodedStream, SeekPastTheDecodedAudioNamesTheTimes) {
    tone_settings s;
    s.rate = 1000;
    s.frames_per_chunk = 100;
    s.chunks = 10;   // one second of audio ...
    s.length = 70.0; // ... in a file that claims seventy
    use(s);
    decoded_stream_t d = open();
    try {
        // Byte 65500 * 16 is frame 65500, or 65.5 s at 1000 Hz, shown as 1:05.5. It lies within
        // the claimed 70 s, so the range check passes, but the decoder's index 655 is beyond its
        // 10 chunks and run returns false.
        d.stream->seek(65500 * 16, abort);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Premature EOF in referenced audio file at 1:05.500000 of 1:10.000000");
    }
}

TEST_F(DecodedStream, NotSeekableWhenTheCallerSaysSo) {
    use(tone_settings{});
    decoded_stream_t d = open(input_flag_no_seeking);
    // The decoder itself reports that it can seek, so the refusal comes from the flag. Even a seek
    // to the current position 0 is turned down.
    EXPECT_FALSE(d.stream->can_seek());
    EXPECT_THROW(d.stream->seek(0, abort), tamberlyne_io::exception_io_object_not_seekable);
    // The caller's flag is kept and combined with the one that the stream adds.
    EXPECT_EQ(log.init_flags, (std::vector<uint32_t>{input_flag_no_seeking | input_flag_no_looping}));
}

// ---- End to end: decoder, DSP, chunk list ----

const GUID gain_owner = {0x6A1E00AA, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};

class half_gain : public dsp {
public:
    void run(dsp_chunk_list* list, const metadb_handle_ptr&, uint32_t) override {
        for (std::size_t i = 0; i < list->get_count(); ++i) {
            audio_chunk* c = list->get_item(i);
            // Samples are interleaved, so the number of values is frames times channels. The
            // change is made in place and nothing is held back between calls, which fits the empty
            // flush and the zero latency.
            for (std::size_t s = 0; s < c->get_sample_count() * c->get_channels(); ++s)
                c->get_data()[s] *= 0.5;
        }
    }
    void flush() override {}
    double get_latency() override { return 0; }
    bool need_track_change_mark() override { return false; }
};

class half_gain_entry : public dsp_entry {
public:
    void get_name(zcl::string_base& out) override { out.set_bounded("Half"); }
    bool get_default_preset(dsp_preset&) override { return false; }
    bool instantiate(service_ptr_t<dsp>& out, const dsp_preset&) override {
        out = new service_impl_t<half_gain>();
        return true;
    }
    // Has to equal the owner in the preset that the chain holds, as that is what ties a preset to
    // this entry.
    GUID get_guid() override { return gain_owner; }
    bool have_config_popup() override { return false; }
    bool show_config_popup(dsp_preset&, const core_window_handle&) override { return false; }
};

TEST_F(InputOpen, ToneThroughGainGivesBitExactSamples) {
    registry.add<dsp_entry>(new service_impl_t<half_gain_entry>());
    input_helper helper;
    input_helper::decodeOpen_t params;
    params.flags = input_flag_simpledecode;
    helper.open(playable_location("/a.tone", 0), abort, params);
    dsp_manager manager;
    dsp_chain_config_impl config;
    // The preset carries no data; instantiate ignores its content and needs nothing more than the
    // owner to be matched.
    config.add_item(dsp_preset(gain_owner, nullptr, 0));
    manager.set_config(config);

    std::vector<double> out;
    audio_chunk_impl chunk;
    dsp_chunk_list_impl list;
    while (helper.run(chunk, abort)) {
        list.add_chunk(chunk);
        manager.run(&list, nullptr, 0, abort);
        for (std::size_t i = 0; i < list.get_count(); ++i) {
            const audio_chunk* c = list.get_item(i);
            out.insert(out.end(), c->get_data(), c->get_data() + c->get_sample_count() * c->get_channels());
        }
        // Without emptying the list, earlier chunks would be halved again with the next one and
        // appended to out twice.
        list.remove_all();
    }
    ASSERT_EQ(out.size(), 4410u * 2);
    for (std::size_t f = 0; f < 4410; ++f)
        for (uint32_t c = 0; c < 2; ++c)
            ASSERT_EQ(out[2 * f + c], tone_sample(f, c, 44100) * 0.5) << f;
}

} // namespace
