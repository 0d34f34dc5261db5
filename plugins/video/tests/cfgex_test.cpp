/*
 * Checks how configuration variables turn into bytes, YAML and JSON, and how they come back from
 * bytes and JSON. The byte form opens with a flag: 0 alone stands for the default, 1 is followed
 * by the value; payload_of and load_payload drive that path for one variable. Stored numbers
 * outside their range are clamped, while data that cannot be read resets the variable and logs a
 * warning. The settings are globals shared by the tests, so a test that changes one resets it
 * before the next runs, and a test that moves a default puts it back by hand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sys/stat.h>

#include "plugins/video/core/cfgex.h"
#include "foundation/zcl/format.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/protect.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;

namespace {

// Resets on both sides of a test: before, so that nothing left by another test is seen, and after,
// so that the tests outside this fixture start from defaults too.
class Cfgex : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        reset_all();
    }
    void TearDown() override { reset_all(); }
};

// Built from a count and a character, because the literal "\0" passed as a C string would give an
// empty string instead of one zero byte.
const std::string kDefaultFlag(1, '\0');

// Gives the payload of a variable that differs from its default. Port 8080 is 0x1F90, so
// modified(le32(8080)) is the five bytes 01 90 1F 00 00.
std::string modified(const std::string& value) {
    return std::string(1, '\1') + value;
}

} // namespace

TEST_F(Cfgex, VariableAtItsDefaultSavesTheSingleByteZero) {
    EXPECT_EQ(payload_of(settings::net_proxy_port), kDefaultFlag);
    EXPECT_EQ(payload_of(settings::video_popup_zoom), kDefaultFlag);
    EXPECT_EQ(payload_of(settings::net_user_agent), kDefaultFlag);
    EXPECT_EQ(payload_of(settings::analysis_probe), kDefaultFlag);
}

TEST_F(Cfgex, ModifiedValuesSaveFlagAndValue) {
    settings::net_proxy_port.set(8080);
    settings::analysis_probe.set(true);
    settings::net_user_agent.set("ua");
    settings::video_popup_zoom.set(zu::video::Zoom::custom);
    // Numbers and enumerators take four bytes, a flag takes one, and a string carries its length
    // first: "ua" becomes 01, 02 00 00 00, then the two letters. Enumerators are stored by number,
    // custom being 2, so reordering them would change the meaning of saved files.
    EXPECT_EQ(payload_of(settings::net_proxy_port), modified(le32(8080)));
    EXPECT_EQ(payload_of(settings::analysis_probe), modified(std::string(1, '\1')));
    EXPECT_EQ(payload_of(settings::net_user_agent), modified(le32(2) + "ua"));
    EXPECT_EQ(payload_of(settings::video_popup_zoom), modified(le32(2)));
}

TEST_F(Cfgex, ZeroFlagAfterADefaultChangeGivesTheNewDefault) {
    settings::audio_decoder.set("user's choice");
    // The zero flag names no value; it means whatever the default is at the time of loading. The
    // same byte therefore gives "" here and "new default" after set_default below.
    load_payload(settings::audio_decoder, kDefaultFlag);
    EXPECT_EQ(settings::audio_decoder.get(), "");
    settings::audio_decoder.set_default("new default");
    load_payload(settings::audio_decoder, kDefaultFlag);
    EXPECT_EQ(settings::audio_decoder.get(), "new default");
    // The default belongs to the global setting, so it is put back for the tests that follow.
    settings::audio_decoder.set_default("");
}

TEST_F(Cfgex, StoredNumbersOutsideTheirRangeAreClampedWhenObserved) {
    struct Case {
        cfgex::int_t<unsigned>* variable;
        uint32_t stored;
        unsigned read;
    } cases[] = {
        {&settings::net_proxy_port, 0, 1},
        {&settings::net_proxy_port, 70000, 65535},
        {&settings::analysis_history_size, 0, 1},
        {&settings::ui_load_feed_portions, 0, 0},
    };
    for (const Case& c : cases) {
        // A stored 70000 is read as 65535 and a stored 0 as 1 for the port, while
        // ui_load_feed_portions accepts 0 as it stands.
        load_payload(*c.variable, modified(le32(c.stored)));
        EXPECT_EQ(c.variable->get(), c.read) << c.variable->name() << " stored " << c.stored;
        // What is saved again follows the clamped value, not the stored one. Comparing with
        // get_default() keeps the table free of assumptions about which rows end at their default,
        // where the single zero byte is expected.
        const bool at_default = c.read == c.variable->get_default();
        EXPECT_EQ(payload_of(*c.variable), at_default ? kDefaultFlag : modified(le32(c.read)));
    }
    // Every way out must show the clamped number: get(), the JSON value and the export entry. A
    // raw 70000 leaking through one of them would make an export disagree with the running
    // program.
    load_payload(settings::net_proxy_port, modified(le32(70000)));
    EXPECT_EQ(settings::net_proxy_port.to_json(), util::json::Value(uint64_t(65535)));
    auto entry = settings::net_proxy_port.entry(1, false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(std::get<uint32_t>(entry->value), 65535u);
}

TEST_F(Cfgex, AClampedValueEqualToTheDefaultSavesZero) {
    // log.ytdl's default is its minimum: a stored -1 reads as that default.
    load_payload(settings::log_ytdl, modified(le32(0xFFFFFFFFu)));
    EXPECT_EQ(settings::log_ytdl.get(), util::log::YtdlSeverity::quiet);
    // Whether a variable is modified is judged on the value after clamping, so the loaded flag
    // byte of 1 does not survive the next save.
    EXPECT_FALSE(settings::log_ytdl.is_modified());
    EXPECT_EQ(payload_of(settings::log_ytdl), kDefaultFlag);
}

TEST_F(Cfgex, LevelSettingsClampIntoTheirRange) {
    // The stored number is taken as signed. 9 lies above the range and becomes trace; 0xFFFFFFFF
    // is -1, lies below it and becomes quiet. Read as unsigned, the second would end at trace as
    // well.
    load_payload(settings::log_core, modified(le32(9)));
    EXPECT_EQ(settings::log_core.get(), util::log::Severity::trace);
    load_payload(settings::log_core, modified(le32(0xFFFFFFFFu)));
    EXPECT_EQ(settings::log_core.get(), util::log::Severity::quiet);
    // The ffmpeg level has no floor above the smallest 32-bit integer, so 0x80000000 passes
    // through unchanged.
    load_payload(settings::log_ffmpeg, modified(le32(0x80000000u)));
    EXPECT_EQ(settings::log_ffmpeg.get(), INT32_MIN);
}

TEST_F(Cfgex, AStringWhoseLengthPassesItsRecordIsReset) {
    LogRecorder log;
    settings::net_user_agent.set("before");
    // The string claims 10 bytes where 3 follow. The variable must end at its default, neither
    // keeping "before" nor taking the partial "abc".
    load_payload(settings::net_user_agent, modified(le32(10) + "abc"));
    EXPECT_EQ(settings::net_user_agent.get(), "");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 is a prefix test; the reason that follows the colon is
    // left open.
    EXPECT_EQ(lines[0].rfind("tam_deridod: [warning] failed to read cfg net.user_agent, reset to default: ", 0), 0u)
        << lines[0];
}

TEST_F(Cfgex, SettingTheHeldValueFiresNothingANewValueFiresOnce) {
    int fired = 0;
    auto a = settings::net_proxy_port.changed.connect([&] { ++fired; });
    auto b = settings::net_user_agent.changed.connect([&] { ++fired; });
    // 80 and the empty string are the defaults already held after the reset, so neither call is a
    // change.
    settings::net_proxy_port.set(80);
    settings::net_user_agent.set("");
    EXPECT_EQ(fired, 0);
    settings::net_proxy_port.set(81);
    EXPECT_EQ(fired, 1);
    settings::net_user_agent.set("x");
    EXPECT_EQ(fired, 2);
    settings::net_user_agent.set("x");
    EXPECT_EQ(fired, 2);
    // The lambdas refer to a local counter while the settings outlive this test. Left connected,
    // the reset in TearDown would fire them after the counter is gone.
    a.disconnect();
    b.disconnect();
}

TEST_F(Cfgex, ADefaultChangeMovesAValueStillAtTheOldDefaultOnly) {
    const std::string kNew = "tam_deridod | tam_deridod > ffmpeg > tamberlyne";
    int fired = 0;
    auto c = settings::audio_decoder.changed.connect([&] { ++fired; });
    // A variable still at its default follows the default when that moves. Its value changes, so
    // the signal fires once, yet it does not become modified.
    settings::audio_decoder.set_default(kNew);
    EXPECT_EQ(settings::audio_decoder.get(), kNew);
    EXPECT_FALSE(settings::audio_decoder.is_modified());
    EXPECT_EQ(fired, 1);

    settings::audio_decoder.set_default("");
    settings::audio_decoder.set("mine");
    // Going back to the empty default and setting "mine" fire the signal as well, so the count
    // starts again before the step under test.
    fired = 0;
    settings::audio_decoder.set_default(kNew);
    EXPECT_EQ(settings::audio_decoder.get(), "mine");
    EXPECT_EQ(fired, 0);
    settings::audio_decoder.set_default("");
    c.disconnect();
}

TEST_F(Cfgex, NamesAreKeysOrGuidTexts) {
    EXPECT_EQ(settings::video_popup_zoom.name(), "video.popup.zoom");
    EXPECT_EQ(settings::yt_api_key.name(), "381C7B56-F5C3-48D1-A0AE-DA92A2F0455F");
}

TEST_F(Cfgex, CatalogueHoldsEightyFourKeyedSettingsWithUniqueKeysAndGuids) {
    std::set<std::string> keys;
    std::set<std::string> guids;
    std::size_t keyed = 0, all = 0;
    // A failed insert means a duplicate, since insert reports false in its second member. GUIDs
    // are checked for all variables because records are found by them; keys only for keyed ones,
    // as name() falls back to the GUID text for the rest.
    for (cfgex::base* v = cfgex::writer_list(); v; v = v->next_writer()) {
        ++all;
        EXPECT_TRUE(guids.insert(zcl::guid_to_text(v->get_guid()).c_str()).second) << v->name();
        if (v->is_keyed()) {
            ++keyed;
            EXPECT_TRUE(keys.insert(v->name()).second) << v->name();
        }
    }
    // The number is fixed, so adding or removing a keyed setting has to be matched here.
    EXPECT_EQ(keyed, 84u);
    EXPECT_GT(all, keyed);
}

TEST_F(Cfgex, DefaultsThatAreNotTheFirstEnumerator) {
    // A setting at its default gives an empty JSON value, while export_value still gives the text
    // of the default. The other lines use export_value for that reason.
    EXPECT_EQ(settings::js_source.to_json(), util::json::Value());
    EXPECT_EQ(std::get<std::string>(settings::js_source.export_value()), "bundled.node");
    EXPECT_EQ(std::get<std::string>(settings::ytdl_location.export_value()), "github.yt-dlp");
    EXPECT_EQ(std::get<std::string>(settings::video_mouse_hide.export_value()), "always");
    EXPECT_EQ(std::get<std::string>(settings::ffmpeg_source.export_value()), "LAV Filters");
}

// The stored text of the channel action, read as the configuration reader
// does: a text that fails to convert resets the setting.
TEST(ChannelActionTexts, ReadLowerCasedWithBlanksAsUnderscores) {
    using zu::feed::ChannelAction;
    // In each row the value before differs from the one expected after, so an assignment that does
    // nothing cannot pass. "GET UPLOADS" becomes get_uploads and matches; "get uploads playlist"
    // becomes get_uploads_playlist, which is no enumerator, so a prefix match is not enough.
    const struct {
        const char* text;
        ChannelAction before, after;
        bool converts;
    } cases[] = {
        {"explore", ChannelAction::get_uploads, ChannelAction::explore, true},
        {"Explore", ChannelAction::get_uploads, ChannelAction::explore, true},
        {"GET UPLOADS", ChannelAction::explore, ChannelAction::get_uploads, true},
        {"get_uploads", ChannelAction::explore, ChannelAction::get_uploads, true},
        {"foo", ChannelAction::explore, ChannelAction::get_uploads, false},
        {"get uploads playlist", ChannelAction::explore, ChannelAction::get_uploads, false},
        {"", ChannelAction::explore, ChannelAction::get_uploads, false},
    };
    auto& setting = settings::feed_channel_action;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        setting.set(c.before);
        bool failed = false;
        try {
            setting.assign_json(util::json::Value(std::string(c.text)));
        } catch (const std::exception&) {
            failed = true;
            // assign_json only reports the failure by throwing; going back to the default,
            // get_uploads, is up to the caller.
            setting.reset();
        }
        EXPECT_EQ(setting.get(), c.after);
        EXPECT_EQ(failed, !c.converts);
    }
    setting.set(ChannelAction::explore);
    EXPECT_EQ(setting.to_json(), util::json::Value(std::string("explore")));
    setting.set(ChannelAction::get_uploads);
    EXPECT_EQ(setting.to_json(), util::json::Value()) << "the default is written as a default entry";
    setting.reset();
}

// ---- YAML ----

TEST(CfgexYaml, FullExportOfTwoVariables) {
    core();
    reset_all();
    settings::video_popup_zoom.set(zu::video::Zoom::custom);
    std::vector<cfgex::data_t> entries;
    // The entries go in with video before net, but the expected text has net first: the writer
    // sorts the paths into a tree. The port is still at 80, so it yields its value and no mention
    // under _modified.
    for (const cfgex::info* i : {static_cast<cfgex::info*>(&settings::video_popup_zoom),
                                 static_cast<cfgex::info*>(&settings::net_proxy_port)})
        for (std::size_t n = 0; n < 2; ++n)
            if (auto e = i->entry(n, false)) entries.push_back(*e);
    EXPECT_EQ(cfgex::WriteYaml(entries), "%YAML 1.2\n"
                                         "---\n"
                                         "_modified: 'video.popup.zoom'\n"
                                         "net:\n"
                                         "    proxy:\n"
                                         "        port: 80\n"
                                         "video:\n"
                                         "    popup:\n"
                                         "        zoom: 'custom'\n");

    // With two modified names the single quoted text turns into a bracketed list, which keeps the
    // order in which the entries were added: zoom, then port. Only the part before "net:" is
    // compared, as the tree was covered above.
    settings::net_proxy_port.set(81);
    entries.clear();
    for (const cfgex::info* i : {static_cast<cfgex::info*>(&settings::video_popup_zoom),
                                 static_cast<cfgex::info*>(&settings::net_proxy_port)})
        for (std::size_t n = 0; n < 2; ++n)
            if (auto e = i->entry(n, false)) entries.push_back(*e);
    const std::string yaml = cfgex::WriteYaml(entries);
    EXPECT_EQ(yaml.substr(0, yaml.find("net:")), "%YAML 1.2\n"
                                                 "---\n"
                                                 "_modified: [\n"
                                                 "    'video.popup.zoom',\n"
                                                 "    'net.proxy.port'\n"
                                                 "]\n");
    reset_all();
}

TEST(CfgexYaml, StringForms) {
    // Three forms of text: a quote inside a single-quoted scalar is doubled; a text with line
    // breaks becomes a literal block, with CRLF written as a plain line end and outer blanks
    // trimmed; the block is indented two columns deeper than its key, so six under "a" and two at
    // the top level.
    const std::string yaml = cfgex::WriteYaml({{"a.b", std::string("it's")},
                                               {"a.c", std::string("  first\r\nsecond  ")},
                                               {"d", std::string("line1\nline2")}});
    EXPECT_EQ(yaml, "%YAML 1.2\n---\n"
                    "a:\n"
                    "    b: 'it''s'\n"
                    "    c: |\n"
                    "      first\n"
                    "      second\n"
                    "d: |\n"
                    "  line1\n"
                    "  line2\n");
}

TEST(CfgexYaml, SensitiveStringsShowStarsEvenWhenEmpty) {
    core();
    reset_all();
    // Neither value is set at this point, yet stars are shown, so a full export does not tell
    // whether a password or user name exists.
    const std::string full = cfgex::ExportYaml(false);
    EXPECT_NE(full.find("        pass: '***'\n"), std::string::npos);
    EXPECT_NE(full.find("        user: '***'\n"), std::string::npos);
    settings::net_proxy_pass.set("hunter2");
    const std::string changed = cfgex::ExportYaml(true);
    EXPECT_EQ(changed.find("hunter2"), std::string::npos);
    EXPECT_NE(changed.find("        pass: '***'\n"), std::string::npos);
    reset_all();
}

TEST(CfgexYaml, FreshModifiedOnlyExportHoldsOnlyTheEnvironment) {
    core();
    reset_all();
    // The outside programs' entries (env.extbin<N>) have tests of their own.
    std::string yaml = cfgex::ExportYaml(true);
    // Drops the extbin lines, whose number depends on the machine. The erase starts after the line
    // break that was found and runs through the next one: with breaks at 10 and 30 it removes 20
    // characters, 11 to 30. The break at 10 stays, so a directly following extbin line is still
    // matched.
    for (std::size_t at; (at = yaml.find("\n    extbin")) != std::string::npos;)
        yaml.erase(at + 1, yaml.find('\n', at + 1) - at);
    EXPECT_EQ(yaml, "%YAML 1.2\n---\n"
                                       "_modified_only: true\n"
                                       "env:\n"
                                       "    components: ''\n"
                                       "    os: '" + util::OsDescription() + "'\n"
                                       "    tam_deridod: '3.9.6'\n");
}

TEST(CfgexYaml, ApiKeyIsListedAsModifiedButNeverShown) {
    core();
    reset_all();
    settings::yt_api_key.set("SECRETKEY");
    // Both exports must name the key as changed, under yt_api_key although name() gives the GUID
    // text, and neither may hold its value.
    for (bool modified_only : {true, false}) {
        const std::string yaml = cfgex::ExportYaml(modified_only);
        EXPECT_EQ(yaml.find("SECRETKEY"), std::string::npos);
        EXPECT_NE(yaml.find("'yt_api_key'"), std::string::npos);
    }
    reset_all();
}

TEST(CfgexYaml, EveryExportLoadsInAnIndependentReader) {
    core();
    reset_all();
    // These values are picked to upset a careless writer: quotes and CRLF in a text of several
    // lines, and a colon and a hash in a plain one, which unquoted would read as a mapping and a
    // comment.
    settings::ytdl_filter.set(settings::ytdl_filter.get() + "deny 'quoted' host\r\n");
    settings::net_user_agent.set("agent: with colon # and hash");
    settings::video_popup_zoom.set(zu::video::Zoom::custom);
    TestDir dir;
    for (bool modified_only : {true, false}) {
        const std::string path = dir / (modified_only ? "modified.yaml" : "full.yaml");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the other process opens it.
        std::ofstream(path) << cfgex::ExportYaml(modified_only);
        // Needs python3 with its yaml module on the machine. A failed assertion, a parse error or
        // a missing module all end in a nonzero exit status and so fail the test.
        const std::string command =
            "python3 -c \"import sys, yaml; d = yaml.safe_load(open(sys.argv[1])); "
            "assert d['video']['popup']['zoom'] == 'custom'; "
            "assert d['net']['user_agent'] == 'agent: with colon # and hash'; "
            "assert \\\"deny 'quoted' host\\\" in d['ytdl']['filter']\" " +
            path;
        EXPECT_EQ(std::system(command.c_str()), 0) << path;
    }
    reset_all();
}

// ---- JSON import ----

TEST(CfgexJson, EnumeratorNamesMatchWithoutRegardToCase) {
    core();
    for (const char* word : {"Custom", "CUSTOM", "custom"}) {
        reset_all();
        cfgex::ImportJson(util::json::read(std::string(R"({"video":{"popup":{"zoom":")") + word + R"("}}})"));
        EXPECT_EQ(settings::video_popup_zoom.get(), zu::video::Zoom::custom) << word;
    }
    for (const char* word : {"Always", "ALWAYS", "always"}) {
        reset_all();
        cfgex::ImportJson(util::json::read(std::string(R"({"video":{"popup":{"show":")") + word + R"("}}})"));
        EXPECT_EQ(settings::video_popup_show.get(), zu::video::PopupShow::always) << word;
    }
    reset_all();
    cfgex::ImportJson(util::json::read(R"({"log":{"ytdl":"Debug"}})"));
    EXPECT_EQ(settings::log_ytdl.get(), util::log::YtdlSeverity::debug);
    reset_all();
}

TEST(CfgexJson, BadValuesResetTheirSettingAndAreLogged) {
    core();
    reset_all();
    LogRecorder log;
    // Both start away from their defaults, otherwise the resets checked below could not be told
    // from values left alone.
    settings::video_popup_zoom.set(zu::video::Zoom::fixed);
    settings::net_proxy_port.set(8080);
    // Four values fail: two unknown enumerator names, a port of 4294967296, which is one more than
    // 32 bits can hold, and the number 1 where a boolean belongs. Such a port is refused and reset
    // to 80, not clamped; clamping is for numbers that fit the stored type.
    cfgex::ImportJson(util::json::read(
        R"({"video":{"popup":{"zoom":"zoomed"}},"log":{"ytdl":"verbose"},"net":{"proxy":{"port":4294967296}},)"
        R"("analysis":{"probe":1}})"));
    EXPECT_EQ(settings::video_popup_zoom.get(), zu::video::Zoom::auto_);
    EXPECT_EQ(settings::net_proxy_port.get(), 80u);
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines())
        if (line.find("failed to deserialize option") != std::string::npos) warnings.push_back(line);
    // One warning for each bad value, so one failure neither stops the import nor hides the next.
    ASSERT_EQ(warnings.size(), 4u);
    bool zoom = false;
    for (const std::string& w : warnings)
        zoom |= w.rfind("tam_deridod: [warning] failed to deserialize option 'video.popup.zoom', reset to default: ", 0) == 0;
    EXPECT_TRUE(zoom);
    reset_all();
}

TEST(CfgexJson, AbsentMembersAndNonObjectPathsReset) {
    core();
    reset_all();
    LogRecorder log;
    settings::net_proxy_port.set(8080);
    settings::net_user_agent.set("ua");
    settings::video_popup_zoom.set(zu::video::Zoom::custom);
    // Import replaces the keyed configuration instead of merging into it. As "net" is a number,
    // everything below it counts as absent and goes back to its default, and absence is not an
    // error, so nothing is logged.
    cfgex::ImportJson(util::json::read(R"({"net": 5, "video":{"popup":{"zoom":"custom"}}})"));
    EXPECT_EQ(settings::net_proxy_port.get(), 80u);
    EXPECT_EQ(settings::net_user_agent.get(), "");
    EXPECT_EQ(settings::video_popup_zoom.get(), zu::video::Zoom::custom);
    EXPECT_TRUE(log.lines().empty());
    reset_all();
}

TEST(CfgexJson, NonObjectDocumentsAreRefusedAndChangeNothing) {
    core();
    reset_all();
    settings::net_proxy_user.set("alice");
    for (const char* text : {"[]", "\"x\""}) {
        // The document's type has to be checked before the first setting is reset, or the user
        // name would be lost along with the refused import.
        EXPECT_THROW(cfgex::ImportJson(util::json::read(text)), std::runtime_error) << text;
        EXPECT_EQ(settings::net_proxy_user.get(), "alice") << text;
    }
    reset_all();
}

TEST(CfgexJson, KeylessVariablesAreNeitherImportedNorReset) {
    core();
    reset_all();
    // A variable without a key has no place in the JSON form. Its GUID used as a member name is
    // ignored, and its absence does not reset it as it would a keyed one.
    settings::video_border.set(zu::video::Border::none);
    cfgex::ImportJson(util::json::read(R"({"40E7C3C3-21CC-4C81-88B0-B9B55A3DD0CC": "frame"})"));
    EXPECT_EQ(settings::video_border.get(), zu::video::Border::none);
    reset_all();
}

// ---- protected strings ----

TEST(CfgexProtected, PasswordRecordsAreSealed) {
    core();
    reset_all();
    // The flag byte stays readable while the text after it does not. The reset before loading
    // makes sure the password comes back from the record and not from the value still held.
    settings::net_proxy_pass.set("hunter2-secret");
    const std::string payload = payload_of(settings::net_proxy_pass);
    EXPECT_EQ(payload[0], '\1');
    EXPECT_EQ(payload.find("hunter2"), std::string::npos);
    settings::net_proxy_pass.reset();
    load_payload(settings::net_proxy_pass, payload);
    EXPECT_EQ(settings::net_proxy_pass.get(), "hunter2-secret");

    settings::yt_api_key.set("KEY-123456");
    EXPECT_EQ(payload_of(settings::yt_api_key).find("KEY-123456"), std::string::npos);

    // Sealing has taken place by now, so the key file must exist in the profile. The mask drops
    // the file type bits and leaves the permissions: readable and writable by the owner alone.
    struct stat st {};
    ASSERT_EQ(::stat((core().profile_path + "/tam_deridod/protect.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    reset_all();
}

TEST(CfgexProtected, PlainRecordsOfOlderStoresStillRead) {
    core();
    reset_all();
    // A length and bare text, without sealing, must still be accepted, or passwords in such
    // records would be lost on loading.
    load_payload(settings::net_proxy_pass, modified(le32(5) + "plain"));
    EXPECT_EQ(settings::net_proxy_pass.get(), "plain");
    // A sealed form whose tag does not match is not a secret of this user.
    std::string sealed = util::protect::Seal("abc");
    // Flipping one bit is sure to change the last byte, whatever it was, where writing a fixed
    // value might happen to match it.
    sealed.back() ^= 1;
    std::string out;
    EXPECT_FALSE(util::protect::Unseal(sealed, out));
    reset_all();
}
