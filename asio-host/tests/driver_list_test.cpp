// Listing drivers from the driver list file, probing their channels, and
// opening them by CLSID.
#include "asio-host/driver_list.h"
#include "asio-host/tests/support/host_client.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace asiotest;

namespace {

// Runs the host on a driver list written by the fixture and decodes the raw replies. Command 2
// lists the drivers, with or without probing them, 3 shows a control panel, 4 opens a driver and 5
// lists the channels of the open one. The fixture mixes working entries with a missing module, an
// unreadable id and a file that is no module, so each way to fail has its entry. The last test
// calls the CLSID parser directly, without a host.
struct listedChannel {
    int32_t type;
    std::string name; // all 32 bytes
};

struct listedDriver {
    byteVector clsid;
    std::u16string name;
    std::vector<listedChannel> channels;
};

// Reads the reply in the order session::listDrivers writes it: a count, then for each driver 16 id
// bytes, the name length, the name, the channel count and 36 bytes per channel. `at` is the shared
// cursor, which take32 moves through its reference capture.
std::vector<listedDriver> parseList(const byteVector& body) {
    std::size_t at = 0;
    auto take32 = [&] {
        const uint32_t v = u32At(body, at);
        at += 4;
        return v;
    };
    std::vector<listedDriver> list(take32());
    for (auto& entry : list) {
        entry.clsid.assign(body.begin() + long(at), body.begin() + long(at) + 16);
        at += 16;
        const uint32_t length = take32();
        // The length counts UTF-16 units, so the cursor moves two bytes per step, low byte first.
        for (uint32_t i = 0; i < length; ++i, at += 2)
            entry.name.push_back(char16_t(body[at] | body[at + 1] << 8));
        entry.channels.resize(take32());
        for (auto& channel : entry.channels) {
            channel.type = int32_t(take32());
            // The explicit length keeps zero bytes and whatever follows them, which a plain C
            // string would cut off.
            channel.name.assign(reinterpret_cast<const char*>(body.data() + at), 32);
            at += 32;
        }
    }
    // The cursor must end exactly at the end of the body; surplus bytes mean that the layout was
    // misread.
    EXPECT_EQ(at, body.size());
    return list;
}

// Copies the text with its terminating zero and leaves the filler behind it: "Out 1" gives 5
// characters, a zero and 26 fillers. The text may have at most 31 characters.
std::string paddedName(const std::string& text, char filler) {
    std::string name(32, filler);
    std::memcpy(name.data(), text.c_str(), text.size() + 1);
    return name;
}

class DriverList : public ::testing::Test {
protected:
    // Of these five entries, "Gone" names a file that does not exist and drops out of the list,
    // which is why the tests count four.
    void SetUp() override {
        fake.addDriver(fakeA, "Fake A \xc3\xa9");
        fake.addDriver("{0C000003-0000-0000-0000-000000000000}", "Gone", fake.dir() + "/missing.so");
        fake.addDriver("not a clsid", "Unparsed");
        fake.addDriver(fakeB, "Fake B");
        fake.addDriver("{0D000004-0000-0000-0000-000000000000}", "Not a module", fake.dir() + "/script");
        // The first line gives the two channel types expected of fakeA. The bracketed parts apply
        // to single drivers: one output with a failing channel query for fakeB, and a failing init
        // for the last.
        fake.script("types 16,17\n[0B000002]\nchannelInfoFails 1\noutputs 1\n[00000000]\ninit 0");
    }
    // Each call starts a fresh host, so nothing is left over from an earlier listing.
    std::vector<listedDriver> list(uint32_t probe) {
        hostProcess host(fake.environment());
        const reply r = host.call(2, u32s({probe}));
        EXPECT_EQ(r.ok, 1u) << r.text();
        return parseList(r.body);
    }

    fakeSetup fake;
};

TEST_F(DriverList, ListsEntriesInFileOrderWithoutMissingModules) {
    const auto drivers = list(0);
    ASSERT_EQ(drivers.size(), builtinDrivers + 4);
    // Built-in drivers come first in the list, so the fakes are indexed from behind them.
    const listedDriver* fakes = drivers.data() + builtinDrivers;
    EXPECT_EQ(fakes[0].clsid, clsidBytes(fakeA));
    EXPECT_EQ(fakes[0].name, u"Fake A \u00e9");
    // An id that cannot be parsed does not remove the entry; it keeps its place and its name.
    EXPECT_EQ(fakes[1].clsid, byteVector(16, 0));
    EXPECT_EQ(fakes[1].name, u"Unparsed");
    EXPECT_EQ(fakes[2].clsid, clsidBytes(fakeB));
    EXPECT_EQ(fakes[3].name, u"Not a module");
    // Without probing, even the working drivers report no channels.
    for (const auto& entry : drivers)
        EXPECT_TRUE(entry.channels.empty());
}

TEST_F(DriverList, ProbingListsChannelsAsTheDriverLeftThem) {
    const auto drivers = list(1);
    ASSERT_EQ(drivers.size(), builtinDrivers + 4);
    const listedDriver* fakes = drivers.data() + builtinDrivers;
    ASSERT_EQ(fakes[0].channels.size(), 2u);
    EXPECT_EQ(fakes[0].channels[0].type, 16);
    // The filler after the zero shows that the host passes on all 32 bytes and does not tidy up
    // the name.
    EXPECT_EQ(fakes[0].channels[0].name, paddedName("Out 1", 'A'));
    EXPECT_EQ(fakes[0].channels[1].type, 17);
    EXPECT_EQ(fakes[0].channels[1].name, paddedName("Out 2", 'B'));
    // A failing channel query reads as type -1, "error".
    ASSERT_EQ(fakes[2].channels.size(), 1u);
    // The driver is still listed with its one channel; the failure marks the channel, not the
    // whole list.
    EXPECT_EQ(fakes[2].channels[0].type, -1);
    EXPECT_EQ(fakes[2].channels[0].name, paddedName("error", '\0'));
    // The zero CLSID finds the driver, whose init fails; a file that is no module cannot be created.
    EXPECT_TRUE(fakes[1].channels.empty());
    EXPECT_TRUE(fakes[3].channels.empty());
#ifdef TAM_ASIO_JACK_TESTS
    EXPECT_EQ(drivers[0].name, u"JACK");
    EXPECT_EQ(drivers[0].clsid, clsidBytes("{5E1A7C2B-3F54-4B8E-9C1D-6A0F2B7E4D31}"));
    EXPECT_TRUE(drivers[0].channels.empty()) << "no server runs under this name";
#endif
}

struct openCase {
    std::string clsid;
    uint32_t ok;
    const char* text;
};

// Joins the fixture's driver list with a parameter, so each case runs against the same five
// entries.
class DriverOpen : public DriverList, public ::testing::WithParamInterface<openCase> {};

TEST_P(DriverOpen, ReportsWhatWentWrong) {
    hostProcess host(fake.environment());
    const reply r = host.call(4, clsidBytes(GetParam().clsid));
    EXPECT_EQ(r.ok, GetParam().ok);
    EXPECT_EQ(r.text(), GetParam().text);
    // Only an open driver lists its channels.
    EXPECT_EQ(host.call(5).ok, GetParam().ok);
}

// A listed driver whose module is missing gets the same text as an id that is not in the list. A
// file that exists but cannot be loaded, and a driver whose init fails, each have a text of their
// own.
INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverOpen,
    ::testing::Values(openCase{fakeA, 1, ""},
                      openCase{"{0C000003-0000-0000-0000-000000000000}", 0, "Driver not found"},
                      openCase{"{00000000-0000-0000-0000-000000000000}", 0,
                               "Could not initialize the driver"},
                      openCase{"{0D000004-0000-0000-0000-000000000000}", 0, "Could not open the driver"},
                      openCase{"{0E000005-0000-0000-0000-000000000000}", 0, "Driver not found"}));

TEST_F(DriverList, OpenListsTheChannelsOfTheDriver) {
    hostProcess host(fake.environment());
    ASSERT_EQ(host.call(4, clsidBytes(fakeA)).ok, 1u);
    const reply r = host.call(5);
    ASSERT_EQ(r.ok, 1u);
    // The count takes 4 bytes, and each of the two channels 36: 4 for the type and 32 for the
    // name.
    ASSERT_EQ(r.body.size(), 4u + 2 * 36);
    EXPECT_EQ(u32At(r.body, 0), 2u);
    // The second channel starts at 4 + 36 = 40, and its type comes first.
    EXPECT_EQ(u32At(r.body, 36 + 4), 17u);
}

TEST_F(DriverList, FailedOpenLeavesNoDriverOpen) {
    hostProcess host(fake.environment());
    ASSERT_EQ(host.call(4, clsidBytes(fakeA)).ok, 1u);
    // With 15 bytes the id is refused, but only after the session has let go of the driver it had.
    // So command 5 finds none open, and the last recorded call is the release.
    byteVector shortId = clsidBytes(fakeB);
    shortId.pop_back();
    EXPECT_EQ(host.call(4, shortId).text(), "Invalid argument");
    EXPECT_EQ(host.call(5).text(), "Driver not open");
    EXPECT_EQ(fake.calls().back(), "release");
}

TEST_F(DriverList, ControlPanelUsesAnInstanceOfItsOwn) {
    hostProcess host(fake.environment());
    ASSERT_EQ(host.call(4, clsidBytes(fakeA)).ok, 1u);
    ASSERT_EQ(host.call(7, u32s({48000, 16, 0})).ok, 1u);
    const reply r = host.call(3, clsidBytes(fakeB));
    EXPECT_EQ(r.ok, 1u) << r.text();
    const auto calls = fake.calls();
    // Only the last three calls count here; the ones before belong to the session opened first.
    const std::vector<std::string> tail(calls.end() - 3, calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"init", "controlPanel", "release"}));
    // Nothing was written, so the whole queue of 16 frames must still be free.
    EXPECT_EQ(host.call(9).body, u32s({16})) << "the open session is untouched";
    EXPECT_EQ(host.call(3, clsidBytes("{0C000003-0000-0000-0000-000000000000}")).text(), "Driver not found");
}

TEST(DriverClsid, ParsesTheTextIntoTheMemoryLayout) {
    asiohost::clsid id{};
    ASSERT_TRUE(asiohost::parseClsid("{5E1A7C2B-3F54-4b8e-9C1D-6A0F2B7E4D31}", id));
    // The first three groups are stored low byte first, so 5E1A7C2B becomes 2B 7C 1A 5E; the last
    // two keep the order of the text. The lower-case digits in the input must be accepted as well.
    const asiohost::clsid expected = {0x2B, 0x7C, 0x1A, 0x5E, 0x54, 0x3F, 0x8E, 0x4B,
                                      0x9C, 0x1D, 0x6A, 0x0F, 0x2B, 0x7E, 0x4D, 0x31};
    EXPECT_EQ(id, expected);
    // Among these are a text without braces, one a digit short, one with a G where a hex digit
    // belongs and one with a plus sign in place of a dash.
    for (const char* bad :
         {"5E1A7C2B-3F54-4B8E-9C1D-6A0F2B7E4D31", "{5E1A7C2B-3F54-4B8E-9C1D-6A0F2B7E4D3}",
          "{5E1A7C2B-3F54-4B8E-9C1D-6A0F2B7E4D3G}", "{5E1A7C2B+3F54-4B8E-9C1D-6A0F2B7E4D31}", ""})
        EXPECT_FALSE(asiohost::parseClsid(bad, id)) << bad;
}

} // namespace
