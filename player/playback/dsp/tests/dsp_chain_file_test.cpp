/*
 * Writes small DSP chains as JSON text and reads them back, and feeds hand-built binary records to
 * the two legacy readers. The JSON tests go through files in the scope's temporary folder or
 * straight through parseDSP and formatDSP. The legacy tests put the bytes together with u32 and
 * guid_bytes, run them through an in-memory stream, and check what was already delivered when the
 * reader throws.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "player/playback/dsp/dsp_chain_file.h"
#include "sdk/filesystem/stream_ops.h"
#include "player/playback/tests/support/playback_test_env.h"

using namespace playback_test;

namespace {

// In text this is 01234567-89AB-CDEF-0123-456789ABCDEF. In memory on a little-endian machine the
// first three fields are byte-swapped, so guid_bytes starts with 67 45 23 01.
const GUID owner = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// The data bytes 01 02 03 are exactly one base64 group, "AQID", so no padding appears in the
// expected text. The name may be null.
dsp_chain_config_impl one_item(const char* name) {
    dsp_chain_config_impl chain;
    chain.add_item(dsp_preset(owner, "\x01\x02\x03", 3), name);
    return chain;
}

// Low byte first: u32(0x2000001) gives 01 00 00 02. The braces pick the initializer-list
// constructor, which keeps zero bytes.
std::string u32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string guid_bytes(const GUID& g) {
    return std::string(reinterpret_cast<const char*>(&g), 16);
}

TEST(DspChainFile, OneItemIsWrittenAsSevenLinesWithoutBomOrFinalNewline) {
    scope env;
    const std::string path = env.folder + "/chain.tlyn-dsp";
    tlyn::exportDSP(path.c_str(), one_item("Equalizer"));
    EXPECT_EQ(file_content(path), "[\n"
                                  "  {\n"
                                  "    \"data\": \"AQID\",\n"
                                  "    \"guid\": \"01234567-89AB-CDEF-0123-456789ABCDEF\",\n"
                                  "    \"name\": \"Equalizer\"\n"
                                  "  }\n"
                                  "]");
}

TEST(DspChainFile, EmptyChainIsBracketsAroundTwoLineBreaks) {
    EXPECT_EQ(tlyn::formatDSP(dsp_chain_config_impl()), "[\n\n]");
}

TEST(DspChainFile, ImportReadsWhatExportWrote) {
    scope env;
    const std::string path = env.folder + "/chain.tlyn-dsp";
    tlyn::exportDSP(path.c_str(), one_item("Quote \" and \\ slash"));
    const auto chain = tlyn::importDSP(path.c_str(), tamberlyne_io::g_abort_dummy);
    ASSERT_EQ(chain.get_count(), 1u);
    EXPECT_STREQ(chain.get_name(0), "Quote \" and \\ slash");
    // The imported chain has a name and the expected one has none, so equals must leave names out;
    // that is why the name is checked separately above.
    EXPECT_TRUE(chain.equals(one_item(nullptr)));
}

// With items at 0 the guid and data fields are not looked at.
struct lenient_case {
    const char* label;
    const char* text;
    std::size_t items;
    GUID guid;
    std::string data;
};

TEST(DspChainFile, ReadsLeniently) {
    // The doubled backslash puts a JSON \n escape inside the base64, so the decoder meets a real
    // line break. In "AQIDBA", AQID gives 01 02 03 and the unpadded BA gives 04.
    const lenient_case cases[] = {
        {"object root", "{\"data\": \"AQID\"}", 0, zcl::guid_null, ""},
        {"line breaks and no padding",
         "[{\"data\": \"AQ\\nID\", \"guid\": \"01234567-89AB-CDEF-0123-456789ABCDEF\"}]", 1, owner,
         "\x01\x02\x03"},
        {"unpadded tail", "[{\"data\": \"AQIDBA\"}]", 1, zcl::guid_null, "\x01\x02\x03\x04"},
        {"byte-order mark", "\xEF\xBB\xBF[{\"guid\": \"01234567-89AB-CDEF-0123-456789ABCDEF\"}]", 1, owner,
         ""},
        {"braced guid", "[{\"guid\": \"{01234567-89AB-CDEF-0123-456789ABCDEF}\", \"data\": \"AQID\"}]", 1,
         owner, "\x01\x02\x03"},
        {"element not an object", "[42]", 1, zcl::guid_null, ""},
        {"short guid", "[{\"guid\": \"0123\"}]", 1, zcl::guid_null, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto chain = tlyn::parseDSP(c.text);
        ASSERT_EQ(chain.get_count(), c.items);
        if (!c.items) continue;
        EXPECT_EQ(chain.get_item(0).get_owner(), c.guid);
        EXPECT_EQ(std::string(static_cast<const char*>(chain.get_item(0).get_data()),
                              chain.get_item(0).get_data_size()),
                  c.data);
    }
}

TEST(DspChainFile, GuidOnlyElementGainsAnEmptyDataMemberWhenWritten) {
    const auto chain = tlyn::parseDSP("[{\"guid\": \"01234567-89AB-CDEF-0123-456789ABCDEF\"}]");
    EXPECT_NE(tlyn::formatDSP(chain).find("\"data\": \"\""), std::string::npos);
}

TEST(DspChainFile, SyntaxErrorsAndMissingFilesThrow) {
    scope env;
    const std::string broken = env.write_file("broken.tlyn-dsp", "[{");
    EXPECT_ANY_THROW(tlyn::importDSP(broken.c_str(), tamberlyne_io::g_abort_dummy));
    EXPECT_THROW(tlyn::importDSP((env.folder + "/none.tlyn-dsp").c_str(), tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
}

TEST(LegacyChainRecord, OversizedSecondPresetFailsAfterTheFirst) {
    // Layout: preset count, then per preset a 16-byte GUID, a data size and the data. The second
    // size is 33,554,433, one more than 32 MiB, and no data follows it.
    const std::string bytes = u32(2) + guid_bytes(owner) + u32(1) + "x" + guid_bytes(owner) + u32(0x2000001);
    tamberlyne_io::memory_stream_reader stream(bytes);
    dsp_chain_config_impl chain;
    EXPECT_THROW(tlyn::read_legacy_chain(stream, chain, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_data);
    // Items go straight into the caller's chain, so the first one stays there after the throw.
    ASSERT_EQ(chain.get_count(), 1u);
    EXPECT_EQ(chain.get_item(0).get_data_size(), 1u);
}

TEST(LegacyPresetList, EntriesAreSavedAsTheyAreReadUntilOneIsCutShort) {
    const std::string chain_record = u32(1) + guid_bytes(owner) + u32(2) + "ab";
    // Each entry is a name length, the name and a chain record. The third promises 10 data bytes
    // but only the 5 of "short" follow.
    const std::string bytes = u32(3) + u32(3) + "one" + chain_record + u32(3) + "two" + chain_record + u32(5) +
                              "three" + u32(1) + guid_bytes(owner) + u32(10) + "short";
    tamberlyne_io::memory_stream_reader stream(bytes);
    std::vector<std::string> saved;
    EXPECT_THROW(tlyn::read_legacy_preset_list(
                     stream, [&](const char* name, const dsp_chain_config&) { saved.emplace_back(name); },
                     tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io);
    EXPECT_EQ(saved, (std::vector<std::string>{"one", "two"}));
}

} // namespace
