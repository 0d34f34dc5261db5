// The preferences page and the preset dialogs without their windows: the
// folder lookup and status line over real folders with executable files, the
// working list, apply and reset in a fresh profile, the editor's checks, and
// export and import through real files.
#include "plugins/ffmpeg-decoder/preferences_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "player/playback/tests/support/playback_test_env.h"
#include "plugins/ffmpeg-decoder/decoder_presets_file.h"
#include "plugins/ffmpeg-decoder/ffmpeg_tools.h"

using namespace ffmpeg_decoder;

namespace {

constexpr uint16_t on = decoderDesc_t::enabled;

class FfmpegPreferences : public ::testing::Test {
protected:
    void SetUp() override {
        decodersSet({{"*.FLAC", "FLAC", "", "", on}, {"*.MP3", "MP3", "ID3v2+ID3v1", "", on}});
        ffmpegFolderSet("");
    }

    // A folder holding executables of the given names.
    std::string toolFolder(const std::string& name, std::initializer_list<const char*> programs) {
        const std::string folder = env.folder + "/" + name;
        std::filesystem::create_directories(folder);
        for (const char* program : programs) {
            const std::string path = folder + "/" + program;
            std::ofstream(path) << "#!/bin/sh\n";
            ::chmod(path.c_str(), 0755);
        }
        return folder;
    }

    // A host that records what it was asked and answers from queues.
    struct recordingHost {
        int beeps = 0;
        std::vector<int> warnings, warningAnswers;
        std::vector<std::string> boxes, complaints;
        std::vector<int> boxAnswers;
        std::optional<std::string> file;
        dialogHost host() {
            return {[this] { ++beeps; },
                    [this](int w) {
                        warnings.push_back(w);
                        return take(warningAnswers);
                    },
                    [this](const std::string& text, const std::string&, const std::string&) {
                        boxes.push_back(text);
                        return take(boxAnswers);
                    },
                    [this](const std::string& text) { complaints.push_back(text); },
                    [this](bool) { return file; }};
        }
        static int take(std::vector<int>& answers) {
            if (answers.empty()) return idCancel;
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
    };

    playback_test::scope env;
};

TEST_F(FfmpegPreferences, FolderLookupAndStatusLine) {
    const std::string both = toolFolder("both", {"ffmpeg", "ffprobe"});
    const std::string onlyFfmpeg = toolFolder("half", {"ffmpeg"});
    const std::string empty = toolFolder("none", {});
    const struct {
        std::string text, programFolder, status, folder;
    } cases[] = {
        {"bareword", both, "Invalid folder name", both},
        {"bareword", empty, "Invalid folder name", ""},
        {both, empty, "ffmpeg and ffprobe found in the specified folder", both},
        {onlyFfmpeg, both, "ffmpeg and ffprobe not found", ""},
        {"", both + "/", "ffmpeg and ffprobe found in tamberlyne application folder", both + "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(folderStatus(c.text, c.programFolder), c.status) << c.text;
        EXPECT_EQ(ffmpegFolderFor(c.text, c.programFolder), c.folder) << c.text;
    }
    // The real programs are on the search path of this machine.
    EXPECT_EQ(folderStatus("", empty), "ffmpeg and ffprobe found in PATH");
    EXPECT_TRUE(hasFFmpegTools(std::nullopt));
    EXPECT_FALSE(hasFFmpegTools(onlyFfmpeg));
}

TEST_F(FfmpegPreferences, TogglingMarksChangedOnceAndApplyStores) {
    int notified = 0;
    preferencesPageCore page([&] { ++notified; }, env.folder);
    EXPECT_EQ(page.state(), 0x10008u);
    page.setChecked(0, true);
    EXPECT_EQ(notified, 0) << "already ticked";
    page.setChecked(0, false);
    page.setChecked(0, true);
    EXPECT_EQ(page.working()[0], (decoderDesc_t{"*.FLAC", "FLAC", "", "", on}));
    EXPECT_EQ(page.state(), 0x10009u);
    EXPECT_EQ(notified, 1);

    page.setChecked(1, false);
    page.setFolderText("/opt/ff");
    EXPECT_EQ(decodersGet()[1].flags, on) << "nothing stored before apply";
    page.apply();
    EXPECT_EQ(page.state(), 0x10008u);
    EXPECT_EQ(decodersGet()[1].flags, 0);
    EXPECT_EQ(ffmpegFolderGet(), "/opt/ff");
}

TEST_F(FfmpegPreferences, ResetThenApplyStoresTheFreshProfileList) {
    ffmpegFolderSet("/opt/ff");
    preferencesPageCore page(nullptr, env.folder);
    page.reset();
    EXPECT_EQ(page.folderText(), "");
    EXPECT_TRUE(page.state() & preferencesPageCore::changedFlag);
    page.apply();
    EXPECT_EQ(decodersGet(), freshProfileDecoders());
    EXPECT_EQ(ffmpegFolderGet(), "");
}

TEST_F(FfmpegPreferences, AddEditAndRemove) {
    preferencesPageCore page(nullptr, env.folder);
    page.add([](decoderSetupCore&) { return false; });
    EXPECT_EQ(page.working().size(), 2u);
    EXPECT_FALSE(page.state() & preferencesPageCore::changedFlag) << "Cancel changes nothing";
    page.add([](decoderSetupCore& d) {
        d.fileTypeMask = "*.TAK";
        return true;
    });
    ASSERT_EQ(page.working().size(), 3u);
    EXPECT_EQ(page.rows()[2].name, "unnamed");
    EXPECT_TRUE(page.rows()[2].checked);
    page.remove(0);
    EXPECT_EQ(page.rows()[0].name, "MP3");
}

TEST_F(FfmpegPreferences, EditorChecks) {
    recordingHost rec;
    const dialogHost host = rec.host();
    decoderSetupCore noMask(decoderDesc_t{"", "X", "", "", on});
    EXPECT_FALSE(noMask.ok(host));
    EXPECT_EQ(rec.beeps, 1);

    decoderSetupCore writer(
        decoderDesc_t{"*.mp3", "MP3", "ID3v2", "", on | decoderDesc_t::ffmpegWholeFileDecode});
    EXPECT_TRUE(writer.ok(host)) << "untouched tag boxes ask nothing";
    EXPECT_TRUE(rec.warnings.empty());

    decoderSetupCore d(decoderDesc_t{"*.wv", "WavPack", "", "", on | decoderDesc_t::ffmpegWholeFileDecode});
    d.clickTagBox(d.apev2);
    d.id3v1 = true;
    rec.warningAnswers = {idCancel};
    EXPECT_FALSE(d.ok(host));
    EXPECT_EQ(rec.warnings, std::vector<int>{103});
    EXPECT_FALSE(d.id3v2 || d.id3v1 || d.apev2);
    d.codecNames = true;
    d.chapters = false;
    EXPECT_TRUE(d.ok(host));
    EXPECT_EQ(d.result(), (decoderDesc_t{"*.wv", "WavPack", "", "",
                                         static_cast<uint16_t>(on | decoderDesc_t::ffmpegWholeFileDecode |
                                                               decoderDesc_t::ffmpegCodecNames |
                                                               decoderDesc_t::ffmpegNoChapters)}));

    decoderSetupCore all(decoderDesc_t{"*.mp3", "", "", "", on});
    all.clickTagBox(all.apev2);
    all.id3v1 = all.id3v2 = true;
    rec.warningAnswers = {idUnderstand};
    EXPECT_TRUE(all.ok(host));
    EXPECT_EQ(all.result().tagFormats, "ID3v2+ID3v1+APEv2");
}

TEST_F(FfmpegPreferences, ExportThenImportRoundTrip) {
    recordingHost rec;
    const dialogHost host = rec.host();
    const std::vector<decoderDesc_t> working = {
        {"*.A", "A", "", "", on}, {"*.B", "B", "", "", 0}, {"*.C", "C", "", "-ac 1", on}};
    exportDecodersCore out(working);
    EXPECT_FALSE(out.exportTicked(host));
    EXPECT_EQ(rec.beeps, 1) << "nothing ticked";
    out.ticked = {true, true, false};
    rec.file = env.folder + "/presets.xml";
    ASSERT_TRUE(out.exportTicked(host));

    std::vector<decoderDesc_t> target;
    auto in = importDecoders(host, target);
    ASSERT_TRUE(in);
    ASSERT_TRUE(in->importTicked(host));
    EXPECT_EQ(target, (std::vector<decoderDesc_t>{{"*.A", "A", "", "", on}, {"*.B", "B", "", "", on}}));

    rec.file = env.folder + "/missing.xml";
    EXPECT_FALSE(importDecoders(host, target));
    ASSERT_EQ(rec.complaints.size(), 1u);
    EXPECT_EQ(rec.complaints[0].rfind("XML import failure: ", 0), 0u);
}

TEST_F(FfmpegPreferences, ImportedArgumentsArriveDisabledAndAreListed) {
    recordingHost rec;
    const dialogHost host = rec.host();
    std::ofstream(env.folder + "/in.xml")
        << exportDecoderConfig({{"*.X", "X", "", "-f s16le", on}, {"*.Y", "Y", "", "", on}});
    rec.file = env.folder + "/in.xml";
    std::vector<decoderDesc_t> target;
    auto in = importDecoders(host, target);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->rows[0].arguments, "-f s16le");
    ASSERT_TRUE(in->importTicked(host));
    EXPECT_EQ(target[0].flags & on, 0);
    EXPECT_EQ(target[1].flags & on, on);
}

TEST_F(FfmpegPreferences, ImportMergesNamesAndGuardsTagWriting) {
    recordingHost rec;
    const dialogHost host = rec.host();
    std::ofstream(env.folder + "/in.xml") << exportDecoderConfig({{"*.MP3", "MP3", "ID3v2", "", on}});
    rec.file = env.folder + "/in.xml";
    std::vector<decoderDesc_t> target = {
        {"*.a", "MP3", "", "", on}, {"*.b", "Other", "", "", on}, {"*.c", "MP3", "", "", on}};
    const std::vector<decoderDesc_t> before = target;
    auto in = importDecoders(host, target);
    ASSERT_TRUE(in);

    // "Not sure - turn tag writing off please", then Cancel: nothing happens.
    rec.warningAnswers = {idTagWritingOff};
    rec.boxAnswers = {idCancel};
    EXPECT_FALSE(in->importTicked(host));
    EXPECT_EQ(target, before);

    // "I understand", then Yes: only the later "MP3" goes.
    rec.warningAnswers = {idUnderstand};
    rec.boxAnswers = {idYes};
    ASSERT_TRUE(in->importTicked(host));
    ASSERT_EQ(target.size(), 3u);
    EXPECT_EQ(target[0].fileTypeMask, "*.a");
    EXPECT_EQ(target[1].fileTypeMask, "*.b");
    EXPECT_EQ(target[2], (decoderDesc_t{"*.MP3", "MP3", "ID3v2", "", on}));
    EXPECT_EQ(rec.boxes.back(),
              "The following formats already exist in your configuration: \nMP3\n\nDo you want to "
              "overwrite these presets? (choose \"no\" to create new presets)");

    // Tag writing turned off, then No: a further entry without tag writing.
    auto again = importDecoders(host, target);
    rec.warningAnswers = {idTagWritingOff};
    rec.boxAnswers = {idOk, idNo};
    ASSERT_TRUE(again->importTicked(host));
    ASSERT_EQ(target.size(), 4u);
    EXPECT_EQ(target[3].tagFormats, "");
}

} // namespace
