// Decoder presets: claiming paths, argument splitting, the exchange file,
// the stored setting in a real config.sqlite and the file types.
#include "plugins/ffmpeg-decoder/decoder_presets.h"

#include <gtest/gtest.h>

#include "foundation/kv/exceptions.h"
#include "player/core/config/config_store.h"
#include "plugins/ffmpeg-decoder/decoder_presets_file.h"
#include "plugins/ffmpeg-decoder/tests/support/stored_config.h"
#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/service/component.h"
#include "sdk/input/input_file_type.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace media_test;
using ffmpeg_decoder::decoderDesc_t;
using tamberlyne_io::g_abort_dummy;

namespace {

constexpr uint16_t on = decoderDesc_t::enabled;
// Written out here instead of taken from the plugin, so that a change of the key, which would lose
// the users' stored presets, makes these tests fail.
constexpr const char* stored_key = "cfg_var.DA127E77-D0CE-4560-AC17-7003831B0305";

// The built-in presets start disabled, so a test switches on those it needs by name. A name that
// matches no preset changes nothing and gives no error.
std::vector<decoderDesc_t> defaultsWith(std::initializer_list<const char*> enabledNames) {
    std::vector<decoderDesc_t> list = ffmpeg_decoder::defaultDecoders();
    for (auto& desc : list)
        for (const char* name : enabledNames)
            if (desc.formatName == name) desc.flags |= on;
    return list;
}

// The name of the preset that claims path, or "" when none does.
std::string claimant(const std::vector<decoderDesc_t>& list, const char* path) {
    // A preset with an empty name would look the same as no claim, so the lists used with this
    // helper name each preset they expect to win.
    decoderDesc_t found;
    return ffmpeg_decoder::findDecoderDescIn(list, path, found) ? found.formatName : "";
}

TEST(DecoderPresets, ClaimPathsAsTheCasesShow) {
    const std::vector<decoderDesc_t> custom = {{"*.ape; *.tak", "Either", "", "", on}};
    // The masks differ only in case, so both match "/m/a.mka" and the order of the list alone
    // decides.
    const std::vector<decoderDesc_t> twice = {{"*.mka", "First", "", "", on},
                                              {"*.MKA", "Second", "", "", on}};
    const std::vector<decoderDesc_t> disabledFirst = {{"*.mka", "Off", "", "", 0},
                                                      {"*.mka", "On", "", "", on}};
    const struct {
        const char* what;
        std::vector<decoderDesc_t> list;
        const char* path;
        const char* claimedBy;
    } cases[] = {
        {"defaults claim nothing", ffmpeg_decoder::defaultDecoders(), "/m/a.tak", ""},
        {"defaults claim no address", ffmpeg_decoder::defaultDecoders(), "https://h/index.m3u8", ""},
        {"TAK enabled", defaultsWith({"TAK"}), "/m/a.tak", "TAK"},
        {"case does not matter", defaultsWith({"TAK"}), "file:///m/A.TAK", "TAK"},
        {"a further extension is another file", defaultsWith({"TAK"}), "/m/a.TAK.bak", ""},
        {"query cut before matching", defaultsWith({"HLS"}), "https://h/index.m3u8?t=1", "HLS"},
        {"address presets match the whole path", defaultsWith({"HLS"}), "https://h/index.m3u8.txt", ""},
        {"file presets match the file name only", defaultsWith({"TAK"}), "/m/x.tak/a.flac", ""},
        {"list with a space claims the first", custom, "/m/a.ape", "Either"},
        {"list with a space claims the second", custom, "/m/a.TAK", "Either"},
        {"the earlier of two wins", twice, "/m/a.mka", "First"},
        {"disabled presets are skipped", disabledFirst, "/m/a.mka", "On"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(claimant(c.list, c.path), c.claimedBy) << c.what;
}

TEST(DecoderPresets, SplitArgumentsAsTheCasesShow) {
    // Only the space separates, so a tab stays inside its word. Quotes group and then vanish, even
    // in the middle of a word: p"q r"s becomes "pq rs". An empty pair of quotes yields no
    // argument, and a quote left open reaches to the end of the text.
    const struct {
        const char* text;
        std::vector<std::string> arguments;
    } cases[] = {
        {"-opt \"quoted value\"  -x 1", {"-opt", "quoted value", "-x", "1"}},
        {"  ", {}},
        {"a\tb", {"a\tb"}},
        {"\"\" x", {"x"}},
        {"-f \"unclosed rest", {"-f", "unclosed rest"}},
        {"p\"q r\"s", {"pq rs"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ffmpeg_decoder::splitArguments(c.text), c.arguments) << c.text;
}

TEST(DecoderPresets, ExportIsOneLineInTheExchangeFormat) {
    // The first built-in preset has no flag elements to write, so this shows the bare record with
    // the order of its elements and the empty ffmpegExtraArgs kept.
    const std::string tak = ffmpeg_decoder::exportDecoderConfig({ffmpeg_decoder::defaultDecoders()[0]});
    EXPECT_EQ(tak, "<?xml version=\"1.0\"?><commandLineDecoders><format><formatName>TAK</formatName>"
                   "<decodeCommand>ffmpeg -i %s %d</decodeCommand><fileTypeMask>*.TAK</fileTypeMask>"
                   "<tagFormats>APEv2</tagFormats><ffmpegExtraArgs></ffmpegExtraArgs></format>"
                   "</commandLineDecoders>");
    // 0x0107 sets four bits, yet only three flag elements follow the extra arguments. They are
    // empty: the presence of the element is what carries the flag.
    const std::string flagged = ffmpeg_decoder::exportDecoderConfig({{"*.X", "X", "", "", 0x0107}});
    EXPECT_NE(
        flagged.find("<ffmpegExtraArgs></ffmpegExtraArgs><ffmpegCodecNames></ffmpegCodecNames>"
                     "<ffmpegWholeFileDecode></ffmpegWholeFileDecode><ffmpegNoChapters></ffmpegNoChapters>"
                     "</format>"),
        std::string::npos)
        << flagged;
    EXPECT_EQ(flagged.find_first_of("\r\n"), std::string::npos);
}

TEST(DecoderPresets, ExportThenImportGivesTheSameRecordsEnabled) {
    std::vector<decoderDesc_t> list = ffmpeg_decoder::defaultDecoders();
    // The name needs escaping in XML and the arguments contain quotes, so a missing escape on
    // either side would break the file or change the record. The next entry does the same for
    // empty texts.
    list.push_back({"*.mka;*.MKV", "Mat<ro>ska & \"co\"", "ID3v2+APEv2", "-vn -af \"volume=2\"", 0x0005});
    list.push_back({"*.x", "", "", "", 0x0002 | on});
    const std::vector<decoderDesc_t> back =
        ffmpeg_decoder::importDecoderConfig(ffmpeg_decoder::exportDecoderConfig(list));
    // Must stop the test on a wrong count, since the loop indexes back by the positions of list.
    ASSERT_EQ(back.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        decoderDesc_t expected = list[i];
        // Import switches each preset on, whatever it was when exported. The built-in ones are
        // disabled, so comparing them unchanged would fail.
        expected.flags |= on;
        EXPECT_EQ(back[i], expected) << i;
    }
}

TEST(DecoderPresets, ImportRefusesWhatIsNotAPresetFile) {
    // The smallest record that import accepts: a name and a mask. Cases that embed it fail because
    // of what surrounds it, not because of the record.
    const std::string format = "<format><formatName>A</formatName><fileTypeMask>*.a</fileTypeMask></format>";
    const struct {
        const char* what;
        std::string text;
        // Wrong structure and broken syntax share "XML error". A correct root without any format
        // gets a text of its own, and so does an encoding that is not supported, which names the
        // encoding.
        const char* message;
    } cases[] = {
        {"wrong root", "<?xml version=\"1.0\"?><decoders>" + format + "</decoders>", "XML error"},
        {"two formatName",
         "<commandLineDecoders><format><formatName>A</formatName><formatName>B</formatName>"
         "<fileTypeMask>*.a</fileTypeMask></format></commandLineDecoders>",
         "XML error"},
        {"no fileTypeMask",
         "<commandLineDecoders><format><formatName>A</formatName></format></commandLineDecoders>",
         "XML error"},
        {"default namespace", "<commandLineDecoders xmlns=\"urn:x\">" + format + "</commandLineDecoders>",
         "XML error"},
        {"broken syntax", "<commandLineDecoders>" + format, "XML error"},
        {"no format", "<?xml version=\"1.0\"?><commandLineDecoders><other/></commandLineDecoders>",
         "This XML file does not contain decoder configuration data."},
        {"latin1",
         "<?xml version=\"1.0\" encoding=\"latin1\"?><commandLineDecoders>" + format +
             "</commandLineDecoders>",
         "Unsupported XML encoding: latin1"},
    };
    for (const auto& c : cases) {
        try {
            ffmpeg_decoder::importDecoderConfig(c.text);
            // Records the failure and goes on, so one text that is wrongly accepted does not hide
            // the result of the others.
            ADD_FAILURE() << c.what << ": imported";
        } catch (const KV::invalid_input& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    // What import tolerates: an unknown element is passed over, and a flag element may have
    // content or appear twice, where a second formatName is refused. The flag is set once either
    // way.
    const auto imported = ffmpeg_decoder::importDecoderConfig(
        "<commandLineDecoders>" + format +
        "<format><formatName>B</formatName><fileTypeMask>*.b</fileTypeMask><ffmpegNoChapters>1</"
        "ffmpegNoChapters>"
        "<ffmpegNoChapters/><decodeCommand>x</decodeCommand><unknown/></format></commandLineDecoders>");
    ASSERT_EQ(imported.size(), 2u);
    EXPECT_EQ(imported[1].flags, on | decoderDesc_t::ffmpegNoChapters);
}

TEST(DecoderPresets, FileSizeLimitsOfTheReader) {
    fs_test::install();
    temp_folder folder;
    // The filler goes into an XML comment, so the file stays well formed at any length and holds
    // one preset. Only its size can decide whether it is read.
    const std::string head = "<commandLineDecoders><format><formatName>A</formatName><fileTypeMask>*.a"
                             "</fileTypeMask></format><!--";
    const std::string tail = "--></commandLineDecoders>";
    // The largest size still accepted, in bytes. The filler is this number less head and tail,
    // which makes exact.xml end precisely on the limit.
    const std::size_t limit = 4194304;
    const std::string exact = head + std::string(limit - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(exact.size(), limit);
    write_bytes(folder / "exact.xml", exact);
    // A space after the root element is legal XML, so this file of 4194305 bytes can be refused
    // only for the one byte too many.
    write_bytes(folder / "over.xml", exact + " ");
    write_bytes(folder / "empty.xml", "");
    EXPECT_EQ(ffmpeg_decoder::readDecoderConfigFile(("file://" + folder / "exact.xml").c_str(), g_abort_dummy)
                  .size(),
              1u);
    for (const char* name : {"over.xml", "empty.xml"}) {
        try {
            ffmpeg_decoder::readDecoderConfigFile(("file://" + folder / name).c_str(), g_abort_dummy);
            ADD_FAILURE() << name << " was read";
        } catch (const KV::invalid_input& e) {
            EXPECT_STREQ(e.what(), "invalid input") << name;
        }
    }
}

TEST(DecoderPresets, InstalledPresetsAreTheUsualFormatsEnabled) {
    fs_test::install();
    const auto installed = ffmpeg_decoder::installedDecoderPresets(TAM_SOURCE_DIR "/plugins/ffmpeg-decoder");
    // The comparison includes the order, which matters because the first matching preset wins.
    const std::vector<decoderDesc_t> expected = {
        {"*.FLAC", "FLAC", "", "", on},
        {"*.MP3;*.MP2", "MP3", "ID3v2+ID3v1", "", on},
        {"*.OGG;*.OGA", "Ogg Vorbis", "", "", on},
        {"*.OPUS", "Opus", "", "", on},
        {"*.M4A;*.AAC;*.MP4", "AAC", "", "", on},
        {"*.WV", "WavPack", "APEv2", "", on},
    };
    EXPECT_EQ(installed, expected);
    // A folder that does not exist gives an empty list, not an exception, so a plugin without
    // presets beside it still works.
    EXPECT_TRUE(ffmpeg_decoder::installedDecoderPresets("/nonexistent").empty());
}

// The presets as the real configuration store keeps them.
class StoredPresets : public StoredConfig {
protected:
    std::string storedHex() {
        // The query runs in another process, which sees only what has reached the database file.
        // Without the flush it could read the state before decodersSet. The text returned keeps
        // the line end that sqlite3 prints.
        store->flushPendingWrites();
        return capture({"sqlite3", folder / "config.sqlite",
                        std::string("SELECT hex(value) FROM configBlobs WHERE name='") + stored_key + "'"});
    }
};

TEST_F(StoredPresets, FreshProfileHasTheDefaults) {
    // Nothing is stored yet, so the built-in list is the answer. All its presets are disabled, and
    // a TAK file therefore finds no decoder.
    EXPECT_EQ(ffmpeg_decoder::decodersGet(), ffmpeg_decoder::defaultDecoders());
    decoderDesc_t found;
    EXPECT_FALSE(ffmpeg_decoder::findDecoderDesc("/m/a.tak", found));
}

TEST_F(StoredPresets, FreshProfileAddsThePresetsInstalledBesideThePlugin) {
    const std::string components = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/";
    // Tells the module where its library lies. The presets are looked for in that same folder, so
    // this has to come before the list is read.
    module_component_client_get(false).set_library_path((components + "tam_input_ffmpeg.so").c_str(),
                                                        "tam_input_ffmpeg.so");
    const std::vector<decoderDesc_t> list = ffmpeg_decoder::decodersGet();
    // 11 built-in presets and the 6 installed ones. ASSERT is needed because the ranges below step
    // 11 entries into the list.
    ASSERT_EQ(list.size(), 17u);
    EXPECT_EQ(std::vector<decoderDesc_t>(list.begin(), list.begin() + 11), ffmpeg_decoder::defaultDecoders());
    EXPECT_EQ(std::vector<decoderDesc_t>(list.begin() + 11, list.end()),
              ffmpeg_decoder::installedDecoderPresets(components));
    decoderDesc_t found;
    // Installed presets arrive enabled and claim their files at once, while the built-in ones in
    // the same list stay off, as the TAK path below shows.
    ASSERT_TRUE(ffmpeg_decoder::findDecoderDesc("file:///m/a.mp3", found));
    EXPECT_EQ(found.tagFormats, "ID3v2+ID3v1");
    EXPECT_FALSE(ffmpeg_decoder::findDecoderDesc("file:///m/a.tak", found));
}

TEST_F(StoredPresets, ListRoundTripsThroughConfigSqliteInItsStoredForm) {
    const std::vector<decoderDesc_t> list = {{"*.a", "A", "APEv2", "-x", 0x0101}, {"*.b", "", "", "", 0}};
    ffmpeg_decoder::decodersSet(list);
    // Count 2; "*.a" "A" "APEv2" "-x" with flags 0x0101; "*.b" and three empty texts with flags 0.
    EXPECT_EQ(storedHex(), "02000000"
                           "030000002A2E61"
                           "0100000041"
                           "050000004150457632"
                           "020000002D78"
                           "0101"
                           "030000002A2E62"
                           "00000000"
                           "00000000"
                           "00000000"
                           "0000\n");
    const auto block = store->getConfigBlob(stored_key, nullptr);
    ASSERT_TRUE(block.is_valid());
    // Reads the block back from the store and parses it directly, which tests the parser apart
    // from the setting. The lookup after it goes through the setting itself.
    EXPECT_EQ(ffmpeg_decoder::parseDecoders(block->data(), block->size()), list);
    decoderDesc_t found;
    EXPECT_TRUE(ffmpeg_decoder::findDecoderDesc("/m/x.A", found));
    EXPECT_EQ(found.formatName, "A");
}

TEST_F(StoredPresets, StoredListCutShortLeavesTheListEmpty) {
    std::vector<uint8_t> stored = ffmpeg_decoder::serializeDecoders(defaultsWith({"TAK"}));
    // A record ends with its two bytes of flags, so dropping one byte damages only the last
    // preset. Still no preset is kept: the result is all or nothing.
    stored.resize(stored.size() - 1);
    store->setConfigBlob(stored_key, stored.data(), stored.size());
    // A damaged list reads as empty, unlike a missing one, which gives the defaults. The error
    // stays inside decodersGet; only the parser called directly throws it.
    EXPECT_TRUE(ffmpeg_decoder::decodersGet().empty());
    EXPECT_THROW(ffmpeg_decoder::parseDecoders(stored.data(), stored.size()),
                 tamberlyne_io::exception_io_data_truncation);
}

TEST_F(StoredPresets, FileTypesAreTheEnabledFilePresets) {
    // Of the four presets the second has an address as its mask and the third is disabled, so
    // neither is a file type. The first and the last remain and get the indexes 0 and 1 without a
    // gap.
    ffmpeg_decoder::decodersSet({{"*.TAK", "TAK", "", "", on},
                                 {"https://*.m3u8", "HLS", "", "", on},
                                 {"*.APE", "Monkey's Audio", "", "", 0},
                                 {"*.x;*.y", "", "", "", on}});
    service_enum_t<input_file_type> services;
    service_ptr_t<input_file_type> types;
    ASSERT_TRUE(services.next(types));
    ASSERT_EQ(types->get_count(), 2u);
    zcl::stringLite name, mask;
    EXPECT_TRUE(types->get_name(0, name));
    EXPECT_TRUE(types->get_mask(0, mask));
    EXPECT_EQ(std::string(name.c_str()) + " " + mask.c_str(), "TAK *.TAK");
    EXPECT_TRUE(types->get_name(1, name));
    // A preset without a name still needs a label in the list of file types.
    EXPECT_STREQ(name.c_str(), "unnamed");
    // The index after the last type is answered with false instead of an exception.
    EXPECT_FALSE(types->get_name(2, name));
    EXPECT_TRUE(types->is_associatable(0));
}

} // namespace
