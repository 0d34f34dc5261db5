/*
 * Exercises the deridod_sdk helpers through their public calls, with in-memory streams and a
 * temporary core in place of real files and a running player. Track info is written to a
 * MemoryStream, compared byte for byte after the numeric header, then read back into another
 * object. The remaining tests cover how sleeps react to an abort, how a help address is built from
 * the core's version service, and how a redirect exception looks to a handler of its base class.
 */
#include <gtest/gtest.h>

#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/abort_callback.h"

using namespace video_test;

TEST(TrackInfoStream, RoundTripKeepsOrderAndDropsEmptyParts) {
    file_info_impl info;
    // This and the replaygain values are exact binary fractions, so they can be compared with
    // EXPECT_EQ after the round trip.
    info.set_duration(123.5);
    replaygain_record rg;
    rg.track_gain = -6.5f;
    rg.album_gain = -7.25f;
    rg.track_peak = 0.75f;
    rg.album_peak = 0.875f;
    info.store_replaygain(rg);
    info.append_meta_field("title", "T");
    const std::size_t artist = info.append_meta_field("artist", "A1");
    info.append_meta_value(artist, "A2");
    info.append_meta_field("album", "B");
    info.append_info_field("codec", "AAC");
    info.append_info_field("bitrate", "128");

    MemoryStream s;
    deridod_sdk::track_info_stream_write(info, s, tamberlyne_io::g_abort_dummy);
    // length, four floats, "title\0T\0\0artist\0A1\0A2\0\0album\0B\0\0", "\0",
    // "codec\0AAC\0bitrate\0128\0", "\0".
    const std::string tail = s.bytes().substr(8 + 16);
    // The literal is split before 128 because an octal escape takes up to three digits: "\0128"
    // would be the byte 012 followed by '8'. The sizeof less one drops only the compiler's own
    // terminator and keeps the embedded zeros.
    static const char expected[] = "title\0T\0\0artist\0A1\0A2\0\0album\0B\0\0\0codec\0AAC\0bitrate\0" "128\0\0";
    EXPECT_EQ(tail, std::string(expected, sizeof(expected) - 1));

    file_info_impl back;
    // The stale fields must vanish: the counts of 3 and 2 below hold only if reading replaces what
    // the object had.
    back.append_meta_field("stale", "x");
    back.append_info_field("stale", "y");
    MemoryStream in(s.bytes());
    deridod_sdk::track_info_stream_read(back, in, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(back.get_duration(), 123.5);
    const replaygain_record got = back.load_replaygain();
    EXPECT_EQ(got.track_gain, -6.5f);
    EXPECT_EQ(got.album_gain, -7.25f);
    EXPECT_EQ(got.track_peak, 0.75f);
    EXPECT_EQ(got.album_peak, 0.875f);
    ASSERT_EQ(back.count_meta_fields(), 3u);
    EXPECT_STREQ(back.meta_field_name_at(1), "artist");
    ASSERT_EQ(back.count_meta_values(1), 2u);
    EXPECT_STREQ(back.meta_value_at(1, 1), "A2");
    ASSERT_EQ(back.count_info_fields(), 2u);
    EXPECT_STREQ(back.info_field_name_at(0), "codec");
    EXPECT_STREQ(back.info_value_at(1), "128");
}

TEST(TrackInfoStream, ACutStreamIsTruncation) {
    file_info_impl info;
    info.append_meta_field("title", "T");
    MemoryStream s;
    deridod_sdk::track_info_stream_write(info, s, tamberlyne_io::g_abort_dummy);
    // The stream ends in three zero bytes, closing the title's values, the meta list and the info
    // list. Without them it stops after "T\0", where the reader still expects another value or an
    // end mark.
    MemoryStream cut(s.bytes().substr(0, s.bytes().size() - 3));
    file_info_impl back;
    EXPECT_THROW(deridod_sdk::track_info_stream_read(back, cut, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_data_truncation);
}

TEST(AbortSleep, ShortAndTimed) {
    tamberlyne_io::abort_callback_impl abort;
    EXPECT_TRUE(deridod_sdk::abort_sleep_ex(abort, 0.01));
    deridod_sdk::abort_sleep_short(abort);
    abort.abort();
    // The abort is already set, so the long wait is cut short and reported by the return value,
    // while the short form throws.
    EXPECT_FALSE(deridod_sdk::abort_sleep_ex(abort, 10));
    EXPECT_THROW(deridod_sdk::abort_sleep_short(abort), tamberlyne_io::exception_aborted);
}

TEST(HelpUrl, HttpsCoreVersionAndPage) {
    struct version_info : program_version_info {
        const char* get_full_version() override { return "tamberlyne 2.1"; }
        const char* get_program_name() override { return "tamberlyne"; }
        const char* get_version_text() override { return "2.1"; }
    };
    static service_impl_single_t<version_info> info;
    tam_testing::test_core_api api;
    api.add<program_version_info>(service_ptr_t<program_version_info>(&info));
    // The global must be put back before api, a local, goes out of scope, or later tests would use
    // a dangling pointer.
    core_api_interface* saved = g_core_api;
    g_core_api = &api;
    const std::string url = deridod_sdk::preferences_page_help_url(
        GUID{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}}, "Video");
    g_core_api = saved;
    EXPECT_EQ(url.rfind("https://", 0), 0u);
    // The last eight GUID bytes print as two, a dash, then six. If the version is absent, find
    // gives npos and substr throws, which also fails the test.
    EXPECT_EQ(url.substr(url.find("/2.1/")), "/2.1/preferences/12345678-9ABC-DEF0-0102-030405060708/Video");
}

TEST(ExceptionFeedRedirect, IsADataErrorWithTheAddress) {
    try {
        throw deridod_sdk::ExceptionFeedRedirect("https://feeds.test/new");
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), "Unsupported format or corrupted file");
        EXPECT_EQ(dynamic_cast<const deridod_sdk::ExceptionFeedRedirect&>(e).address(), "https://feeds.test/new");
    }
}
