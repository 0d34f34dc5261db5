/*
 * Checks how the input manager picks a decoder for a path and which error it reports when none
 * succeeds. Candidates come from the file's content type and from the path's extension, and the
 * stored order, the disabled list and the open flags decide which are tried and when. The second
 * fixture covers the fallback that looks at the first bytes of the file after the extension's
 * decoder has reported a data error. Input records count opens, so tests can tell which decoders
 * were really asked.
 */
#include <gtest/gtest.h>

#include "foundation/zcl/exceptions.h"
#include "sdk/filesystem/filesystem.h"
#include "player/playback/tests/support/input_manager_fixture.h"

using namespace playback_test;

namespace {

const GUID A = make_guid(1), B = make_guid(2), C = make_guid(3);

class InputManagerOpen : public InputManagerFixture {};

TEST_F(InputManagerOpen, UnknownPurposeFailsWithoutTouchingTheFile) {
    add(input_spec::of(A, "a").ext("mp3"));
    int calls = 0;
    // The counter stays at zero only if the purpose is refused before the file is asked for
    // anything, its content type included.
    auto file = make_typed_file("data", "audio/mpeg", &calls);
    const GUID unknown = make_guid(77);
    EXPECT_THROW(open(unknown, "file:///x.mp3", file), zcl::exception_not_implemented);
    EXPECT_EQ(calls, 0);
}

TEST_F(InputManagerOpen, AllClaimantsDisabledReportsTheUserChoiceOverAPendingError) {
    // The content-type claimant fails first, leaving an error pending.
    add(input_spec::of(A, "typed").type("audio/x-test").fails(open_result::unsupported));
    add(input_spec::of(B, "by extension").ext("tst"));
    // The one input that claims the extension is switched off, so after the typed one has failed
    // there is nothing left to try.
    disabled.set({B});
    auto file = make_typed_file("data", "audio/x-test");
    try {
        open(input_decoder::class_guid, env.write_file("x.tst", "data"), file);
        FAIL() << "opened";
    } catch (const tamberlyne_io::exception_io_unsupported_format& e) {
        // The pending error from the typed input has the same exception type, so only the text
        // tells the two apart.
        EXPECT_STREQ(e.what(), "unsupported file format; decoder disabled by user");
    }
}

TEST_F(InputManagerOpen, FirstDataErrorBeatsUnsupportedAmongSeveralCandidates) {
    // Fails first, with the less telling error; the open must go on to the second input and report
    // its "damaged" instead.
    add(input_spec::of(A, "a").ext("tst").fails(open_result::unsupported));
    add(input_spec::of(B, "b").ext("tst").fails(open_result::data_error));
    const std::string path = env.write_file("x.tst", "no known content");
    try {
        open(input_decoder::class_guid, path);
        FAIL() << "opened";
    } catch (const tamberlyne_io::exception_io_unsupported_format&) {
        FAIL() << "unsupported format reported over a data error";
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), "damaged");
    }
}

TEST_F(InputManagerOpen, ExtensionMatchWinsAfterContentTypeCandidatesFail) {
    // Keeps a count of the opens, to show that the failing candidate was really tried and not
    // skipped.
    auto typed = std::make_shared<input_record>();
    add(input_spec::of(A, "typed").type("audio/x-test").fails(open_result::unsupported), typed);
    add(input_spec::of(B, "by extension").ext("tst"));
    GUID winner = zcl::guid_null;
    // Nothing exists at this path: the caller's file object supplies the content, and the path
    // serves only for its extension.
    auto result = open(input_decoder::class_guid, "file:///nowhere/x.tst",
                       make_typed_file("", "audio/x-test"), &winner);
    EXPECT_EQ(typed->opens, 1) << "the content-type match is tried first";
    EXPECT_EQ(winner, B);
    EXPECT_EQ(title_of(result), "by extension");
}

TEST_F(InputManagerOpen, PriorityOrderDecidesWhichClaimantOpens) {
    add(input_spec::of(A, "a").ext("tst"));
    add(input_spec::of(B, "b").ext("tst"));
    // Puts both new inputs into the stored order, which the first open then follows.
    priority.sync();
    const std::string path = env.write_file("x.tst", "data");
    // New inputs found in one pass keep registration order.
    EXPECT_EQ(title_of(open(input_decoder::class_guid, path)), "a");
    // Reversing the order changes the next open without another sync.
    order.set({B, A});
    EXPECT_EQ(title_of(open(input_decoder::class_guid, path)), "b");
}

TEST_F(InputManagerOpen, NoClaimantIsAPlainUnsupportedFormat) {
    add(input_spec::of(A, "a").ext("mp3"));
    try {
        open(input_decoder::class_guid, env.write_file("x.zzz", "data"));
        FAIL() << "opened";
    } catch (const tamberlyne_io::exception_io_unsupported_format& e) {
        // The text for a format nobody claims, as opposed to the one that says a decoder was
        // disabled by the user.
        EXPECT_STREQ(e.what(), "Unsupported file format");
    }
}

TEST_F(InputManagerOpen, SkipRedirectsLeavesRedirectingInputsOut) {
    add(input_spec::of(A, "redirect").ext("tst").with_flags(input_entry_flags::redirect));
    add(input_spec::of(B, "plain").ext("tst"));
    // The redirecting input goes first, so it wins whenever it is allowed; the second open reaches
    // the plain one only because of the flag.
    order.set({A, B});
    const std::string path = env.write_file("x.tst", "data");
    EXPECT_EQ(title_of(open(input_decoder::class_guid, path)), "redirect");
    EXPECT_EQ(title_of(open(input_decoder::class_guid, path, nullptr, nullptr, nullptr,
                            input_open_flags::skip_redirects)),
              "plain");
}

TEST_F(InputManagerOpen, MatchPathReportsOnlyTheMaskBitsOfClaimants) {
    add(input_spec::of(A, "a").ext("tst").with_flags(input_entry_flags::flag2));
    add(input_spec::of(B, "b").ext("zzz").with_flags(input_entry_flags::redirect));
    // Mask 3 asks for both bits. The tst input carries flag2 and yields 2, the zzz input carries
    // redirect and yields 1, and a mask of 0 yields 0 although the path is claimed.
    EXPECT_EQ(manager.match_path("file:///x.tst", 3), 2u);
    EXPECT_EQ(manager.match_path("file:///x.zzz", 3), 1u);
    EXPECT_EQ(manager.match_path("file:///x.tst", 0), 0u);
    // Only b.tst belongs to an input with flag2, yet the answer is 2, so the result is not the
    // number of matching paths. With no such path it is 0.
    EXPECT_EQ(manager.tracks_claimed_by_flag2({"file:///a.zzz", "file:///b.tst"}), 2u);
    EXPECT_EQ(manager.tracks_claimed_by_flag2({"file:///a.zzz"}), 0u);
}

// Wrong-extension recovery over a real WAV file made by sox and named .mp3.
class WrongExtension : public InputManagerFixture {
protected:
    void SetUp() override {
        wav = env.folder + "/x.mp3";
        // 2 s of stereo 16-bit noise: well over the 64 KiB that are sniffed.
        ASSERT_EQ(run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", wav, "synth",
                               "2", "whitenoise"}),
                  0);
        // Claims the name and reports damaged data, the failure that starts the recovery.
        add(input_spec::of(A, "mp3 decoder").ext("mp3").fails(open_result::data_error));
        // Does not claim mp3, so it can be reached only by recognising the "RIFF" a WAV file
        // starts with.
        add(input_spec::of(B, "WAV decoder").ext("wav").sniffs("RIFF"), wav_record);
        logger = new service_impl_t<test_logger>();
    }

    std::string wav;
    std::shared_ptr<input_record> wav_record = std::make_shared<input_record>();
    service_ptr_t<test_logger> logger;
};

TEST_F(WrongExtension, OpensThroughContentSniffingAndLogsTheCorrectHandler) {
    GUID winner = zcl::guid_null;
    auto result = open(input_decoder::class_guid, wav, nullptr, &winner, logger);
    EXPECT_EQ(title_of(result), "WAV decoder");
    EXPECT_EQ(winner, B);
    // Two seconds at 44100 frames of 4 bytes are 352,800 bytes of samples, so the head handed over
    // is cut at 64 KiB.
    EXPECT_EQ(wav_record->last_head_size, 65536u);
    ASSERT_EQ(logger->lines.size(), 2u);
    EXPECT_EQ(logger->lines[0], "Wrong file extension: " + wav);
    EXPECT_EQ(logger->lines[1], "Correct handler for this content: WAV decoder");
    EXPECT_EQ(logger->severities, (std::vector<unsigned>{1, 1}));
}

TEST_F(WrongExtension, SwitchedOffGivesThePlainError) {
    env.store->setConfigBool("decoding.open.recover", false);
    EXPECT_THROW(open(input_decoder::class_guid, wav, nullptr, nullptr, logger),
                 tamberlyne_io::exception_io_data);
    // The WAV input was not even tried; the caller gets the mp3 decoder's own error.
    EXPECT_EQ(wav_record->opens, 0);
    EXPECT_TRUE(logger->lines.empty());
}

TEST_F(WrongExtension, NeverForWriters) {
    // The setting is left alone here, so it is the writer purpose that rules the recovery out.
    EXPECT_THROW(open(input_info_writer::class_guid, wav, nullptr, nullptr, logger),
                 tamberlyne_io::exception_io_data);
    EXPECT_EQ(wav_record->opens, 0);
}

TEST_F(WrongExtension, AskingWithAFileRewindsIt) {
    auto file = tamberlyne_io::filesystem::g_open_read(wav.c_str(), abort);
    char skip[100];
    // Moves the position to byte 100. Sniffing from there would miss the "RIFF" at the start and
    // find no handler.
    file->read(skip, sizeof(skip), abort);
    auto result = open(input_decoder::class_guid, wav, file);
    EXPECT_EQ(title_of(result), "WAV decoder");
}

TEST_F(WrongExtension, SmallFileIsSniffedWhole) {
    // 4 + 96 = 100 bytes, far below the 64 KiB limit, so the head is the whole file.
    const std::string small = env.write_file("small.mp3", std::string("RIFF") + std::string(96, '\0'));
    open(input_decoder::class_guid, small);
    EXPECT_EQ(wav_record->last_head_size, 100u);
}

} // namespace
