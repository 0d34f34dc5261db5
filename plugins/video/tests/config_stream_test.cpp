// The component client's configuration stream, with three variables of this
// test program beside the catalogue: a JSON array (as the criteria
// repositories are), a message and one whose value is empty.
#include <gtest/gtest.h>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/cfgex_protobuf.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/exceptions.h"
#include "tests/support/test_messages.pb.h"

using namespace video_test;

namespace {

// Records how it was called; its value is always empty.
class EmptyValue : public cfgex::base {
public:
    EmptyValue() : cfgex::base(nullptr, GUID{0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}}) {}
    bool is_modified() const override { return false; }
    void reset() override {}
    // Asks for one byte and notes how many came. A reader given the whole stream instead of its
    // own record would take a byte of the next record here.
    void read_payload(tamberlyne_io::stream_reader& stream, tamberlyne_io::abort_callback& abort) override {
        ++reads;
        char c;
        read_bytes = stream.read(&c, 1, abort);
    }
    void write_payload(tamberlyne_io::stream_writer&, tamberlyne_io::abort_callback&) const override {}
    cfgex::export_value_t export_value() const override { return std::string(); }
    int reads = 0;
    std::size_t read_bytes = 0;
};

// These globals join the writer list when they are constructed, so a written stream holds their
// records beside those of the settings.
cfgex::json_array g_repository(GUID{0x1A2B3C4D, 0x5E6F, 0x7081, {0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09}});
EmptyValue g_empty;
cfgex::protobuf_t<video_test::History> g_history(
    GUID{0x2B3C4D5E, 0x6F70, 0x8192, {0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09, 0x1A}});

// Spells out the stored byte order: the first three fields go least significant byte first, the
// last eight bytes as they stand. A Data1 of 0x1A2B3C4D gives 4D 3C 2B 1A.
std::string guid_bytes(const GUID& g) {
    std::string b(16, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(g.Data1 >> (8 * i));
    b[4] = char(g.Data2);
    b[5] = char(g.Data2 >> 8);
    b[6] = char(g.Data3);
    b[7] = char(g.Data3 >> 8);
    for (int i = 0; i < 8; ++i) b[8 + i] = char(g.Data4[i]);
    return b;
}

// The size counts the payload alone. A modified port has 5 payload bytes, so its whole record
// takes 16 + 4 + 5 = 25.
std::string record(const GUID& g, const std::string& payload) {
    return guid_bytes(g) + le32(uint32_t(payload.size())) + payload;
}

std::string modified(const std::string& value) {
    return std::string(1, '\1') + value;
}

void read_stream(const std::string& bytes) {
    MemoryStream s(bytes);
    deridod_sdk::the_client().read_config(&s, tamberlyne_io::g_abort_dummy);
}

class ConfigStream : public SettingsTest {};

} // namespace

TEST_F(ConfigStream, WritesOneRecordPerVariableInWriterOrderAndReadsThemBack) {
    settings::net_proxy_port.set(3128);
    settings::net_user_agent.set("agent");
    settings::video_popup_zoom.set(zu::video::Zoom::custom);
    g_repository.set({util::json::Value("a"), util::json::Value(int64_t(1))});
    MemoryStream out;
    deridod_sdk::the_client().write_config(&out, tamberlyne_io::g_abort_dummy);

    // Walk the records: GUID, size, payload, in writer-list order.
    const std::string& b = out.bytes();
    std::size_t at = 0;
    for (cfgex::base* v = cfgex::writer_list(); v; v = v->next_writer()) {
        // Fatal on purpose: without a full 20-byte header, the indexing below would run past the
        // end of the stream.
        ASSERT_LE(at + 20, b.size());
        EXPECT_EQ(b.substr(at, 16), guid_bytes(v->get_guid())) << v->name();
        // The bytes are made unsigned first, as a negative char would spread its sign over the
        // higher bits. The top byte is widened before the shift so that it cannot reach the sign
        // bit of an int.
        const uint32_t size = uint8_t(b[at + 16]) | uint8_t(b[at + 17]) << 8 | uint8_t(b[at + 18]) << 16 |
                              uint32_t(uint8_t(b[at + 19])) << 24;
        EXPECT_EQ(b.substr(at + 20, size), payload_of(*v)) << v->name();
        at += 20 + size;
    }
    // The walk must end exactly at the last byte, so no record is left over and no size is off.
    EXPECT_EQ(at, b.size());

    // Clears the values first, so that what is checked below must have come from the stream.
    reset_all();
    read_stream(b);
    EXPECT_EQ(settings::net_proxy_port.get(), 3128u);
    EXPECT_EQ(settings::net_user_agent.get(), "agent");
    EXPECT_EQ(settings::video_popup_zoom.get(), zu::video::Zoom::custom);
    EXPECT_EQ(g_repository.get().size(), 2u);
}

TEST_F(ConfigStream, EmptyStreamLeavesEveryVariableAtItsDefault) {
    read_stream("");
    for (cfgex::base* v = cfgex::writer_list(); v; v = v->next_writer()) EXPECT_FALSE(v->is_modified()) << v->name();
}

TEST_F(ConfigStream, StrayBytesShorterThanAGuidAtTheEndAreIgnored) {
    // Stops at 15 because 16 stray bytes would make a full GUID with no size behind it, which
    // counts as truncation. The port differs in each round, so a value left from the round before
    // cannot pass.
    for (std::size_t stray = 1; stray <= 15; ++stray) {
        reset_all();
        const std::string bytes =
            record(settings::net_proxy_port.get_guid(), modified(le32(8000 + uint32_t(stray)))) + std::string(stray, 'x');
        EXPECT_NO_THROW(read_stream(bytes)) << stray;
        EXPECT_EQ(settings::net_proxy_port.get(), 8000 + stray);
    }
}

TEST_F(ConfigStream, UnknownGuidIsSkippedBySize) {
    const GUID unknown{0xDEADBEEF, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The 37 bytes can only be passed over by the record's size; a wrong step would lose the port
    // record behind them.
    read_stream(record(unknown, std::string(37, 'z')) + record(settings::net_proxy_port.get_guid(), modified(le32(1234))));
    EXPECT_EQ(settings::net_proxy_port.get(), 1234u);
}

TEST_F(ConfigStream, SizePastTheEndIsTruncation) {
    // The record announces 100 bytes where 7 follow. The same error is expected for a GUID nobody
    // owns, and for a stream that ends inside the size field.
    const std::string cut = guid_bytes(settings::net_user_agent.get_guid()) + le32(100) + modified(le32(2) + "ab");
    EXPECT_THROW(read_stream(cut), tamberlyne_io::exception_io_data_truncation);
    const std::string unknown_cut = guid_bytes(GUID{0xDEADBEEF, 0, 0, {}}) + le32(100) + "abc";
    EXPECT_THROW(read_stream(unknown_cut), tamberlyne_io::exception_io_data_truncation);
    const std::string size_cut = guid_bytes(settings::net_user_agent.get_guid()) + "\x01\x00";
    EXPECT_THROW(read_stream(size_cut), tamberlyne_io::exception_io_data_truncation);
}

TEST_F(ConfigStream, EmptyValueIsGuidAndSizeZero) {
    MemoryStream out;
    deridod_sdk::the_client().write_config(&out, tamberlyne_io::g_abort_dummy);
    const std::string expected = guid_bytes(g_empty.get_guid()) + le32(0);
    EXPECT_NE(out.bytes().find(expected), std::string::npos);
    // The variable is on the writer list and reads count up over the whole program, so the counter
    // starts from zero here.
    g_empty.reads = 0;
    read_stream(expected);
    // An empty payload still reaches its variable once and is not skipped as if the record were
    // absent.
    EXPECT_EQ(g_empty.reads, 1);
    EXPECT_EQ(g_empty.read_bytes, 0u);
}

TEST_F(ConfigStream, ADataErrorStaysInsideItsRecord) {
    // The string's length runs past its record: that variable resets, the
    // bytes it left are skipped and the next record loads.
    settings::net_user_agent.set("old");
    // The string claims 50 bytes where 5 follow, but the record's own size is right, so the reader
    // still knows where the next one starts. That separates this case from a record size past the
    // end, which stops the whole read.
    const std::string bytes = record(settings::net_user_agent.get_guid(), modified(le32(50) + "short")) +
                              record(settings::net_proxy_port.get_guid(), modified(le32(4321)));
    read_stream(bytes);
    EXPECT_EQ(settings::net_user_agent.get(), "");
    EXPECT_EQ(settings::net_proxy_port.get(), 4321u);
}

TEST_F(ConfigStream, ABrokenJsonRecordInTheMiddleLeavesLaterRecordsLoading) {
    LogRecorder log;
    // Damaged inside, as it claims 5 bytes where 4 follow and the array is never closed, yet
    // framed correctly. The valid records on both sides show that loading goes on past it.
    const std::string broken = modified(le32(5) + "[1,2");
    const std::string bytes = record(settings::net_proxy_port.get_guid(), modified(le32(1111))) +
                              record(g_repository.get_guid(), broken) +
                              record(settings::net_user_agent.get_guid(), modified(le32(3) + "new")) +
                              record(settings::video_popup_zoom.get_guid(), modified(le32(1)));
    read_stream(bytes);
    EXPECT_EQ(settings::net_proxy_port.get(), 1111u);
    EXPECT_TRUE(g_repository.get().empty());
    EXPECT_EQ(settings::net_user_agent.get(), "new");
    EXPECT_EQ(settings::video_popup_zoom.get(), zu::video::Zoom::fixed);
    bool warned = false;
    for (const std::string& line : log.lines())
        warned |= line.find("failed to read cfg 1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809, reset to default: ") !=
                  std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(ConfigStream, TheLaterOfTwoRecordsWins) {
    // Records are applied in stream order, so a repeated GUID is no error and simply overwrites.
    read_stream(record(settings::net_proxy_port.get_guid(), modified(le32(1000))) +
                record(settings::net_proxy_port.get_guid(), modified(le32(2000))));
    EXPECT_EQ(settings::net_proxy_port.get(), 2000u);
}

TEST_F(ConfigStream, MessagesRoundTripAndABrokenOneLeavesLaterRecordsLoading) {
    video_test::History h;
    h.set_last("x");
    h.add_ids(7);
    g_history.set(h);
    const std::string good = payload_of(g_history);
    // A message is stored like a string: flag, length of its serialized form, then those bytes.
    EXPECT_EQ(good, modified(le32(uint32_t(h.SerializeAsString().size())) + h.SerializeAsString()));
    g_history.reset();
    EXPECT_EQ(payload_of(g_history), std::string(1, '\0'));
    load_payload(g_history, good);
    EXPECT_EQ(g_history.get().ids(0), 7);

    LogRecorder log;
    // Field 1 declares 100 bytes of text where 2 follow: not a message.
    const std::string broken = modified(le32(4) + std::string("\x0a\x64" "ab", 4));
    // In the broken message 0x0a is the tag of field 1 with a length, and 0x64 is that length,
    // 100. Its literal is split after \x64 because a hex escape takes in all hex digits that
    // follow, so a and b would be swallowed.
    read_stream(record(settings::net_proxy_port.get_guid(), modified(le32(2222))) + record(g_history.get_guid(), broken) +
                record(settings::net_user_agent.get_guid(), modified(le32(5) + "later")));
    EXPECT_FALSE(g_history.is_modified());
    EXPECT_EQ(settings::net_proxy_port.get(), 2222u);
    EXPECT_EQ(settings::net_user_agent.get(), "later");
    bool warned = false;
    for (const std::string& line : log.lines())
        warned |= line.find("failed to read cfg 2B3C4D5E-6F70-8192-A3B4-C5D6E7F8091A, reset to default: could not parse "
                            "protomsg") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(ConfigStream, AnOversizedMessageLengthIsRefusedUnread) {
    // Holds a length one above the limit and no message bytes. The variable ends at its default,
    // and no exception leaves the load.
    load_payload(g_history, modified(le32(cfgex::kMaxMessageSize + 1)));
    EXPECT_FALSE(g_history.is_modified());
}
