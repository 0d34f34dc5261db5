/*
 * Checks the stored messages down to their bytes: protobuf encoding, configuration variables,
 * panel blobs, URL parameters, task files, DASH manifests, album data and list states. Most tests
 * build a message, write it in one of its storage forms, compare the hexadecimal text and read it
 * back. The helpers also run protoc, ffmpeg and a python reader through the shell, so those
 * programs must be installed for the tests that use them. The configuration variables are globals
 * shared by the whole test program; a test that changes one has to reset it, since others expect
 * the defaults.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include "plugins/video/feeds/messages/album_results.h"
#include "plugins/video/feeds/messages/auto_feed.pb.h"
#include "plugins/video/feeds/messages/cui_base.pb.h"
#include "plugins/video/feeds/messages/dash_manifest.h"
#include "plugins/video/feeds/messages/dui_base.pb.h"
#include "plugins/video/feeds/messages/history_logic.pb.h"
#include "plugins/video/feeds/messages/list_state.h"
#include "plugins/video/feeds/messages/media_set.pb.h"
#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/feeds/messages/stored_message.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/feeds/messages/task_store.h"
#include "plugins/video/feeds/messages/uie_history.pb.h"
#include "plugins/video/feeds/messages/uie_search_integrated.pb.h"
#include "plugins/video/feeds/messages/uie_video.pb.h"
#include "plugins/video/feeds/messages/uie_activity.pb.h"
#include "plugins/video/feeds/messages/ssc_ytdl.pb.h"
#include "plugins/video/feeds/messages/search_integrated_logic.pb.h"
#include "plugins/video/feeds/messages/task_context.pb.h"
#include "plugins/video/feeds/messages/ff_info.pb.h"
#include "plugins/video/feeds/messages/video_logic.pb.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/text/base64.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/feeds/messages/tests/support/hex_bytes.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;

namespace {

// Builds the string one byte at a time from its list, so a zero byte is kept; {0x00, 0x01} gives
// two bytes, where a string literal passed as a C string would end at the zero. Values are
// narrowed to char and are meant to lie between 0 and 255.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(char(v));
    return out;
}

// Runs a shell command; its standard output, and its status in status.
std::string Shell(const std::string& command, int* status = nullptr) {
    // When the pipe cannot be opened the function returns before status is written. Callers that
    // look at the status therefore start it at -1, so that a command that never ran does not pass
    // for a success.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    // pclose waits for the command and returns its wait status, not its exit code. The code is
    // unpacked only for a normal exit; a command ended by a signal gives -1, which no exit code
    // can equal.
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The stream is closed by its destructor when the function returns, so the bytes are out of its
// buffer before a caller starts a command that reads the file. An existing file is cut to nothing
// first, which lets a test overwrite a good file with a damaged one.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The build passes the root of the source tree as TAM_SOURCE_DIR. protoc is run from there with
// -I., so the .proto files are named by their path from the root, the same way the generated
// headers are included above.
const std::string kSource = TAM_SOURCE_DIR;
const std::string kProtoDir = "plugins/video/feeds/messages";

// protoc's own encoding of a message given in text form.
std::string ProtocEncode(const std::string& type, const std::string& text, const std::string& proto) {
    // The text goes to protoc through a file and not on the command line, because it contains
    // double quotes of its own that the shell would otherwise take apart.
    TestDir dir;
    WriteFile(dir / "in.txt", text);
    int status = -1;
    const std::string out = Shell("cd '" + kSource + "' && protoc -I. --encode=" + type + " " + kProtoDir + "/" + proto +
                                    " < '" + (dir / "in.txt") + "'",
                                &status);
    EXPECT_EQ(status, 0) << type;
    return out;
}

// Raw decoding needs no schema and prints field numbers in place of names. A test can thus look
// for a field by its number, or prove that it is absent, without relying on the generated classes
// it is checking.
std::string DecodeRaw(const std::string& bytes) {
    TestDir dir;
    WriteFile(dir / "in.bin", bytes);
    return Shell("protoc --decode_raw < '" + (dir / "in.bin") + "'");
}

} // namespace

// ---------------------------------------------------------------------------
// Conventions

TEST(StoredMessages, MessagesWithOnlyDefaultsSerializeToNothing) {
    // Fields are written according to whether they were set, not according to their value, so a
    // message nobody touched has no bytes at all. Stored data stays readable as "all defaults"
    // only while this holds, since an empty message is what several forms below start from.
    EXPECT_EQ(pb::Cui().SerializeAsString(), "");
    EXPECT_EQ(pb::Dui().SerializeAsString(), "");
    EXPECT_EQ(pb::MediaSet().SerializeAsString(), "");
    EXPECT_EQ(ssc_deridod::Mixed().SerializeAsString(), "");
    EXPECT_EQ(pb::TaskListFeed().SerializeAsString(), "");
    // A set submessage is written even when it is empty.
    pb::TaskContext task;
    task.mutable_media();
    // 0x62 is field 12 with wire type 2 (12 * 8 + 2 = 98) and 00 its length. SaveTask depends on
    // this: its media and target fields are created even when they hold nothing.
    EXPECT_EQ(Hex(task.SerializeAsString()), "62 00");
    EXPECT_EQ(pb::Cui().GetTypeName(), "pb.Cui");
    EXPECT_EQ(ssc_deridod::Web().GetTypeName(), "ssc_deridod.Web");
}

TEST(StoredMessages, UnknownFieldsSurviveAndFollowTheKnownOnes) {
    // Unknown field 9 (varint 5) written before the known field 2.
    const std::string stored = Bytes({0x48, 0x05, 0x10, 0x01});
    // The tag 0x48 is 9 * 8 + 0 and 0x10 is 2 * 8 + 0. Serializing puts the known field first, so
    // a blob written back can differ in byte order from the one read while carrying the same
    // fields.
    pb::Cui cui;
    ASSERT_TRUE(messages::Parse(cui, stored));
    EXPECT_TRUE(cui.transparent());
    EXPECT_EQ(Hex(cui.SerializeAsString()), "10 01 48 05");
    // A known number with another wire type is kept as unknown too.
    pb::Cui other;
    // 0x0A is field 1 as a length-delimited value holding one byte, while border, field 1 of this
    // message, is a bool and would arrive under the tag 0x08. The value must not be converted or
    // dropped.
    ASSERT_TRUE(messages::Parse(other, Bytes({0x0A, 0x01, 0x41})));
    EXPECT_FALSE(other.has_border());
    EXPECT_EQ(Hex(other.SerializeAsString()), "0A 01 41");
}

TEST(StoredMessages, AnOutOfRangeEnumStaysUnsetAndItsNumberSurvives) {
    // 0x40 is field 8 as a varint, here with the value 7, which the enum does not have. The parse
    // succeeds, the getter answers with the default, and the number is kept among the unknown
    // fields, so writing the message again does not lose it.
    ssc_deridod::Video video;
    ASSERT_TRUE(messages::Parse(video, Bytes({0x40, 0x07})));
    EXPECT_FALSE(video.has_safe_search());
    EXPECT_EQ(video.safe_search(), ssc_deridod::SAFE_SEARCH_MODERATE);
    EXPECT_EQ(Hex(video.SerializeAsString()), "40 07");
    pb::Destination destination;
    ASSERT_TRUE(messages::Parse(destination, Bytes({0x08, 0x03})));
    EXPECT_FALSE(destination.has_mode());
    EXPECT_EQ(Hex(destination.SerializeAsString()), "08 03");
}

TEST(StoredMessages, OversizedInputAndDeepNestingAreRefused) {
    pb::HistoryLogic logic;
    logic.set_view("view.video");
    const pb::HistoryLogic before = logic;
    // Field 2 holding 64 MiB: the whole input is over the limit.
    std::string big = Bytes({0x12, 0x80, 0x80, 0x80, 0x20});
    // The four length bytes 80 80 80 20 spell 0x20 << 21, which is 67108864 or 64 MiB. With the
    // tag and the length in front, the input is five bytes over kMaxInput, so it is the size check
    // that refuses it and not a damaged field.
    big.append(64u << 20, 'x');
    EXPECT_FALSE(messages::Parse(logic, big));
    EXPECT_EQ(logic.SerializeAsString(), before.SerializeAsString());
    // The same field just under the limit parses.
    std::string fits = Bytes({0x12, 0xFA, 0xFF, 0xFF, 0x1F});
    // The length here is 64 MiB - 6; adding the five bytes of tag and length gives 64 MiB - 1, as
    // the next check confirms.
    fits.append((64u << 20) - 6, 'y');
    ASSERT_EQ(fits.size(), std::size_t(64u << 20) - 1);
    EXPECT_TRUE(messages::Parse(logic, fits));

    // Nested groups of an unknown field: 100 levels below the message
    // parse, 101 do not.
    auto nested = [](int groups) {
        // The start tag of field 99 is 99 * 8 + 3 = 795, written as the varint 9B 06, and the end
        // tag is 796, written as 9C 06. Every group that is opened is closed again, so the input
        // is well formed and depth alone decides the result.
        std::string s;
        for (int i = 0; i < groups; ++i) s += Bytes({0x9B, 0x06}); // field 99, start group
        for (int i = 0; i < groups; ++i) s += Bytes({0x9C, 0x06}); // field 99, end group
        return s;
    };
    pb::Cui cui;
    EXPECT_TRUE(messages::Parse(cui, nested(100)));
    EXPECT_FALSE(messages::Parse(cui, nested(101)));
    // With 100000 levels the parse must give up at the depth limit; recursing through all of them
    // could use up the stack.
    EXPECT_FALSE(messages::Parse(cui, nested(100000)));
}

TEST(StoredMessages, MalformedInputIsRefusedAndLeavesTheMessage) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Field 1 of the message is addressed by the tags 08, 09 and 0C, which differ only in wire
    // type, and field 2 by 12. In the 2^31 case the length bytes give 8 << 28, one more than the
    // largest signed 32-bit number, so it must not turn into a negative or small length.
    const Case cases[] = {
        {"truncated varint", Bytes({0x08, 0x80})},
        {"truncated tag", Bytes({0x80})},
        {"length past the end", Bytes({0x12, 0x05, 'a'})},
        {"truncated length", Bytes({0x12, 0x80})},
        {"zero tag", Bytes({0x00, 0x01})},
        {"end-group tag", Bytes({0x0C})},
        {"2^31 length", Bytes({0x12, 0x80, 0x80, 0x80, 0x80, 0x08})},
        {"truncated fixed64", Bytes({0x09, 0x01, 0x02})},
    };
    for (const Case& c : cases) {
        // Two fields are set in a new message for every case, so a parse that cleared the message,
        // or that wrote part of the input into it before failing, would change the bytes compared
        // below.
        pb::HistoryLogic logic;
        logic.set_plain_list(true);
        logic.set_view("view.video");
        const std::string before = logic.SerializeAsString();
        EXPECT_FALSE(messages::Parse(logic, c.bytes)) << c.what;
        EXPECT_EQ(logic.SerializeAsString(), before) << c.what;
    }
    // A repeated field of 2^31 elements announced by a packed length.
    lvctrl::State state;
    // The packed length claims 2^31 bytes while a single one follows. The parse has to fail on the
    // missing data and not trust the number as a count of elements to make room for.
    EXPECT_FALSE(messages::Parse(state, Bytes({0x0A, 0x80, 0x80, 0x80, 0x80, 0x08, 0x01})));
}

TEST(StoredMessages, RandomBytesNeverCrashAndFailuresKeepTheValue) {
    // The seed is fixed so that a failing round comes back on the next run with the same C
    // library.
    std::srand(141);
    pb::TaskListFeed feed;
    feed.set_query("kept");
    const std::string before = feed.SerializeAsString();
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 63. An empty input is a valid message, and longer noise may parse
        // by chance too, which is why the value is compared only when Parse returned false.
        std::string noise(std::size_t(std::rand() % 64), '\0');
        for (char& c : noise) c = char(std::rand());
        pb::TaskListFeed copy = feed;
        if (!messages::Parse(copy, noise)) {
            EXPECT_EQ(copy.SerializeAsString(), before);
        }
        // For these types nothing is expected of the result; the noise is only run through more
        // parsers with nested and repeated fields, and reaching the next round is the check.
        dash::Representation representation;
        messages::Parse(representation, noise);
        release_db::SearchResult result;
        messages::Parse(result, noise);
        list_column_select::Settings settings;
        messages::Parse(settings, noise);
    }
}

// ---------------------------------------------------------------------------
// Configuration variables (form 1)

class StoredVariables : public ::testing::Test {
protected:
    void SetUp() override { core(); }
    void TearDown() override {
        // The list names the six variables declared in stored_state.h. One added there has to be
        // added here as well, or a value set by one test is still present in the next.
        for (cfgex::base* v : std::initializer_list<cfgex::base*>{
                 &stored::history_logic, &stored::search_integrated, &stored::search_context_menu,
                 &stored::site_search_ex, &stored::published_history, &stored::location_history})
            v->reset();
    }
};

TEST_F(StoredVariables, DefaultStoresZeroAndAChangeStoresFlagLengthAndBytes) {
    // A payload starts with a flag byte. 00 alone means the default; 01 is followed by the message
    // length as LE32 and the message, so 01, 02 00 00 00, 10 01 is a two-byte message with field 2
    // set to true.
    EXPECT_EQ(Hex(payload_of(stored::site_search_ex)), "00");
    EXPECT_EQ(Hex(payload_of(stored::search_context_menu)), "00");
    pb::SiteSearchEx value;
    value.set_add_track_number(true);
    stored::site_search_ex.set(value);
    EXPECT_EQ(Hex(payload_of(stored::site_search_ex)), "01 02 00 00 00 10 01");
    // The variable still holds the changed value at this point, so loading the single zero byte
    // has to replace it with the default, not merely leave it alone.
    load_payload(stored::site_search_ex, Bytes({0}));
    EXPECT_FALSE(stored::site_search_ex.get().has_add_track_number());
    load_payload(stored::site_search_ex, Bytes({1, 2, 0, 0, 0, 0x18, 0x01}));
    EXPECT_TRUE(stored::site_search_ex.get().add_playlist_meta());
}

TEST_F(StoredVariables, BytesThatDoNotParseResetToTheDefaultWithTheLogLine) {
    // A value is stored first so that an empty result after the load shows a reset. This differs
    // from the panel readers further down, which keep the message they had when a blob is refused.
    pb::SiteSearchEx value;
    value.set_add_track_number(true);
    stored::site_search_ex.set(value);
    LogRecorder log;
    // The flag and the length of 3 are right, and the fault is inside the message: the tag 08 is
    // followed by a varint whose two bytes both announce another one.
    load_payload(stored::site_search_ex, Bytes({1, 3, 0, 0, 0, 0x08, 0x80, 0x80}));
    EXPECT_EQ(stored::site_search_ex.get().SerializeAsString(), "");
    bool found = false;
    for (const auto& line : log.lines())
        found |= line.find("failed to read cfg 613653C6-351F-4C33-9D16-EB0F239F9ADC, reset to default: could not "
                           "parse protomsg") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(StoredVariables, DefaultsOfTheSearchVariables) {
    const pb::SearchIntegrated titles = stored::search_integrated.get();
    EXPECT_TRUE(titles.skip_next());
    EXPECT_EQ(titles.site_search().site_search().kind(), pb::SITE_SEARCH_MIXED);
    // The limit of 1 belongs to this variable's default value and is not the message's own
    // default, which is 50 as the "ssc" tests below show. An empty SearchIntegrated is therefore
    // not the same as the default of this variable.
    EXPECT_EQ(titles.site_search().site_search().mixed().limit(), 1);
    EXPECT_FALSE(titles.has_destination());

    const ssc_deridod::PublishedHistory history = stored::published_history.get();
    ASSERT_EQ(history.items_size(), 5);
    // Ages in seconds: one hour, one day, 7 days, 30 days (2592000 / 86400) and 360 days (31104000
    // / 86400). None has an end, so each window reaches from that age up to the present.
    const int64_t ages[] = {3600, 86400, 604800, 2592000, 31104000};
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(history.items(i).published().relative());
        EXPECT_EQ(history.items(i).published().start(), ages[i]);
        EXPECT_FALSE(history.items(i).published().has_end());
    }
    EXPECT_EQ(history.items(0).title(), "last hour");
    EXPECT_EQ(stored::history_logic.get().SerializeAsString(), "");
}

// ---------------------------------------------------------------------------
// Panel forms

TEST(PanelForms, OutsideHostFormWritesGuidHeaderLengthAndMessage) {
    // Every byte of the GUID is different, so a field written in the wrong byte order shows up.
    // Data1 01020304 comes out as 04 03 02 01, Data2 and Data3 are swapped in the same way, and
    // Data4 keeps its order. The header 71F46A3E follows as 3E 6A F4 71, then the length 2.
    const GUID panel{0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
    pb::CuiHistory message;
    message.set_hide_scroll(true);
    const std::string blob = messages::WriteOutsideHostConfig(panel, message);
    EXPECT_EQ(Hex(blob), "04 03 02 01 06 05 08 07 09 0A 0B 0C 0D 0E 0F 10 3E 6A F4 71 02 00 00 00 18 01");
    pb::CuiHistory back;
    messages::ReadOutsideHostConfig(blob, panel, back);
    EXPECT_TRUE(back.hide_scroll());

    // The default UI's form has no GUID in front and its header word is lower by one; the length
    // and the message are the same bytes as above.
    EXPECT_EQ(Hex(messages::WriteDefaultUiConfig(message)), "3D 6A F4 71 02 00 00 00 18 01");
}

TEST(PanelForms, RefusalsKeepThePanelsMessage) {
    const GUID panel{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    const GUID other{0xAABBCCDD, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
    // live plays the message of a panel that is already running. It differs from stored in its
    // fields, and its bytes are compared after each refusal, so a reader that filled it before
    // finishing all its checks would be noticed.
    pb::CuiVideo live;
    live.set_custom_colors(true);
    live.mutable_logic()->set_fit_to_video(true);
    const std::string before = live.SerializeAsString();

    pb::CuiVideo stored;
    stored.mutable_base()->set_border(false);
    stored.mutable_logic()->set_autoplay(false);
    stored.set_custom_colors(false);
    const std::string good = messages::WriteOutsideHostConfig(panel, stored);

    // Turns the outcome into text that can be compared. Only ConfigError is caught, so an
    // exception of another type leaves the lambda and fails the test.
    auto failure = [&](const std::string& blob, const GUID& guid) {
        try {
            messages::ReadOutsideHostConfig(blob, guid, live);
        } catch (const messages::ConfigError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // The blob is whole and its message would parse; only the panel differs. The error names the
    // GUID found in the blob, not the one that was asked for.
    EXPECT_EQ(failure(messages::WriteOutsideHostConfig(other, stored), panel),
              "unexpected guid: AABBCCDD-1234-5678-9ABC-DEF012345678");
    EXPECT_EQ(live.SerializeAsString(), before);

    // The blob cut after the message's first field.
    std::string cut = good.substr(0, 24 + 4);
    const std::string body = stored.SerializeAsString();
    // The first 20 bytes are the GUID (16) and the header (4). The length still states the whole
    // body while only three of its bytes follow, so the reader has to compare the length with what
    // is left before it parses.
    cut = good.substr(0, 20) + le32(uint32_t(body.size())) + body.substr(0, 3);
    EXPECT_EQ(failure(cut, panel), "failed to parse config");
    EXPECT_EQ(live.SerializeAsString(), before);
    // A whole message whose inside is damaged after its first field.
    std::string damaged = good;
    // Now the length is right and the last byte is wrong. The fields set above are bools, so that
    // byte is the end of a varint, and 0x80 makes it announce another byte that does not come. The
    // fields before it are sound, which makes this the case where a parse in place would leave a
    // half-read message.
    damaged[damaged.size() - 1] = char(0x80);
    EXPECT_EQ(failure(damaged, panel), "failed to parse config");
    EXPECT_EQ(live.SerializeAsString(), before);

    // Form 3 read with the outside host's header.
    std::string wrong_header = messages::WriteDefaultUiConfig(stored);
    // The header is stored low byte first, so changing the first byte from 3D to 3E turns it into
    // the outside host's word. The message behind it stays intact, and the header alone must lead
    // to the refusal.
    wrong_header[0] = 0x3E;
    try {
        messages::ReadDefaultUiConfig(wrong_header, live);
        ADD_FAILURE() << "accepted";
    } catch (const messages::ConfigError& e) {
        EXPECT_STREQ(e.what(), "unexpected header: 0x71f46a3e");
    }
    EXPECT_EQ(live.SerializeAsString(), before);

    LogRecorder log;
    // A null GUID pointer selects the default UI's reader. The same blob that threw above now
    // gives false and a log line, so a caller of SetPanelConfig does not have to handle
    // ConfigError itself.
    EXPECT_FALSE(messages::SetPanelConfig("Video", wrong_header, nullptr, live));
    ASSERT_FALSE(log.lines().empty());
    EXPECT_NE(log.lines().back().find("could not set config for Video: unexpected header: 0x71f46a3e"),
              std::string::npos);
    // Passing a GUID selects the outside host's reader. Equality with stored shows that the
    // message was replaced and not merged: fit_to_video, which only live had set, must be gone.
    EXPECT_TRUE(messages::SetPanelConfig("Video", good, &panel, live));
    EXPECT_EQ(live.SerializeAsString(), stored.SerializeAsString());
}

TEST(PanelForms, EmptyPanelMessagesMeanTheirHostsDefaults) {
    // An empty message reads differently per host: the border is on for Cui and off for Dui.
    // Changing a default in a .proto file would therefore change how existing configurations look,
    // because fields left at their default are not in the stored bytes.
    EXPECT_TRUE(pb::Cui().border());
    EXPECT_FALSE(pb::Cui().transparent());
    EXPECT_FALSE(pb::Dui().border());
    EXPECT_TRUE(pb::CuiHistory().base().border());
    EXPECT_TRUE(pb::CuiSearchIntegrated().search_box_border());
    EXPECT_TRUE(pb::DuiVideo().logic().autoplay());
    pb::HistoryLogic logic;
    EXPECT_EQ(stored::HistoryView(logic), "view.all");
    logic.set_view("view.subtitle.autogen");
    EXPECT_EQ(stored::HistoryView(logic), "view.subtitle.autogen");
}

// ---------------------------------------------------------------------------
// Site search and templates

TEST(SiteSearchMessages, AnEmptySearchIsAWebSearchWithDefaultSettings) {
    // Reading web() from a search that has no such field is allowed: protobuf returns the default
    // instance, so the order can be asked for without creating the settings.
    const pb::SiteSearch search;
    EXPECT_EQ(search.kind(), pb::SITE_SEARCH_WEB);
    EXPECT_EQ(messages::ActiveSettingsBytes(search), "");
    EXPECT_EQ(search.web().order(), ssc_deridod::WEB_ORDER_RELEVANCE);
}

TEST(SiteSearchMessages, SwitchingKindKeepsTheOtherSettings) {
    // The kind only selects which settings are active; each kind has its own submessage. Going to
    // video finds nothing there and gives empty bytes, and going back to mixed finds the order and
    // the limit of 7 as they were left.
    pb::SiteSearch search;
    search.set_kind(pb::SITE_SEARCH_MIXED);
    search.mutable_mixed()->set_order(ssc_deridod::ORDER_VIEW_COUNT);
    search.mutable_mixed()->set_limit(7);
    const std::string mixed = messages::ActiveSettingsBytes(search);
    search.set_kind(pb::SITE_SEARCH_VIDEO);
    EXPECT_EQ(messages::ActiveSettingsBytes(search), "");
    search.set_kind(pb::SITE_SEARCH_MIXED);
    EXPECT_EQ(messages::ActiveSettingsBytes(search), mixed);
    EXPECT_EQ(search.mixed().limit(), 7);
}

TEST(SiteSearchMessages, TheThirteenBuiltInTemplates) {
    const pb::SearchContextMenu menu = stored::search_context_menu.get();
    ASSERT_EQ(menu.items_size(), 13);
    for (int i = 0; i < 13; ++i) {
        const auto& item = menu.items(i);
        // Captions are stored as resource references and not as text; the thirteen items use 701
        // to 713 in list order. The first five go to a named playlist that is emptied before the
        // results are added, the others to a new playlist.
        EXPECT_EQ(item.caption(), "@res:" + std::to_string(701 + i));
        const auto& search = item.search().site_search().site_search();
        EXPECT_EQ(search.kind(), pb::SITE_SEARCH_MIXED);
        EXPECT_EQ(search.mixed().type(), ssc_deridod::TYPE_VIDEO);
        const bool named = i < 5;
        EXPECT_EQ(item.search().destination().mode(),
                  named ? pb::DESTINATION_SPECIFIC_PLAYLIST : pb::DESTINATION_NEW_PLAYLIST);
        EXPECT_EQ(item.search().destination().wipe_before_add(), named);
    }
    EXPECT_EQ(menu.items(4).query_pattern(), "[\"$if(%album%,%artist%,)\"] [\"%album%\"]");
    EXPECT_EQ(menu.items(4).search().destination().playlist_name(), "'['Deridod']' %artist% - %album%");
    EXPECT_EQ(menu.items(4).search().site_search().site_search().mixed().duration(), ssc_deridod::DURATION_LONG);
    EXPECT_EQ(menu.items(1).search().site_search().site_search().mixed().order(), ssc_deridod::ORDER_DATE);
    const auto& subtitles = menu.items(12).search().site_search().site_search().mixed();
    EXPECT_TRUE(subtitles.creative_commons());
    EXPECT_FALSE(subtitles.has_subtitles());

    // Item 4 has the reference 705 (701 + 4), which is looked up here. Text without the prefix, a
    // prefix without a number and a number with other characters behind it are all returned as
    // they came, so a caption typed by the user is never swallowed.
    EXPECT_EQ(messages::TemplateCaption("@res:705"), "Full album");
    EXPECT_EQ(messages::TemplateCaption("Full album"), "Full album");
    EXPECT_EQ(messages::TemplateCaption("@res:"), "@res:");
    EXPECT_EQ(messages::TemplateCaption("@res:7x"), "@res:7x");
}

TEST(SiteSearchMessages, TemplateIdentityFollowsTheBytes) {
    // A copy has the same identity as its source, and a single space added to the pattern is
    // enough to change it. Anything that remembers a template by its identity therefore loses it
    // when the template is edited.
    const pb::SearchContextMenu menu = messages::DefaultSearchContextMenu();
    pb::SearchContextMenuItem copy = menu.items(0);
    EXPECT_EQ(messages::TemplateIdentity(copy), messages::TemplateIdentity(menu.items(0)));
    EXPECT_NE(messages::TemplateIdentity(menu.items(0)), messages::TemplateIdentity(menu.items(1)));
    copy.set_query_pattern(copy.query_pattern() + " ");
    EXPECT_NE(messages::TemplateIdentity(copy), messages::TemplateIdentity(menu.items(0)));
}

// ---------------------------------------------------------------------------
// "ssc" and the settings messages

TEST(SscParameter, DefaultsGiveNoParameterAndReadBackAsDefaults) {
    // Settings that serialize to nothing add no parameter, which keeps plain searches free of
    // "ssc". Reading a missing parameter gives the message's defaults, so the two directions agree
    // without the parameter being there.
    util::QueryParams params;
    messages::PutSsc(params, ssc_deridod::Mixed());
    EXPECT_FALSE(params.Contains("ssc"));
    EXPECT_EQ(messages::ReadSsc<ssc_deridod::Mixed>(params).limit(), 50);
    // An "ssc" that does not decode, or decodes to bytes that do not parse.
    for (const char* text : {"%%%", "CIA"}) {
        // Both failures end in an untouched message and not in an error: the search goes on with
        // default settings, and no part of the damaged value may show up in it.
        util::QueryParams bad = util::QueryParams::Parse(std::string("ssc=") + text);
        const auto mixed = messages::ReadSsc<ssc_deridod::Mixed>(bad);
        EXPECT_EQ(mixed.SerializeAsString(), "") << text;
        EXPECT_EQ(mixed.limit(), 50);
    }
}

TEST(SscParameter, SettingsRoundTripThroughTheUrl) {
    ssc_deridod::Channel channel;
    channel.set_channel_type(ssc_deridod::CHANNEL_TYPE_SHOW);
    channel.set_order(ssc_deridod::CHANNEL_ORDER_VIDEO_COUNT);
    util::QueryParams params;
    params.SetString("q", "x");
    messages::PutSsc(params, channel);
    util::Url url;
    // The parameters are placed in a whole URL and taken out again, so characters that would need
    // escaping or that end a query would break the comparison.
    url.Parse("https://search.invalid/results?" + params.ToString());
    ASSERT_TRUE(url.valid());
    const auto back = messages::ReadSsc<ssc_deridod::Channel>(util::QueryParams::Parse(url.query()));
    EXPECT_EQ(back.SerializeAsString(), channel.SerializeAsString());
    EXPECT_EQ(back.order(), ssc_deridod::CHANNEL_ORDER_VIDEO_COUNT);
    // The encoding is Base64 in its URL form: FB FF would be "+/8=" in the standard alphabet, and
    // here '-' and '_' replace the two signs and '.' the padding.
    EXPECT_EQ(messages::SscEncode(Bytes({0xFB, 0xFF})), "-_8.");
    EXPECT_EQ(Hex(messages::SscDecode("-_8.")), "FB FF");
}

TEST(SscParameter, WebModeOfTheOutsideProgramBecomesTf) {
    ssc_deridod::Web web;
    web.set_order(ssc_deridod::WEB_ORDER_DATE);
    web.mutable_filter()->set_type(ssc_deridod::TYPE_VIDEO);
    web.mutable_filter()->set_spare_9(true);
    web.mutable_filter()->set_spare_23(true);
    web.set_spare_19(true);
    web.set_playlist_url(ssc_deridod::PLAYLIST_URL_YTDL);
    util::QueryParams params;
    messages::PutWebSsc(params, web, false);
    EXPECT_EQ(params.Get("tf"), "ytdl");
    // The playlist mode travels as "tf" and must leave the "ssc" bytes altogether. The raw dump is
    // searched as well as the parsed message, while the spare fields, which have no parameter of
    // their own, have to stay in.
    const std::string bytes = messages::SscDecode(params.Get("ssc"));
    EXPECT_EQ(DecodeRaw(bytes).find("16666"), std::string::npos) << DecodeRaw(bytes);
    const auto back = messages::ReadSsc<ssc_deridod::Web>(params);
    EXPECT_FALSE(back.has_playlist_url());
    EXPECT_TRUE(back.filter().spare_9());
    EXPECT_TRUE(back.filter().spare_23());
    EXPECT_TRUE(back.spare_19());

    struct Case {
        ssc_deridod::PlaylistUrlMode mode;
        bool prefer;
        bool tf;
    };
    // The last argument of PutWebSsc only matters for the automatic mode: auto with true gives
    // "tf", auto with false does not, and the data API mode does not even with true. In each case
    // the mode was the only field set, so once it is taken out nothing is left to write as "ssc".
    for (const Case c : {Case{ssc_deridod::PLAYLIST_URL_AUTO, true, true}, Case{ssc_deridod::PLAYLIST_URL_AUTO, false, false},
                         Case{ssc_deridod::PLAYLIST_URL_DATA_API, true, false}}) {
        ssc_deridod::Web w;
        w.set_playlist_url(c.mode);
        util::QueryParams p;
        messages::PutWebSsc(p, w, c.prefer);
        EXPECT_EQ(p.Contains("tf"), c.tf) << c.mode << c.prefer;
        EXPECT_FALSE(p.Contains("ssc"));
    }
    // A page is 20 results. An unset offset counts as 0, so the first step gives 20 and the second
    // 40.
    EXPECT_EQ(messages::NextWebPage(ssc_deridod::Web()).offset(), 20);
    EXPECT_EQ(messages::NextWebPage(messages::NextWebPage(ssc_deridod::Web())).offset(), 40);
}

TEST(SscParameter, SpareFieldsKeepTheirValuesThroughStorage) {
    pb::SiteSearchEx value;
    auto* web = value.mutable_site_search()->mutable_web();
    web->mutable_filter()->set_spare_9(true);
    // Set to false on purpose: after the round trip the field must still count as set. A storage
    // path that dropped values equal to the default would pass the two checks for true and fail
    // the one for has_spare_23.
    web->mutable_filter()->set_spare_23(false);
    web->set_spare_19(true);
    core();
    stored::site_search_ex.set(value);
    const std::string payload = payload_of(stored::site_search_ex);
    // The variable is reset between taking the payload and loading it, so the values found
    // afterwards can only come from the payload.
    stored::site_search_ex.reset();
    load_payload(stored::site_search_ex, payload);
    const auto back = stored::site_search_ex.get().site_search().web();
    EXPECT_TRUE(back.filter().spare_9());
    EXPECT_TRUE(back.filter().has_spare_23());
    EXPECT_TRUE(back.spare_19());
    // This test does not use the StoredVariables fixture, so it has to put the variable back
    // itself.
    stored::site_search_ex.reset();
}

TEST(PublishedWindows, AbsoluteAndRelativeBounds) {
    ssc_deridod::Published day;
    day.set_start(1700000000);
    day.set_end(1700000000 + 86400);
    // The current time is passed as 0 because absolute bounds do not depend on it; if it took
    // part, the results would not be the plain conversions of start and end.
    auto bounds = messages::BoundsOf(day, 0);
    EXPECT_EQ(bounds.after, "2023-11-14T22:13:20Z");
    EXPECT_EQ(bounds.before, "2023-11-15T22:13:20Z");

    const int64_t now = 1700000000;
    ssc_deridod::Published ages;
    ages.set_relative(true);
    ages.set_start(3600);
    ages.set_end(86400);
    bounds = messages::BoundsOf(ages, now);
    // For relative windows start and end are ages, so they trade places: the larger age, 86400,
    // becomes the earlier limit "after", and the smaller one, 3600, becomes "before". Without an
    // end the window runs from start seconds ago to the present, and "before" stays empty.
    EXPECT_EQ(bounds.after, messages::Rfc3339(now - 86400));
    EXPECT_EQ(bounds.before, messages::Rfc3339(now - 3600));
    ages.clear_end();
    bounds = messages::BoundsOf(ages, now);
    EXPECT_EQ(bounds.after, messages::Rfc3339(now - 3600));
    EXPECT_EQ(bounds.before, "");
    EXPECT_TRUE(messages::BoundsOf(ssc_deridod::Published(), now).after.empty());
}

TEST(PublishedWindows, HistoriesPutTheChosenEntryFirst) {
    ssc_deridod::PublishedHistory history = messages::DefaultPublishedHistory();
    auto titles = [&] {
        std::string out;
        for (const auto& item : history.items()) out += item.title() + "|";
        return out;
    };
    ssc_deridod::NamedPublished week;
    week.mutable_published()->set_relative(true);
    week.mutable_published()->set_start(604800);
    week.set_title("week");
    // The new entry has the same bounds as the default for 604800 seconds, only another title.
    // Windows are matched by their bounds, so the old entry goes away, and the count stays at
    // five.
    messages::AddToHistory(history, week);
    // The equal window is replaced; the former first entry takes the last place.
    EXPECT_EQ(titles(), "week|today|this month|this year|last hour|");
    ssc_deridod::NamedPublished open;
    open.mutable_published()->set_relative(true);
    messages::AddToHistory(history, open);
    EXPECT_EQ(history.items_size(), 5);

    ssc_deridod::LocationHistory places;
    ssc_deridod::NamedLocation here;
    here.mutable_location()->set_coordinates("(1,2)");
    here.mutable_location()->set_radius("5km");
    // The same place is added twice; the second call replaces the first entry, so the history does
    // not fill up with repeats of one location.
    messages::AddToHistory(places, here);
    messages::AddToHistory(places, here);
    EXPECT_EQ(places.items_size(), 1);
}

// ---------------------------------------------------------------------------
// Media and tasks

namespace {

// The error text and the warnings flag are set for every state, including those that lose them
// when saved, so that their loss can be seen. Only state 7 gets a finishing time. The log holds
// one entry of each kind, and property 5 is looked up again after loading.
messages::StoredTask SampleTask(int32_t state) {
    messages::StoredTask task;
    task.location = "https://video.invalid/watch?v=1";
    task.state = state;
    task.title = "title";
    task.status = "status";
    task.has_messages = true;
    task.error_text = "failed";
    task.log = {{0, "note", 10}, {1, "failed", 20}};
    task.created = 1000;
    task.finished = state == 7 ? 2000 : 0;
    task.properties = {{0, "T"}, {5, "12"}};
    task.length = 61.5;
    task.media_count = 3;
    task.has_target = true;
    return task;
}

} // namespace

TEST(TaskMessages, MediaAreStoredAsEmptyContainers) {
    messages::StoredTaskList list;
    list.tasks.push_back(SampleTask(7));
    const pb::TaskListFeed feed = messages::SaveTaskList(pb::TaskListFeed(), list);
    pb::TaskContext only = feed.tasks().tasks(0);
    EXPECT_EQ(Hex(only.media().SerializeAsString()), "0A 00 0A 00 0A 00");
    // The media are copied into an otherwise empty task so that the bytes of this one field can be
    // compared: tag 62, length 6, then three empty containers of two bytes each.
    pb::TaskContext media_only;
    *media_only.mutable_media() = only.media();
    EXPECT_EQ(Hex(media_only.SerializeAsString()), "62 06 0A 00 0A 00 0A 00");
    EXPECT_TRUE(only.target().has_container());

    // A container with content loads as one empty media item, saved empty.
    pb::TaskListFeed stored = feed;
    // The middle container is given tags, streams and chapters, as a file written by something
    // else might have. Loading keeps only the number of containers, so the count of 3 survives and
    // the content is gone from the next save.
    auto* container = stored.mutable_tasks()->mutable_tasks(0)->mutable_media()->mutable_containers(1);
    container->add_tags()->set_key("title");
    container->add_streams()->add_properties()->set_name("codec");
    container->add_chapters()->set_start(1.5);
    pb::TaskListFeed parsed;
    ASSERT_TRUE(messages::Parse(parsed, stored.SerializeAsString()));
    auto loaded = messages::LoadTaskList(parsed);
    ASSERT_EQ(loaded.tasks.size(), 1u);
    EXPECT_EQ(loaded.tasks[0].media_count, 3u);
    const auto again = messages::SaveTaskList(parsed, loaded);
    EXPECT_EQ(Hex(again.tasks().tasks(0).media().SerializeAsString()), "0A 00 0A 00 0A 00");
}

TEST(TaskMessages, StatesMapToRestingOnes) {
    struct Case {
        int32_t saved, stored_state;
        bool keeps_messages;
    };
    // Each case names the state saved, the state written and whether the warnings flag and error
    // text are kept. State 1 is the one to watch: it is written unchanged, yet it loses both,
    // because saving treats it like a task still being worked on.
    for (const Case c : {Case{4, 1, false}, Case{2, 1, false}, Case{7, 7, true}, Case{0, 0, true}, Case{1, 1, false}}) {
        messages::StoredTaskList list;
        list.tasks.push_back(SampleTask(c.saved));
        pb::TaskListFeed feed = messages::SaveTaskList(pb::TaskListFeed(), list);
        const auto& stored = feed.tasks().tasks(0);
        EXPECT_EQ(stored.state(), c.stored_state) << c.saved;
        EXPECT_EQ(stored.has_messages(), c.keeps_messages) << c.saved;
        EXPECT_EQ(stored.error_text(), c.keeps_messages ? "failed" : "") << c.saved;
        // Both fields are present even when they are false or empty, since SaveTask sets them in
        // every case. Code that asks has_error_text() thus learns nothing about whether there was
        // an error.
        EXPECT_TRUE(stored.has_has_messages());
        EXPECT_TRUE(stored.has_error_text());
        // stored refers to a task inside feed, and LoadTaskList clears the tasks of feed. The
        // checks that use stored have to come before this call.
        const auto loaded = messages::LoadTaskList(feed);
        EXPECT_EQ(loaded.tasks[0].state, c.stored_state);
        EXPECT_EQ(loaded.tasks[0].log.size(), 2u);
        EXPECT_EQ(loaded.tasks[0].properties.at(5), "12");
        EXPECT_DOUBLE_EQ(loaded.tasks[0].length, 61.5);
        EXPECT_TRUE(loaded.tasks[0].has_target);
    }
    for (int32_t stored_state : {2, 3, 4, 5, 6, 8, -1}) {
        pb::TaskListFeed feed;
        // The state is put into the message directly because SaveTask never writes these numbers.
        // On loading they become 0 and not 1, so a file with an unknown state does not queue the
        // task.
        feed.mutable_tasks()->add_tasks()->set_state(stored_state);
        EXPECT_EQ(messages::LoadTaskList(feed).tasks[0].state, 0) << stored_state;
    }
}

TEST(TaskMessages, PropertiesKeepTheFirstOfOneIdAndFeedsKeepTheirFields) {
    pb::TaskListFeed feed;
    auto* task = feed.mutable_tasks()->add_tasks();
    auto* first = task->add_properties();
    first->set_id(0);
    first->set_value("first");
    auto* second = task->add_properties();
    second->set_id(0);
    second->set_value("second");
    // Both entries have the id 0. Loading fills a map with emplace, which leaves an existing key
    // alone, so the second value is ignored.
    EXPECT_EQ(messages::LoadTaskList(feed).tasks[0].properties.at(0), "first");

    pb::TaskListFeed bare;
    bare.set_query("songs");
    // A page without tasks gives an empty list, and the view state stays empty too, not a default
    // one. The rest of the page, here the query, must not be touched.
    auto list = messages::LoadTaskList(bare);
    EXPECT_TRUE(list.tasks.empty());
    EXPECT_FALSE(list.view_state.has_value());
    EXPECT_EQ(bare.query(), "songs");

    pb::TaskListFeed named;
    named.set_collection_title("T");
    EXPECT_EQ(messages::TaskListName(named), "T");
    named.set_collection_size(12);
    EXPECT_EQ(messages::TaskListName(named), "T (12)");
    pb::SiteSearch search;
    search.set_kind(pb::SITE_SEARCH_CHANNEL);
    // The title and the size belong to the previous search's result. If they stayed, TaskListName
    // would go on showing "T (12)" for the new search.
    messages::StartSearch(named, search, "q");
    EXPECT_FALSE(named.has_collection_title());
    EXPECT_FALSE(named.has_collection_size());
    EXPECT_EQ(named.site_search().kind(), pb::SITE_SEARCH_CHANNEL);
}

TEST(TaskMessages, SearchFileIsWrittenByRenameAndReadBack) {
    core();
    TestDir dir;
    const std::string path = dir / "search3.bin";
    pb::TaskListFeed page;
    page.set_query("songs");
    page.mutable_site_search()->set_kind(pb::SITE_SEARCH_MIXED);
    messages::StoredTaskList list;
    // State 4 is among them so that the file has to hold a changed task: it comes back as 1 below,
    // between two tasks that keep their state.
    for (int32_t state : {0, 4, 7}) list.tasks.push_back(SampleTask(state));
    list.text = "list";
    lvctrl::State view;
    view.add_selected(1);
    list.view_state = view;
    ASSERT_TRUE(messages::SaveSearchPage(path, page, list));
    const std::string first = read_file(path);
    // One entry in the folder means that the new file was renamed over path and did not stay
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    pb::TaskListFeed page2;
    messages::StoredTaskList list2;
    ASSERT_TRUE(messages::LoadSearchPage(path, page2, list2));
    EXPECT_EQ(page2.query(), "songs");
    EXPECT_FALSE(page2.has_tasks());
    ASSERT_EQ(list2.tasks.size(), 3u);
    EXPECT_EQ(list2.tasks[1].state, 1);
    // What was loaded is saved again and must give the same bytes. The changes made when saving,
    // such as 4 becoming 1, are thus made once and do not add up from run to run.
    ASSERT_TRUE(messages::SaveSearchPage(path, page2, list2));
    EXPECT_EQ(read_file(path), first);

    // Field 1 announces five bytes and only one follows. page2 and list2 still hold the data
    // loaded above, so the next checks show that a failed load empties both and does not leave the
    // earlier search in place.
    WriteFile(path, Bytes({0x0A, 0x05, 0x01}));
    EXPECT_FALSE(messages::LoadSearchPage(path, page2, list2));
    EXPECT_TRUE(list2.tasks.empty());
    EXPECT_FALSE(page2.has_query());
    EXPECT_FALSE(messages::LoadSearchPage(dir / "missing.bin", page2, list2));
    EXPECT_EQ(messages::SearchPageFile(), util::GetProfileSubfolder() + "/search3.bin");
}

// ---------------------------------------------------------------------------
// DASH

namespace {

util::XmlNode Manifest(const std::string& text) {
    // The XML itself is checked here, so a mistake in a test's text is reported as such and not
    // mistaken for a refusal by the manifest reader.
    util::XmlNode root;
    EXPECT_TRUE(root.LoadText(text));
    return root;
}

// Builds a manifest with one adaptation set and one representation. The second argument goes into
// the set, where the time line is expected, and the third into the representation, where the
// segment URLs are. The default attributes leave out the mime type, so the set's video/mp4 applies
// unless a test passes its own.
std::string Mpd(const std::string& period_attributes, const std::string& adaptation_inside,
                const std::string& representation_inside, const std::string& representation_attributes =
                                                              "id=\"v1\" codecs=\"avc1\" bandwidth=\"1000\"") {
    return "<MPD><Period " + period_attributes + "><AdaptationSet mimeType=\"video/mp4\" lang=\"en\">" +
           adaptation_inside + "<Representation " + representation_attributes +
           "><BaseURL>https://media.invalid/v1</BaseURL>" + representation_inside +
           "</Representation></AdaptationSet></Period></MPD>";
}

const std::string kThreeUrls = "<SegmentList><Initialization sourceURL=\"init.mp4\"/>"
                               "<SegmentURL media=\"s1.m4s\"/><SegmentURL media=\"s2.m4s\"/>"
                               "<SegmentURL media=\"s3.m4s\"/></SegmentList>";

// Each duration becomes one S element, so the number of values has to match the number of segment
// URLs: three for kThreeUrls.
std::string TimeLine(const std::string& list_attributes, std::initializer_list<int> durations) {
    std::string s = "<SegmentList " + list_attributes + "><SegmentTimeline>";
    for (int d : durations) s += "<S d=\"" + std::to_string(d) + "\"/>";
    return s + "</SegmentTimeline></SegmentList>";
}

// Gives the text of the reader's error, or "no error" for a manifest that was accepted, so that
// one comparison covers both the refusal and its reason.
std::string ManifestError(const std::string& text) {
    try {
        messages::ReadManifest(Manifest(text));
    } catch (const messages::ManifestError& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(DashManifest, WithoutASegmentListThereIsNoFieldThree) {
    const auto reps = messages::ReadManifest(Manifest(Mpd("", "", "")));
    ASSERT_EQ(reps.size(), 1u);
    EXPECT_FALSE(reps[0].has_segment_list());
    // The timescale can be read although the list is absent, because protobuf supplies the default
    // of 1000. Durations without a list are therefore in milliseconds.
    EXPECT_EQ(reps[0].segment_list().timescale(), 1000);
    EXPECT_EQ(DecodeRaw(reps[0].SerializeAsString()).find("\n3 {"), std::string::npos);
    EXPECT_EQ(reps[0].base_url(), "https://media.invalid/v1");
    EXPECT_EQ(reps[0].mime_type(), "video/mp4");
}

TEST(DashManifest, TimeLineDurationsMeetTheSegmentUrls) {
    const auto reps =
        messages::ReadManifest(Manifest(Mpd("", TimeLine("startNumber=\"4\"", {2000, 2000, 1000}), kThreeUrls)));
    ASSERT_EQ(reps.size(), 1u);
    const auto& list = reps[0].segment_list();
    EXPECT_EQ(list.initialization_url(), "init.mp4");
    ASSERT_EQ(list.segments_size(), 3);
    EXPECT_EQ(list.segments(1).url(), "s2.m4s");
    EXPECT_EQ(list.segments(1).duration(), 2000);
    EXPECT_EQ(list.segments(2).duration(), 1000);
    // startNumber was given as 4 on the adaptation set's list. The message's list is built from
    // the representation's own, and the number is not carried over to it.
    EXPECT_FALSE(list.has_start_number());
    // No presentation length: the sum of the time line.
    EXPECT_EQ(reps[0].duration(), 5000);
    // 2000 + 2000 + 1000 units at the default timescale of 1000 make 5 seconds.
    EXPECT_DOUBLE_EQ(messages::RepresentationSeconds(reps[0]), 5.0);

    // Three URLs against two durations. The pairs are made by position, so lists of different
    // length are refused and no segment is left without a duration. The message gives the number
    // of URLs first.
    EXPECT_EQ(ManifestError(Mpd("", TimeLine("", {2000, 2000}), kThreeUrls)),
              "time line size differs with segments list size (3 != 2)");
}

TEST(DashManifest, LengthsUseTheTimeLinesTimescale) {
    const auto reps = messages::ReadManifest(
        Manifest(Mpd("", TimeLine("timescale=\"90000\"", {300000, 300000, 300000}), kThreeUrls)));
    ASSERT_EQ(reps.size(), 1u);
    // The sum stays in timescale units: 3 * 300000 = 900000, and only RepresentationSeconds
    // divides by 90000 to get 10. Whoever reads duration() directly has to take the timescale into
    // account.
    EXPECT_EQ(reps[0].duration(), 900000);
    EXPECT_DOUBLE_EQ(messages::RepresentationSeconds(reps[0]), 10.0);
    // A stated length is converted with the same timescale.
    const auto stated = messages::ReadManifest(Manifest(
        Mpd("mediaPresentationDuration=\"PT1M0.5S\"", TimeLine("timescale=\"90000\"", {1, 1, 1}), kThreeUrls)));
    // 60.5 seconds at 90000 units each are 5445000. The time line adds up to 3 units only, which
    // shows that a stated length takes precedence over the sum.
    EXPECT_EQ(stated[0].duration(), 60 * 90000 + 45000);
    // One day and one hour, with no segment list and so with the timescale of 1000. The length is
    // found here under the attribute name "duration" as well.
    const auto days = messages::ReadManifest(Manifest(Mpd("duration=\"P1DT1H\"", "", "")));
    EXPECT_EQ(days[0].duration(), (86400 + 3600) * 1000LL);
}

TEST(DashManifest, AttributesAndMimeTypes) {
    const auto reps = messages::ReadManifest(
        Manifest(Mpd("", "", "", "id=\"a\" MIMETYPE=\"audio/mp4\" bandwidth=\"128000\" audioSamplingRate=\"48000\"")));
    ASSERT_EQ(reps.size(), 1u);
    // The attribute is spelled in capitals and is still found, and the representation's own type
    // wins over the set's video/mp4.
    EXPECT_EQ(reps[0].mime_type(), "audio/mp4");
    std::vector<std::string> names;
    for (const auto& p : reps[0].properties()) names.push_back(p.name() + "=" + p.value());
    // The representation's attributes come first and the set's follow, each in the order of the
    // document. The set's mimeType is still listed although it was not the one chosen.
    const std::vector<std::string> expected = {"id=a", "bandwidth=128000", "audioSamplingRate=48000",
                                               "mimeType=video/mp4", "lang=en"};
    EXPECT_EQ(names, expected);
}

TEST(DashManifest, BrokenManifestsNameTheirFault) {
    struct Case {
        std::string text;
        const char* error;
    };
    // Reading stops at the first fault, so a text must satisfy whatever is checked before the
    // fault it is meant to show. The SegmentURL case, for example, brings an Initialization and a
    // time line with one entry.
    const Case cases[] = {
        {"<MPD/>", "could not find period in manifest"},
        {"<MPD><Period><AdaptationSet><Representation/></AdaptationSet></Period></MPD>",
         "no BaseURL in representation"},
        {Mpd("", "", "<SegmentList><SegmentURL media=\"a\"/></SegmentList>"),
         "no init source URL in representation segments list"},
        {Mpd("", TimeLine("", {1}), "<SegmentList><Initialization sourceURL=\"i\"/><SegmentURL/></SegmentList>"),
         "no media attr in SegmentURL"},
        {Mpd("", "<SegmentList/>", ""), "no time line in segment list"},
        {Mpd("", "<SegmentList><SegmentTimeline><S/></SegmentTimeline></SegmentList>", ""),
         "no duration in time line field"},
        {Mpd("", "<SegmentList><SegmentTimeline><X d=\"1\"/></SegmentTimeline></SegmentList>", ""),
         "unknown field 'X' in time line"},
    };
    for (const Case& c : cases) EXPECT_EQ(ManifestError(c.text), c.error) << c.text;
}

TEST(DashManifest, AManifestMadeByTheEncoder) {
    TestDir dir;
    int status = -1;
    // Three seconds of a sine tone in segments of one second, written as segment lists with time
    // lines and not as templates. This gives a manifest whose layout was not made up for the test.
    Shell("cd '" + dir.path() +
            "' && ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i sine=d=3 -c:a aac -seg_duration 1 "
            "-use_template 0 -use_timeline 1 -f dash out.mpd",
        &status);
    ASSERT_EQ(status, 0);
    util::XmlNode root;
    ASSERT_TRUE(root.LoadFile(dir / "out.mpd"));
    // Its Representations have no BaseURL of their own.
    EXPECT_EQ(ManifestError(read_file(dir / "out.mpd")), "no BaseURL in representation");
    // With one given, the per-Representation list has no time line beside it.
    std::string text = read_file(dir / "out.mpd");
    const std::size_t at = text.find("<SegmentList");
    ASSERT_NE(at, std::string::npos);
    // The address is put in front of the first segment list, which places it inside the
    // representation. That gets past the first error and on to the next: three segment URLs and,
    // in the adaptation set, no time line to pair them with.
    text.insert(at, "<BaseURL>https://media.invalid/a/</BaseURL>");
    EXPECT_EQ(ManifestError(text), "time line size differs with segments list size (3 != 0)");
}

TEST(DashManifest, TheDashUrlCarriesTheRepresentationExactly) {
    const auto reps = messages::ReadManifest(Manifest(
        Mpd("", TimeLine("timescale=\"48000\" presentationTimeOffset=\"7\"", {1, 2, 3}), kThreeUrls,
            "width=\"640\" id=\"z\" height=\"360\" mimeType=\"video/webm\"")));
    const std::string url = messages::DashUrl(reps[0]);
    // rfind with position 0 can match only at the start, so this checks the prefix without
    // searching the whole URL.
    EXPECT_EQ(url.rfind("dash://", 0), 0u);
    const auto params = util::QueryParams::Parse(url.substr(url.find('?') + 1));
    const std::string manifest = params.Get("manifest");
    EXPECT_EQ(manifest, util::Base64Encode(reps[0].SerializeAsString()));
    const auto back = messages::RepresentationOfUrl(url);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->SerializeAsString(), reps[0].SerializeAsString());
    ASSERT_EQ(back->properties_size(), reps[0].properties_size());
    // The order of the properties is compared one by one, since it is the order the attributes had
    // in the manifest; width was put in front of id above to make a reordering visible.
    for (int i = 0; i < back->properties_size(); ++i) EXPECT_EQ(back->properties(i).name(), reps[0].properties(i).name());
    EXPECT_EQ(back->segment_list().segments(2).url(), "s3.m4s");

    // A value that does not decode, one that does not parse and a missing parameter all give an
    // empty optional, and none of them throws.
    EXPECT_FALSE(messages::RepresentationOfUrl("dash://representation?manifest=%25%25").has_value());
    EXPECT_FALSE(messages::RepresentationOfUrl("dash://representation?manifest=CgVo").has_value());
    EXPECT_FALSE(messages::RepresentationOfUrl("dash://representation").has_value());
}

// ---------------------------------------------------------------------------
// Album results

namespace {

// The first release is complete, the second has an empty packaging element and no media, and the
// third has no id and must be left out of the result.
const char* const kReleaseReply = R"(<metadata><release-list count="2">
<release id="r1" ext:score="100"><title>Album</title><status>Official</status><packaging>None</packaging>
<artist-credit><name-credit><artist><name>Band</name><disambiguation>UK</disambiguation>
<alias-list><alias>Band UK</alias><alias>The Band</alias></alias-list></artist></name-credit></artist-credit>
<release-group><primary-type>Album</primary-type><secondary-type-list><secondary-type>Live</secondary-type></secondary-type-list></release-group>
<release-event-list><release-event><date>2001</date><area><name>United Kingdom</name><iso-3166-1-code-list><iso-3166-1-code>GB</iso-3166-1-code></iso-3166-1-code-list></area></release-event></release-event-list>
<medium-list><medium><format>CD</format><track-list count="3"/></medium><medium><format>CD</format><track-list count="2"/></medium></medium-list>
</release>
<release id="r2"><packaging></packaging></release>
<release><title>no id</title></release>
</release-list></metadata>)";

// The first medium claims far more tracks than it lists, and the second has position 3, for which
// the release in kReleaseReply, with its two media, has no counterpart.
const char* const kTrackReply = R"(<metadata><release id="r1"><medium-list count="2">
<medium position="1"><track-list count="2147483647">
<track position="1"><length>1499</length><recording><title>One</title></recording></track>
<track position="2"><length>2500</length><recording><title>Two</title></recording></track>
</track-list></medium>
<medium position="3"><track-list count="1"><track position="1"><recording><title>Lost</title></recording></track></track-list></medium>
</medium-list></release></metadata>)";

} // namespace

TEST(AlbumResults, ReleasesOfASearchReply) {
    util::XmlNode root;
    ASSERT_TRUE(root.LoadText(kReleaseReply));
    const auto releases = messages::ReleasesOfReply(root);
    ASSERT_EQ(releases.size(), 2u);
    const auto& r = releases[0];
    EXPECT_EQ(r.score(), "100");
    // The artist reads "Band UK", and the alias with that same text is not repeated, so one of the
    // two aliases is left.
    EXPECT_EQ(r.artist().name(), "Band UK");
    ASSERT_EQ(r.artist().aliases_size(), 1);
    EXPECT_EQ(r.artist().aliases(0), "The Band");
    // The packaging "None" leaves the field unset, while the empty element of the second release
    // sets it to an empty string. The two can be told apart only with has_packaging().
    EXPECT_FALSE(r.has_packaging());
    EXPECT_EQ(r.type(), "Album, Live");
    ASSERT_EQ(r.events_size(), 1);
    EXPECT_EQ(r.events(0), "2001, United Kingdom (GB)");
    EXPECT_TRUE(r.has_country());
    EXPECT_EQ(r.media_size(), 2);
    EXPECT_EQ(r.media(1).track_count(), 2);
    EXPECT_TRUE(releases[1].has_packaging());
    EXPECT_EQ(releases[1].packaging(), "");

    release_db::SearchResult result;
    for (const auto& release : releases) *result.add_releases() = release;
    const auto rows = messages::ReleaseRows(result);
    ASSERT_EQ(rows.size(), 2u);
    // A row is a pair of release index and medium index, so this one is the second medium of the
    // first release. The second release has no media and adds no row, which makes two rows in all.
    EXPECT_EQ(rows[1], (std::pair<int, int>(0, 1)));
}

TEST(AlbumResults, TracksRoundTheirLengthsAndCapTheCount) {
    util::XmlNode root;
    ASSERT_TRUE(root.LoadText(kReleaseReply));
    auto release = messages::ReleasesOfReply(root)[0];
    util::XmlNode tracks;
    ASSERT_TRUE(tracks.LoadText(kTrackReply));
    messages::FillTracks(release, tracks);
    ASSERT_EQ(release.media(0).tracks_size(), 2);
    // Lengths are given in milliseconds and kept in rounded seconds: 1499 becomes 1 and 2500
    // becomes 3. The second track starts at 1, where the first one ends. Only the tracks that are
    // really listed are stored, whatever count the reply states.
    EXPECT_EQ(release.media(0).tracks(0).length(), 1);
    EXPECT_EQ(release.media(0).tracks(0).offset(), 0);
    EXPECT_EQ(release.media(0).tracks(1).offset(), 1);
    EXPECT_EQ(release.media(0).tracks(1).length(), 3);
    // The track at position 3 must not end up in the second medium just because it is the second
    // one in the reply.
    EXPECT_EQ(release.media(1).tracks_size(), 0);
}

TEST(AlbumResults, RestoredOnlyForTheSameItem) {
    TestDir dir;
    const std::string path = dir / "make_album_data.2.bin";
    release_db::SearchResult result;
    result.set_artist("Band");
    result.add_releases()->set_id("r1");
    result.mutable_releases_view()->add_selected(1);
    ASSERT_TRUE(messages::SaveAlbumData(path, result));
    release_db::SearchResult back;
    // The two strings have to be equal for the data to be restored. Two empty ones are equal as
    // well and are still refused, since they name no item. back stays empty after both refusals.
    EXPECT_FALSE(messages::RestoreAlbumData(path, "zu+a", "zu+b", back));
    EXPECT_FALSE(messages::RestoreAlbumData(path, "", "", back));
    EXPECT_FALSE(back.has_artist());
    EXPECT_TRUE(messages::RestoreAlbumData(path, "zu+a", "zu+a", back));
    EXPECT_EQ(back.SerializeAsString(), result.SerializeAsString());
}

// ---------------------------------------------------------------------------
// List states

TEST(ListStates, ApplyTakesOnlyRowsThatExist) {
    lvctrl::State state;
    state.add_selected(2);
    state.add_selected(5);
    state.set_focused(-1);
    messages::ListRows rows;
    rows.selected.assign(4, false);
    messages::ApplyState(state, rows);
    // Of the stored rows 2 and 5 only 2 exists in a list of four, so 5 is ignored. This is how a
    // state saved for a longer list is applied to a shorter one.
    EXPECT_EQ(rows.selected, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(rows.focused, -1);
    EXPECT_EQ(rows.scroll, 0);
    state.set_focused(3);
    state.set_scroll(40);
    messages::ApplyState(state, rows);
    EXPECT_EQ(rows.focused, 3);
    EXPECT_EQ(rows.scroll, 40);

    const auto captured = messages::CaptureState(rows, 2, 17, false);
    // With the last argument false the scroll position is stored as 2 * 17 = 34, with true as the
    // plain 2.
    EXPECT_EQ(captured.scroll(), 34);
    EXPECT_EQ(captured.selected_size(), 1);
    EXPECT_EQ(messages::CaptureState(rows, 2, 17, true).scroll(), 2);
}

TEST(ListStates, PackedAndUnpackedSelectionsParseEqual) {
    lvctrl::State unpacked, packed;
    // Field 1 appears once per value here, while the next line has one length-delimited run of
    // both values. Parsers accept either, and writing uses the first form, so a packed input does
    // not come back byte for byte.
    ASSERT_TRUE(messages::Parse(unpacked, Bytes({0x08, 0x02, 0x08, 0x05})));
    ASSERT_TRUE(messages::Parse(packed, Bytes({0x0A, 0x02, 0x02, 0x05})));
    EXPECT_EQ(unpacked.SerializeAsString(), packed.SerializeAsString());
    EXPECT_EQ(Hex(packed.SerializeAsString()), "08 02 08 05");
}

TEST(ListStates, ColumnsScaleWithTheResolutionAndKeepDefaults) {
    const std::vector<messages::LcsColumn> table = {{1, 481, 0, true, -85, 3}, {2, 482, 0, false, -35, 2}};
    list_column_select::Settings stored;
    stored.set_dpi(96);
    auto* first = stored.add_columns();
    first->set_id(1);
    first->set_width(100);
    first->set_visible(true);
    first->set_order(0);
    // A repeated message field holds pointers to its elements, so adding this one does not move
    // the first, and the pointer taken above can still be read further down.
    auto* gone = stored.add_columns();
    gone->set_id(77);
    gone->set_width(50);
    gone->set_visible(true);
    const auto columns = messages::ApplyColumns(table, stored, 144);
    ASSERT_EQ(columns.size(), 2u);
    // Stored widths are scaled by the ratio of the resolutions: 100 * 144 / 96 = 150. The column
    // with id 77 is not in the table and disappears, and the second table entry, for which nothing
    // was stored, keeps its own unscaled width and gets the order -1.
    EXPECT_EQ(columns[0].width, 150);
    EXPECT_EQ(columns[0].order, 0);
    EXPECT_EQ(columns[1].width, -35);
    EXPECT_FALSE(columns[1].shown);
    EXPECT_EQ(columns[1].order, -1);

    EXPECT_EQ(list_column_select::Settings().dpi(), 96);
    list_column_select::Settings undated;
    *undated.add_columns() = *first;
    // Settings without a stored resolution count as made at 96, so 100 stays 100 there and becomes
    // 100 * 120 / 96 = 125 at 120.
    EXPECT_EQ(messages::ApplyColumns(table, undated, 96)[0].width, 100);
    EXPECT_EQ(messages::ApplyColumns(table, undated, 120)[0].width, 125);

    TestDir dir;
    // Saved at 144 with a width of 150 and loaded at 96, the column is back at 100. A missing file
    // gives the table's own widths.
    ASSERT_TRUE(messages::SaveColumnsFile(dir / "search_columns3.bin", columns, 144));
    const auto loaded = messages::LoadColumnsFile(dir / "search_columns3.bin", table, 96);
    EXPECT_EQ(loaded[0].width, 100);
    EXPECT_EQ(loaded[1].order, -1);
    const auto missing = messages::LoadColumnsFile(dir / "none.bin", table, 96);
    EXPECT_EQ(missing[0].width, -85);
    EXPECT_EQ(missing[0].order, -1);
}

// ---------------------------------------------------------------------------
// A second reader: protoc's own tools and the python runtime.

namespace {

using Maker = std::unique_ptr<google::protobuf::MessageLite> (*)();
template <typename M> std::unique_ptr<google::protobuf::MessageLite> Make() {
    return std::make_unique<M>();
}

// Maps the full protobuf type name to a function that makes an empty message of that type. The map
// is built on the first call and shared afterwards. A message type added to the .proto files needs
// an entry here, or the test below stops at the first name it cannot find.
const std::map<std::string, Maker>& Messages() {
    static const std::map<std::string, Maker> all = [] {
        std::map<std::string, Maker> m;
        auto add = [&](Maker maker) { m.emplace(maker()->GetTypeName(), maker); };
        add(Make<pb::Cui>), add(Make<pb::Dui>), add(Make<pb::VideoLogic>), add(Make<pb::HistoryLogic>);
        add(Make<pb::CuiActivity>), add(Make<pb::DuiActivity>), add(Make<pb::CuiHistory>), add(Make<pb::DuiHistory>);
        add(Make<pb::CuiSearchIntegrated>), add(Make<pb::DuiSearchIntegrated>), add(Make<pb::CuiVideo>);
        add(Make<pb::DuiVideo>), add(Make<pb::SiteSearch>), add(Make<pb::SiteSearchEx>), add(Make<pb::Destination>);
        add(Make<pb::SearchIntegrated>), add(Make<pb::SearchIntegratedLogic>), add(Make<pb::SearchContextMenuItem>);
        add(Make<pb::SearchContextMenu>), add(Make<pb::Context>), add(Make<pb::Tag>), add(Make<pb::Stream>);
        add(Make<pb::Chapter>), add(Make<pb::Container>), add(Make<pb::MediaSet>), add(Make<pb::Log>);
        add(Make<pb::Property>), add(Make<pb::TaskTarget>), add(Make<pb::TaskContext>), add(Make<pb::TasksList>);
        add(Make<pb::TaskListFeed>), add(Make<lvctrl::State>), add(Make<list_column_select::Column>);
        add(Make<list_column_select::Settings>), add(Make<dash::Segment>), add(Make<dash::SegList>);
        add(Make<dash::Property>), add(Make<dash::Representation>), add(Make<ssc_deridod::Published>);
        add(Make<ssc_deridod::NamedPublished>), add(Make<ssc_deridod::PublishedHistory>);
        add(Make<ssc_deridod::Location>), add(Make<ssc_deridod::NamedLocation>);
        add(Make<ssc_deridod::LocationHistory>), add(Make<ssc_deridod::Mixed>), add(Make<ssc_deridod::Video>);
        add(Make<ssc_deridod::Playlist>), add(Make<ssc_deridod::Channel>), add(Make<ssc_deridod::Related>);
        add(Make<ssc_deridod::WebExtra>), add(Make<ssc_deridod::Web>), add(Make<ssc_ytdl::Search>);
        add(Make<release_db::Artist>), add(Make<release_db::Track>), add(Make<release_db::Medium>);
        add(Make<release_db::Release>), add(Make<release_db::SearchResult>);
        add(Make<auto_feed::Storage>), add(Make<auto_feed::Info>), add(Make<auto_feed::Stats>);
        add(Make<auto_feed::Line>);
        return m;
    }();
    return all;
}

// Defined after kSource and kProtoDir because globals of one source file are initialized in the
// order in which they appear.
const std::string kReader = "/usr/bin/python3 '" + kSource + "/" + kProtoDir + "/tests/independent_reader.py'";

} // namespace

TEST(IndependentReader, EveryMessageReadsTheSameBothWays) {
    TestDir dir;
    int status = -1;
    Shell("mkdir -p '" + (dir / "gen") + "' && cd '" + kSource + "' && protoc -I. --python_out='" + (dir / "gen") + "' " +
              kProtoDir + "/*.proto",
          &status);
    ASSERT_EQ(status, 0);
    const std::string listing = Shell(kReader + " make '" + (dir / "gen") + "' '" + dir.path() + "'", &status);
    ASSERT_EQ(status, 0) << listing;

    std::istringstream lines(listing);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string type;
        words >> type;
        seen.insert(type);
        const auto found = Messages().find(type);
        ASSERT_NE(found, Messages().end()) << type;
        auto message = found->second();
        const std::string theirs = read_file(dir / (type + ".py.bin"));
        // An empty file would parse and compare equal to an empty message, so it would prove
        // nothing; each type must arrive with some content.
        ASSERT_FALSE(theirs.empty()) << type;
        ASSERT_TRUE(messages::Parse(*message, theirs)) << type;
        const std::string ours = message->SerializeAsString();
        EXPECT_EQ(Hex(ours), Hex(theirs)) << type;
        WriteFile(dir / (type + ".cc.bin"), ours);
        // protoc's raw decoding of our bytes names every field at the top.
        const std::string raw = "\n" + DecodeRaw(ours);
        int number;
        while (words >> number) {
            const std::string n = std::to_string(number);
            EXPECT_TRUE(raw.find("\n" + n + ": ") != std::string::npos || raw.find("\n" + n + " {") != std::string::npos)
                << type << " field " << n << raw;
        }
    }
    // Each name in the listing was found in the map, so equal counts mean that no type of the map
    // was passed over by the reader.
    EXPECT_EQ(seen.size(), Messages().size());
    // This second run has to come after the loop, which has put a .cc.bin file for each type into
    // the folder.
    const std::string report = Shell(kReader + " check '" + (dir / "gen") + "' '" + dir.path() + "'", &status);
    EXPECT_EQ(status, 0) << report;
}

TEST(IndependentReader, ProtocEncodesWhatWeWrite) {
    ssc_deridod::Web web;
    web.set_order(ssc_deridod::WEB_ORDER_VIEW_COUNT);
    web.mutable_filter()->set_four_k(true);
    web.set_offset(40);
    web.set_playlist_url(ssc_deridod::PLAYLIST_URL_DATA_API);
    EXPECT_EQ(Hex(web.SerializeAsString()),
              Hex(ProtocEncode("ssc_deridod.Web",
                               "order: WEB_ORDER_VIEW_COUNT filter { four_k: true } offset: 40 "
                               "playlist_url: PLAYLIST_URL_DATA_API",
                               "ssc_deridod_web.proto")));
    const std::string menu = ProtocEncode("pb.SearchContextMenu",
                                          "items { caption: \"@res:701\" query_pattern: \"q\" search { skip_next: true } }",
                                          "search_context_menu.proto");
    pb::SearchContextMenu parsed;
    ASSERT_TRUE(messages::Parse(parsed, menu));
    EXPECT_EQ(parsed.items(0).caption(), "@res:701");
    // Equal bytes show that reading and writing the message adds no field and changes no order
    // compared with what protoc produced.
    EXPECT_EQ(parsed.SerializeAsString(), menu);
    const std::string raw = DecodeRaw(messages::DefaultSearchContextMenu().SerializeAsString());
    EXPECT_NE(raw.find("1: \"@res:713\""), std::string::npos) << raw;
}

// ---------------------------------------------------------------------------
// Through the module's configuration stream and its profile folder

namespace {

// The payload of the record of guid in a configuration stream; empty when
// there is none.
std::string RecordOf(const std::string& stream, const GUID& guid) {
    // Walks the records one after the other: 16 bytes of GUID, the payload size as LE32, then the
    // payload. With a payload of 7 bytes the next record starts 27 bytes further on. The bytes are
    // widened through uint8_t because a plain char may be signed, and a size byte of 0x80 or more
    // would then spoil the sum.
    std::size_t at = 0;
    while (at + 20 <= stream.size()) {
        GUID got{};
        std::memcpy(&got, stream.data() + at, 16);
        const uint32_t size = uint8_t(stream[at + 16]) | uint8_t(stream[at + 17]) << 8 |
                              uint8_t(stream[at + 18]) << 16 | uint32_t(uint8_t(stream[at + 19])) << 24;
        if (got == guid) return stream.substr(at + 20, size);
        at += 20 + size;
    }
    return {};
}

} // namespace

TEST_F(StoredVariables, ConfigurationAndSearchFileComeBackEqual) {
    pb::SiteSearchEx page;
    page.mutable_site_search()->set_kind(pb::SITE_SEARCH_CHANNEL);
    page.mutable_site_search()->mutable_channel()->set_order(ssc_deridod::CHANNEL_ORDER_DATE);
    page.set_add_playlist_meta(true);
    stored::site_search_ex.set(page);
    pb::SearchContextMenu menu = stored::search_context_menu.get();
    menu.mutable_items(3)->set_query_pattern("[\"%artist%\" live]");
    stored::search_context_menu.set(menu);

    pb::TaskListFeed feed;
    feed.set_query("concerts");
    messages::StoredTaskList list;
    for (int32_t state : {7, 3, 0}) list.tasks.push_back(SampleTask(state));
    // This is the real file name in the profile folder and not a path in a test folder, so the
    // test removes the file at its end.
    const std::string file = messages::SearchPageFile();
    ASSERT_TRUE(messages::SaveSearchPage(file, feed, list));
    const std::string written = read_file(file);

    MemoryStream out;
    deridod_sdk::the_client().write_config(&out, tamberlyne_io::g_abort_dummy);
    const std::string menu_bytes = menu.SerializeAsString();
    EXPECT_EQ(Hex(RecordOf(out.bytes(), stored::search_context_menu.get_guid())),
              Hex("\x01" + le32(uint32_t(menu_bytes.size())) + menu_bytes));

    // Both variables go back to their defaults before the stream is read, so the values compared
    // afterwards must have come from it.
    stored::site_search_ex.reset();
    stored::search_context_menu.reset();
    MemoryStream in(out.bytes());
    deridod_sdk::the_client().read_config(&in, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(stored::site_search_ex.get().SerializeAsString(), page.SerializeAsString());
    EXPECT_EQ(stored::search_context_menu.get().SerializeAsString(), menu_bytes);

    pb::TaskListFeed loaded;
    messages::StoredTaskList tasks;
    ASSERT_TRUE(messages::LoadSearchPage(file, loaded, tasks));
    EXPECT_EQ(tasks.tasks.size(), 3u);
    ASSERT_TRUE(messages::SaveSearchPage(file, loaded, tasks));
    // State 3 was already written as 1 by the first save, so a load followed by another save
    // leaves the file as it was.
    EXPECT_EQ(read_file(file), written);
    util::RemovePath(file);
}
