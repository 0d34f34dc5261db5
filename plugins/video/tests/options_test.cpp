// The plug-in's global options against their table, their stored and
// exported forms, the temporary folder in effect and the environment
// entries of the export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <variant>

#include "foundation/zcl/format.h"
#include "plugins/video/core/cli_config.h"
#include "plugins/video/core/environment.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/component.h"

using namespace video_test;

namespace {

// The kind selects the checks run on a row: the two legacy kinds must be variables of
// cfg_var_legacy, while boolean, unsigned_ and string must be the cfgex types.
enum class Kind { boolean, unsigned_, enumeration, string, font, legacy_unsigned, legacy_string };

// One expected option. The default members let a row stop after def: min and max are compared for
// unsigned_ rows alone, and names is walked for enumeration rows alone. A font row's def is never
// compared.
struct Row {
    const char* key; // null: keyless
    Kind kind;
    const char* guid;
    cfgex::export_value_t def;
    uint32_t min = 0, max = 0;
    std::vector<const char*> names = {};
};

// Defined above kRows because objects of one source file are initialised in order, and two rows of
// kRows copy this list while they are built.
const std::vector<const char*> kAlignment = {"center",   "left",      "top",         "right",       "bottom",
                                             "top_left", "top_right", "bottom_left", "bottom_right"};

// The options of the video pages, in the order they are created.
const Row kRows[] = {
    {"audio.quality.override_other", Kind::boolean, "B7A08420-20DB-4A9A-8516-3027E45FE9C9", false},
    {"video.strict", Kind::boolean, "80F1A69C-1DDB-425C-929E-9A957F19F068", false},
    {"meta.way", Kind::enumeration, "D01F8131-4C33-43B5-99AE-D10910235513", std::string("map_properties"), 0, 0,
     {"parse_title", "map_properties"}},
    {nullptr, Kind::string, "89A0A74B-4B47-456F-BBB2-AEF4CD7D8AD7", std::string()}, // checked below
    {"meta.cache.limit", Kind::unsigned_, "45A755B7-63F0-430A-B39F-9321CBE01EDF", uint32_t(0), 0, 1000000},
    {"album_art.enable", Kind::boolean, "AE32C873-3CB8-43CF-8E66-14C0048958FB", true},
    {"album_art.remove_black_areas", Kind::boolean, "B6E54F91-AFF4-4BCA-962F-7B1162B448B8", true},
    {"album_art.cache.limit", Kind::unsigned_, "5B1C721D-FA23-4838-BC6E-854514480802", uint32_t(0), 0, 1000000},
    {"search.replacement_pattern", Kind::string, "D17F0697-15D6-44E8-84F8-77CE12E9E7F6",
     std::string("[[%artist% - ]%title%]")},
    {"search.autocomplete", Kind::boolean, "1DE24A52-C154-4C91-B15D-AF79B78AC7AB", true},
    {"video.no_display_turn_off", Kind::boolean, "84A76E18-ADF8-4906-9438-0C8F448AAA4C", true},
    {"video.mouse_hide", Kind::enumeration, "FBAAB5AC-42F1-4E7B-BED7-9F7FD11308BD", std::string("always"), 0, 0,
     {"never", "in_fullscreen", "always"}},
    {nullptr, Kind::legacy_string, "C1B887F6-B002-4B11-A647-53335411E743", std::string()},
    {"video.fs_off_when_deactivated", Kind::boolean, "4600ACA2-B682-4262-80F2-A6457B09865A", true},
    {"video.uie.stop_when_invisible", Kind::boolean, "10078655-6349-42A1-A78B-746F886B05A7", true},
    {"video.popup.show", Kind::enumeration, "51FAEA4B-41BB-481B-ACA4-F75A0F818AC0", std::string("never"), 0, 0,
     {"never", "always"}},
    {"video.popup.auto_fs", Kind::boolean, "96084B95-0642-474C-8FE4-333D995403F1", false},
    {"video.popup.hide", Kind::enumeration, "7F242310-4DC8-4B73-A999-8D51131AB07F", std::string("never"), 0, 0,
     {"never", "after_first_track", "after_last_video_track"}},
    {"video.popup.seekbar.show", Kind::enumeration, "1F57A27C-266F-4183-8C8A-930045D5E387",
     std::string("mouse_move"), 0, 0, {"never", "cursor_over", "mouse_move"}},
    {"video.popup.seekbar.transparent", Kind::boolean, "759AADDA-9FCD-4543-B8BF-64EC9724DAA9", true},
    {nullptr, Kind::font, "56C82004-130B-429C-8D54-C2B9E619FC66", std::string()},
    {nullptr, Kind::legacy_unsigned, "11A05ECA-70FA-4AE9-B46B-3AA7A2F11827", uint32_t(0xFFFFFFFF)},
    {nullptr, Kind::string, "F474F1D5-B4B1-42EF-B57D-48C05C304C62", std::string()},
    {nullptr, Kind::enumeration, "8BD6F8B4-6069-46DC-AF63-3D7153A14BE7", std::string("top_left"), 0, 0, kAlignment},
    {nullptr, Kind::unsigned_, "52D9D3C7-548C-47D8-B79A-2DD133473BA3", uint32_t(20), 0, 99},
    {nullptr, Kind::unsigned_, "529C3F9A-841F-462D-AC72-5A36BED164C5", uint32_t(12), 0, 99},
    {nullptr, Kind::legacy_unsigned, "C63DFF62-756C-4F4B-9B19-1FBC521B81B5", uint32_t(0xFFFFFFFF)},
    {nullptr, Kind::unsigned_, "6E33F457-A652-48F2-9C40-6639E5475FA9", uint32_t(0), 0, 100},
    {nullptr, Kind::enumeration, "4A2FF599-1C3F-4598-9133-A5DBAD3747D2", std::string("none"), 0, 0,
     {"none", "external", "album_art"}},
    {nullptr, Kind::string, "584C9A8B-318C-4FF7-94E1-EF6810EB698D", std::string()},
    {nullptr, Kind::enumeration, "A607EB35-F0CE-4346-9217-16C856ED94B2", std::string("outside"), 0, 0,
     {"original", "inside", "outside"}},
    {nullptr, Kind::enumeration, "DCB05C11-090F-4C3D-AFFE-43AD8ED26D36", std::string("center"), 0, 0, kAlignment},
    {nullptr, Kind::string, "381C7B56-F5C3-48D1-A0AE-DA92A2F0455F", std::string()},
    {"auto_feed.max_tracks", Kind::unsigned_, "77FB499E-7204-4B88-B2DF-284878C5FC57", uint32_t(100), 1, 1000},
    {"auto_feed.request_timeout", Kind::unsigned_, "A73292FB-87F7-4AE3-825A-23635857BDD4", uint32_t(60), 10, 3600},
    {"auto_feed.max_stats_lines", Kind::unsigned_, "C992D31C-1D55-4E63-BDD0-D26E68CAEEBA", uint32_t(20), 0, 1000},
    {"analysis.yt_skip_unplayable", Kind::boolean, "08608E97-2589-47AD-9627-AA35B2811CB6", true},
};

// Walks the linked list of variables and compares each GUID in its text form, so the spelling in
// kRows, upper-case hex without braces, has to match exactly. All matches are returned rather than
// the first, which lets the caller notice a GUID used twice.
std::vector<cfgex::base*> with_guid(const char* guid) {
    std::vector<cfgex::base*> out;
    for (cfgex::base* v = cfgex::writer_list(); v; v = v->next_writer())
        if (std::string(zcl::guid_to_text(v->get_guid()).c_str()) == guid) out.push_back(v);
    return out;
}

// The options are global variables shared by the tests, so they are reset both before and after
// each one. A test may therefore change options and return early from a failed ASSERT without
// affecting the next.
class Options : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        reset_all();
    }
    void TearDown() override { reset_all(); }
};

TEST_F(Options, EveryRowIsOneVariableWithItsKeyKindRangeAndDefault) {
    for (const Row& row : kRows) {
        // Adds the GUID to each failure message below, since keyless rows have no other name to
        // tell them apart.
        SCOPED_TRACE(row.guid);
        const auto found = with_guid(row.guid);
        // Fails for a missing option as well as for two variables sharing a GUID, and guards the
        // found[0] that follows. Being an ASSERT, it ends the whole test, so later rows are not
        // checked.
        ASSERT_EQ(found.size(), 1u);
        cfgex::base* v = found[0];
        if (row.key) EXPECT_STREQ(v->key(), row.key);
        else EXPECT_FALSE(v->is_keyed());
        // Has to come before the switch, because the enumeration case assigns values of its own.
        EXPECT_FALSE(v->is_modified());
        switch (row.kind) {
        case Kind::boolean:
            // dynamic_cast gives null when the variable has another type, so this checks the class
            // behind the option and not just its value.
            ASSERT_NE(dynamic_cast<cfgex::int_t<bool>*>(v), nullptr);
            EXPECT_EQ(v->export_value(), row.def);
            break;
        case Kind::unsigned_: {
            auto* u = dynamic_cast<cfgex::int_t<unsigned>*>(v);
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(v->export_value(), row.def);
            // The range belongs to the integer type and not to the common base, hence the cast
            // pointer u here and v for the exported value.
            EXPECT_EQ(u->minimum(), row.min);
            EXPECT_EQ(u->maximum(), row.max);
            break;
        }
        case Kind::enumeration:
            EXPECT_EQ(v->export_value(), row.def);
            // Each accepted name must come back unchanged when exported. For video.popup.hide that
            // means assigning and reading "never", "after_first_track" and
            // "after_last_video_track" in turn.
            for (const char* name : row.names) {
                v->assign_json(util::json::Value(std::string(name)));
                EXPECT_EQ(v->export_value(), cfgex::export_value_t(std::string(name)));
            }
            // A name outside the list must be refused with an exception rather than replaced by
            // some default.
            EXPECT_ANY_THROW(v->assign_json(util::json::Value(std::string("no_such_value"))));
            // Without this the variable would keep the last name assigned while the remaining rows
            // are checked.
            v->reset();
            break;
        case Kind::string:
            ASSERT_NE(dynamic_cast<cfgex::string*>(v), nullptr);
            // This row's def is an empty placeholder, so only its type is checked here.
            if (row.guid != std::string("89A0A74B-4B47-456F-BBB2-AEF4CD7D8AD7")) {
                EXPECT_EQ(v->export_value(), row.def);
            }
            break;
        case Kind::font:
            EXPECT_NE(dynamic_cast<cfgex::struct_t<settings::LogFont>*>(v), nullptr);
            break;
        case Kind::legacy_unsigned:
            ASSERT_NE(dynamic_cast<cfg_var_legacy::cfg_int_t<unsigned>*>(v), nullptr);
            EXPECT_EQ(v->export_value(), row.def);
            break;
        case Kind::legacy_string:
            ASSERT_NE(dynamic_cast<cfg_var_legacy::cfg_string*>(v), nullptr);
            EXPECT_EQ(v->export_value(), row.def);
            break;
        }
    }
}

TEST_F(Options, TitlePatternDefaultIsElevenLines) {
    const std::string pattern = settings::meta_title_pattern.get();
    // The size counts bytes, not characters: ten line breaks of two bytes take 20 of the 147, and
    // each non-ASCII bracket or dash takes three.
    EXPECT_EQ(pattern.size(), 147u);
    std::vector<std::string> lines;
    // Splits at each CR LF and keeps the piece after the last one. For "a\r\nb", to is 1, "a" is
    // stored and from becomes 3; the next search finds nothing, "b" is stored and the loop ends.
    // In that last round to - from is a huge count, which substr cuts to the end of the text.
    for (std::size_t from = 0;;) {
        const std::size_t to = pattern.find("\r\n", from);
        lines.push_back(pattern.substr(from, to - from));
        if (to == std::string::npos) break;
        from = to + 2;
    }
    ASSERT_EQ(lines.size(), 11u);
    // Turns on extended syntax, in which plain white space in the pattern matches nothing. The
    // line breaks and indentation are thus layout only, and spaces to be matched are written as
    // \s.
    EXPECT_EQ(lines[0], "(?x)");
    EXPECT_EQ(lines[2], "    \\s*[[\xE3\x80\x90({].+?[]\xE3\x80\x91)}]\\s*[-\xE2\x80\x93~:]?\\s*");
    EXPECT_EQ(lines[5], "    (?<artist>.+?)\\s*[-\xE2\x80\x93~|/:]\\s+");
    EXPECT_EQ(lines[7], "(?<title>.+?)");
    EXPECT_EQ(lines[9], "    \\s+[~|/[\xE3\x80\x90({].*");
    EXPECT_EQ(lines[10], ")?");
}

TEST_F(Options, FreshProfileExportsTheDefaults) {
    const std::string yaml = cfgex::ExportYaml(false);
    // Each part includes its indentation, four spaces a level, so a key exported under the wrong
    // parent is not found. For dst only the start of the line is compared, not its value.
    for (const char* part : {"meta:\n    cache:\n        dst: ",
                             "    way: 'map_properties'\n", "    mouse_hide: 'always'\n",
                             "        seekbar:\n            show: 'mouse_move'\n", "    max_tracks: 100\n",
                             "    request_timeout: 60\n", "    max_stats_lines: 20\n"})
        EXPECT_NE(yaml.find(part), std::string::npos) << part << "\n" << yaml;
    EXPECT_EQ(settings::meta_cache_limit.get(), 0u);
    EXPECT_EQ(settings::album_art_cache_limit.get(), 0u);
    EXPECT_EQ(yaml.find("yt_api_key"), std::string::npos);
    // A keyless option must not slip into the export under its GUID either.
    EXPECT_EQ(yaml.find("89A0A74B"), std::string::npos);
}

TEST_F(Options, ImportedLimitsAreClamped) {
    TestDir dir;
    // The limits are 1 to 1000, so 0 is raised to 1, 5000 is lowered to 1000 and 7 stays. Only the
    // first element names std::pair; it fixes the element type for the plain braces after it.
    for (auto [given, read] : {std::pair{0u, 1u}, {5000u, 1000u}, {7u, 7u}}) {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // written out and closed before the handler is given its path.
        std::ofstream(dir / "c.json") << R"({"auto_feed": {"max_tracks": )" << given << "}}";
        service_impl_t<CliConfig> handler;
        handler.add_ref();
        // The calls follow the order of a command line: the switch, its file, then the end of the
        // files. The option is read only after the last of them.
        handler.on_token("/zu_load_config");
        handler.add_file_argument((dir / "c.json").c_str());
        handler.end_of_file_arguments();
        EXPECT_EQ(settings::auto_feed_max_tracks.get(), read) << given;
    }
}

TEST_F(Options, ApiKeyIsOnlySaidToBeSet) {
    // With no key set, not even the option's name appears.
    EXPECT_EQ(cfgex::ExportYaml(true).find("yt_api_key"), std::string::npos);
    settings::yt_api_key.set("AIzaSECRET");
    // Both the full and the modified-only export must name the option under _modified and leave
    // out its value.
    for (bool modified_only : {true, false}) {
        const std::string yaml = cfgex::ExportYaml(modified_only);
        EXPECT_NE(yaml.find("_modified: 'yt_api_key'\n"), std::string::npos) << yaml;
        EXPECT_EQ(yaml.find("AIzaSECRET"), std::string::npos);
    }
}

TEST_F(Options, KeylessVariablesSurviveARestartButNotTheCommandLine) {
    // The four values cover a legacy string, a legacy number, a plain number and a plain string,
    // each different from its default, so a value that was not restored would show.
    settings::fullscreen_monitor.set("HDMI-1");
    settings::background_color.set(0x00336699);
    settings::fallback_text_x.set(33);
    settings::meta_title_pattern.set("(?<title>.+)");
    MemoryStream stored;
    deridod_sdk::the_client().write_config(&stored, tamberlyne_io::g_abort_dummy);
    // Puts the defaults back between writing and reading; otherwise the values checked after
    // read_config could simply be those set above.
    reset_all();
    EXPECT_EQ(settings::fullscreen_monitor.get(), "");
    EXPECT_EQ(settings::background_color.get(), 0xFFFFFFFFu);
    MemoryStream again(stored.bytes());
    deridod_sdk::the_client().read_config(&again, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(settings::fullscreen_monitor.get(), "HDMI-1");
    EXPECT_EQ(settings::background_color.get(), 0x00336699u);
    EXPECT_EQ(settings::fallback_text_x.get(), 33u);
    EXPECT_EQ(settings::meta_title_pattern.get(), "(?<title>.+)");
    // The plain stored form: the value alone.
    EXPECT_EQ(payload_of(settings::background_color), std::string("\x99\x66\x33\x00", 4));
    // The text is stored without a length in front or a zero byte at the end.
    EXPECT_EQ(payload_of(settings::fullscreen_monitor), "HDMI-1");

    TestDir dir;
    // Tries to reach keyless options both by GUID and by a made-up key. The values 1 and 5 differ
    // from those in effect, and 5 lies within the 0 to 99 range of its row, so an import that took
    // them would be seen.
    std::ofstream(dir / "c.json") << R"({"C63DFF62-756C-4F4B-9B19-1FBC521B81B5": 1,)"
                                  << R"( "52D9D3C7-548C-47D8-B79A-2DD133473BA3": 5, "fallback_text_x": 5})";
    service_impl_t<CliConfig> handler;
    handler.add_ref();
    handler.on_token("/zu_load_config");
    handler.add_file_argument((dir / "c.json").c_str());
    handler.end_of_file_arguments();
    EXPECT_EQ(settings::background_color.get(), 0x00336699u);
    EXPECT_EQ(settings::fallback_text_x.get(), 33u);
    EXPECT_EQ(settings::fullscreen_monitor.get(), "HDMI-1");
}

// ---- temporary folder ----

std::string temp_error() {
    // When nothing is thrown, the folder itself is returned behind a marker, so the caller's
    // comparison fails and shows which path was accepted. Exceptions other than std::logic_error
    // pass through and fail the test.
    try {
        return "(no error) " + util::temp_directory().string();
    } catch (const std::logic_error& e) {
        return e.what();
    }
}

TEST_F(Options, TemporaryFolderInEffect) {
    settings::net_tmpdir_type.set(TempDir::custom);
    // Drive letters and server shares do not start with a slash, so they count as relative here,
    // as does the empty path.
    for (const char* path : {"", "relative/dir", "C:\\Temp", "\\\\server\\share\\tmp", "C:tmp"}) {
        settings::net_tmpdir_path.set(path);
        EXPECT_EQ(temp_error(), std::string("temporary directory path '") + path + "' is not absolute");
    }
    settings::net_tmpdir_path.set("/var/cache/tam");
    EXPECT_EQ(util::temp_directory(), "/var/cache/tam");
    // Accepted although the text as set does not begin with a slash: what counts is the path after
    // the profile folder has been put in.
    settings::net_tmpdir_path.set("%profile_dir%/tmp");
    EXPECT_EQ(util::temp_directory().string(), util::ProfilePath() + "/tmp");
    // rfind with position 0 can only match at the start, which makes this a test for a prefix.
    EXPECT_EQ(util::temp_directory().string().rfind(core().profile_path, 0), 0u);

    // The custom path from above is still set, so the results below also show that it is ignored
    // in this mode.
    settings::net_tmpdir_type.set(TempDir::auto_);
    const char* saved = std::getenv("TMPDIR");
    // Copied because the setenv and unsetenv calls below may invalidate the pointer from getenv.
    const std::string keep = saved ? saved : "";
    ::setenv("TMPDIR", "/srv/scratch", 1);
    EXPECT_EQ(util::temp_directory(), "/srv/scratch");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(util::temp_directory(), "/tmp");
    ::setenv("TMPDIR", "", 1);
    // An empty TMPDIR counts as unset.
    EXPECT_EQ(util::temp_directory(), "/tmp");
    // The environment belongs to the whole process, so the earlier state is put back, including
    // the case of no variable at all. The checks above are EXPECTs, which let a failing test still
    // get here.
    if (saved) ::setenv("TMPDIR", keep.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

TEST_F(Options, TemporaryFolderTypeTextForm) {
    for (auto [text, value] : {std::pair{"CUSTOM", TempDir::custom}, {"Custom", TempDir::custom}, {"auto", TempDir::auto_}}) {
        settings::net_tmpdir_type.assign_json(util::json::Value(std::string(text)));
        EXPECT_EQ(settings::net_tmpdir_type.get(), value) << text;
    }
    // The whole word must match; beginning with a valid name is not enough.
    EXPECT_ANY_THROW(settings::net_tmpdir_type.assign_json(util::json::Value(std::string("autox"))));
    settings::net_tmpdir_type.set(TempDir::custom);
    // The export uses the lower-case name, whatever case was accepted on input.
    EXPECT_EQ(settings::net_tmpdir_type.export_value(), cfgex::export_value_t(std::string("custom")));
}

// ---- environment entries ----

class fake_version : public program_version_info_v2 {
public:
    const char* get_full_version() override { return "Tamberlyne 2.25.10"; }
    const char* get_program_name() override { return "tamberlyne"; }
    const char* get_version_text() override { return "2.25.10"; }
    void get_version_numbers(uint32_t out[4]) override { out[0] = 2, out[1] = 25, out[2] = 10, out[3] = 0; }
};

// The getters read the public strings at each call, so a test can fill them in after the object
// has been created.
class fake_component : public componentversion {
public:
    std::string file, name, version;
    void get_file_name(zcl::string_base& out) override { out.set_bounded(file.c_str()); }
    void get_component_name(zcl::string_base& out) override { out.set_bounded(name.c_str()); }
    void get_component_version(zcl::string_base& out) override { out.set_bounded(version.c_str()); }
    void get_about_message(zcl::string_base& out) override { out.set_bounded(""); }
};

TEST_F(Options, PlayerEntryNamesTheProgramAndItsMode) {
    static service_impl_single_t<fake_version> version;
    // Removes any version service already registered, so that the next line meets the case where
    // none is found.
    core().clear_class(program_version_info::class_guid);
    EXPECT_THROW(util::PlayerEnvironmentEntry(), exception_service_not_found);
    core().add<program_version_info>(service_ptr_t<program_version_info>(&version));
    core().portable_mode = false;
    EXPECT_EQ(util::PlayerEnvironmentEntry(), (std::pair<std::string, std::string>{"env.tamberlyne", "2.25.10"}));
    core().portable_mode = true;
    EXPECT_EQ(util::PlayerEnvironmentEntry().second, "2.25.10 (portable)");
    // The dot in "env.tamberlyne" becomes a level of nesting, so the name stands indented under
    // env. The entry is present even in the modified-only export.
    EXPECT_NE(cfgex::ExportYaml(true).find("    tamberlyne: '2.25.10 (portable)'\n"), std::string::npos);
    core().portable_mode = false;
    core().clear_class(program_version_info::class_guid);
}

TEST_F(Options, ComponentLinesAreSortedAndJoined) {
    static service_impl_single_t<fake_component> a, b, c;
    // The empty version still keeps its separating space, which is why two spaces stand between
    // "Video" and the file name in the expected lines.
    a.file = "tam_deridod.so", a.name = "Video", a.version = "";
    b.file = "tam_core.so", b.name = "core", b.version = "2.25";
    c.file = "tam_x.so", c.name = "\xC3\x89t\xC3\xA9", c.version = "1";
    core().clear_class(componentversion::class_guid);
    core().add<componentversion>(service_ptr_t<componentversion>(&a));
    EXPECT_EQ(util::ComponentsEnvironmentEntry(),
              (std::pair<std::string, std::string>{"env.components", "Video  (tam_deridod.so)"}));
    core().add<componentversion>(service_ptr_t<componentversion>(&b));
    core().add<componentversion>(service_ptr_t<componentversion>(&c));
    // Registration order was Video, core, Été, so the lines really are sorted. Case does not
    // decide: "core" precedes "Video", though plain byte order would put the capital V first. The
    // accented name comes before both. Lines are joined by a line break with none after the last.
    EXPECT_EQ(util::ComponentsEnvironmentEntry().second,
              "\xC3\x89t\xC3\xA9 1 (tam_x.so)\ncore 2.25 (tam_core.so)\nVideo  (tam_deridod.so)");
    core().clear_class(componentversion::class_guid);
    // A line that is the beginning of another sorts before it.
    EXPECT_TRUE(util::ComponentLineLess("ab", "abc"));
    // Texts that differ only in case are less in neither direction, so they count as equal, as a
    // strict ordering for sorting requires.
    EXPECT_FALSE(util::ComponentLineLess("ABC", "abc"));
    EXPECT_FALSE(util::ComponentLineLess("abc", "ABC"));
}

} // namespace
