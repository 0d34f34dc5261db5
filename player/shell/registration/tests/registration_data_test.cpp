/*
 * Checks how registered services turn into registration data, and how that data is laid out in the
 * registry. A table of cases feeds fake services to shell_registration_data::build and compares
 * the result as one line of text. The fixture goes further: it applies the plan to a hive file,
 * commits it and reads single values back by path. In both, the services must be in the
 * environment's api before build or the icon lookup runs, because those see only what is
 * registered then.
 */
#include "player/shell/registration/registration_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "player/shell/registration/registry_plan_writer.h"
#include "player/shell/registration/registry_utils.h"
#include "player/shell/registration/tests/support/registration_fakes.h"
#include "player/shell/tests/support/shell_env.h"

namespace {

namespace fs = std::filesystem;
using namespace registration_test;

// T is the concrete fake; the pointer converts to the interface's pointer type when it is stored
// in one of the lists of services.
template <typename T, typename... A> service_ptr_t<T> make(A&&... args) {
    return new service_impl_t<T>(std::forward<A>(args)...);
}

// The services one case wants to exist. Nothing reaches the api until register_in is called.
struct services {
    std::vector<service_ptr_t<input_file_type>> types;
    std::vector<service_ptr_t<playlist_loader>> playlists;
    std::vector<service_ptr_t<input_protocol_type>> protocols;
    std::vector<service_ptr_t<file_type_icon>> icons;

    // Empties the four classes first, so the result depends on the given services alone and a
    // second call does not add to the first.
    void register_in(tam_testing::test_core_api& api) const {
        api.clear_class(input_file_type::class_guid);
        api.clear_class(playlist_loader::class_guid);
        api.clear_class(input_protocol_type::class_guid);
        api.clear_class(file_type_icon::class_guid);
        for (const auto& s : types)
            api.add<input_file_type>(s);
        for (const auto& s : playlists)
            api.add<playlist_loader>(s);
        for (const auto& s : protocols)
            api.add<input_protocol_type>(s);
        for (const auto& s : icons)
            api.add<file_type_icon>(s);
    }
};

// Flattens the data to one comparable line: file types first, then protocols marked "url:", each
// in the order of its map rather than of registration. It prints the entry's own key, so the
// spelling that was kept shows. No entries give an empty string.
std::string describe(const shell_registration_data& data) {
    std::string out;
    for (const auto& [key, type] : data.file_types)
        out += type.key + "=" + type.description + ";";
    for (const auto& [key, type] : data.protocols)
        out += "url:" + type.key + "=" + type.description + ";";
    return out;
}

service_ptr_t<input_file_type> v1(std::vector<fake_type> t) {
    return make<fake_file_types>(std::move(t));
}
// Goes through the raw pointer to get from the newer fake to the base interface. The temporary
// made here lives until the returned pointer has been constructed.
service_ptr_t<input_file_type> v2(std::vector<fake_type> t) {
    return service_ptr_t<input_file_type>(make<fake_file_types_v2>(std::move(t)).get_ptr());
}

TEST(ShellRegistrationCollection, TypesFromEveryServiceMergeByExtension) {
    struct collection_case {
        const char* what;
        std::function<void(services&)> given;
        const char* expected;
    } cases[] = {
        {"two decoders of mp3",
         [](services& s) {
             // The plural name "MP3 files" becomes "MP3 file", the second service's description is
             // taken as it is, and the two are joined with a comma under the one key MP3.
             s.types = {v1({{"MP3 files", "*.mp3"}}), v2({{"", "", true, "mp3", "MPEG Layer 3 file"}})};
         },
         "MP3=MP3 file, MPEG Layer 3 file;"},
        {"only plain masks count",
         [](services& s) {
             // Of the three masks only "*.ogg" names a fixed extension; the other two still hold a
             // wildcard after the dot and are dropped.
             s.types = {v1({{"Ogg files", "*.ogg;*.*;*.o?g"}})};
         },
         "OGG=Ogg file;"},
        {"programs and links never",
         [](services& s) {
             // The exclusion ignores case: Exe, URL and lnk all go, and wav alone is left of the
             // four masks.
             s.types = {v1({{"Odd files", "*.Exe;*.URL;*.lnk;*.wav"}})};
         },
         "WAV=Odd file;"},
        {"excluded through the extension list too",
         [](services& s) {
             // The list has an empty item between the two semicolons, which is skipped; exe and
             // Bat are excluded as they are among masks, leaving aiff.
             s.types = {v2({{"", "", true, "exe;;Bat;aiff", "Odd"}})};
         },
         "AIFF=Odd;"},
        {"a playlist a decoder also claims",
         [](services& s) {
             // Both claims on m3u are kept in one entry, the decoder's description first and
             // "Playlist" after it.
             s.types = {v1({{"M3U audio files", "*.m3u"}})};
             s.playlists = {make<fake_playlist_format>("m3u", true)};
         },
         "M3U=M3U audio file, Playlist;"},
        {"not associatable",
         [](services& s) {
             s.types = {v1({{"Raw files", "*.raw", false}})};
             s.playlists = {make<fake_playlist_format>("pls", false)};
         },
         ""},
        {"protocols by name, a later one replacing the description",
         [](services& s) {
             // "MMS" matches the earlier "mms": the first spelling of the key stays while the
             // description becomes the later one. http comes out first although it was registered
             // second, because the map is sorted.
             s.protocols = {make<fake_protocol>("mms", "Old"), make<fake_protocol>("http", "Radio stream"),
                            make<fake_protocol>("MMS", "Media stream")};
         },
         "url:http=Radio stream;url:mms=Media stream;"},
    };
    for (const collection_case& c : cases) {
        // A new environment for each case, so no service or setting carries over to the next.
        shell_test::shell_env env;
        services given;
        c.given(given);
        given.register_in(env.api);
        EXPECT_EQ(describe(shell_registration_data::build("/opt/t/tamberlyne")), c.expected) << c.what;
    }
}

// Lays the plan out as the writer would and reads every value back.
class PlannedRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        hives.machine_hive = env.folder + "/machine";
        program = env.folder + "/app/tamberlyne";
        fs::create_directories(env.folder + "/app");
    }
    // Reads one value from the hive, the key's default value when name is empty. A missing key and
    // a missing value give different markers, so neither can be mistaken for a value that exists
    // and is empty.
    std::string text(const std::string& path, const std::string& name = "") {
        platform::registry_key key;
        if (platform::registry_key::open(hives, platform::registry_root::local_machine, path, key) != 0)
            return "<no key>";
        platform::registry_value value;
        return key.query(name, value) == 0 ? value.data : "<no value>";
    }
    // Takes the services all the way to the hive file: register, build, apply, commit. The commit
    // has to come before text() is used, which opens the hive anew on each call.
    shell_registration_data write_plan(const services& given) {
        given.register_in(env.api);
        shell_registration_data data = shell_registration_data::build(program);
        registry_plan_writer writer(hives.machine_hive);
        registry_plan_apply(writer, data);
        writer.commit();
        return data;
    }

    shell_test::shell_env env;
    platform::registry_hives hives;
    std::string program;
};

TEST_F(PlannedRegistry, FileTypeKeysCarryVerbsCommandsAndDelegation) {
    services given;
    given.types = {v1({{"MP3 files", "*.mp3"}})};
    write_plan(given);
    const std::string progid = "SOFTWARE\\Classes\\tamberlyne.MP3";
    EXPECT_EQ(text(progid), "MP3 file");
    // No icons folder exists in this test, so the icon falls back to the program itself.
    EXPECT_EQ(text(progid + "\\DefaultIcon"), program);
    // The default value of the shell key names the default verb, here open because the enqueue
    // setting is not switched on.
    EXPECT_EQ(text(progid + "\\shell"), "open");
    EXPECT_EQ(text(progid + "\\shell\\open"), "Open in tamberlyne");
    EXPECT_EQ(text(progid + "\\shell\\enqueue"), "Enqueue in tamberlyne");
    // Both the program and the file are quoted so that paths with spaces stay one argument; the
    // two commands differ only by /add.
    EXPECT_EQ(text(progid + "\\shell\\open\\command"), "\"" + program + "\" \"%1\"");
    EXPECT_EQ(text(progid + "\\shell\\enqueue\\command"), "\"" + program + "\" /add \"%1\"");
    // Both verbs are delegated: DelegateExecute names the COM class that the shell calls in place
    // of the command line.
    for (const char* verb : {"open", "enqueue"}) {
        EXPECT_EQ(text(progid + "\\shell\\" + verb, "MultiSelectModel"), "Player");
        EXPECT_EQ(text(progid + "\\shell\\" + verb + "\\command", "DelegateExecute"),
                  "{0A35F9F4-F4BE-471A-890D-E09FFA6B38AD}");
    }
    // The names as written, not only as found.
    platform::registry_key key;
    // Registry lookups ignore case, so text() would also accept a wrongly spelled key. Listing the
    // subkeys shows the spelling that was stored.
    ASSERT_EQ(platform::registry_key::open(hives, platform::registry_root::local_machine, progid, key), 0);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < key.subkey_count(); ++i)
        names.push_back(*key.subkey_name(i));
    EXPECT_EQ(names, (std::vector<std::string>{"DefaultIcon", "shell"}));
    platform::registry_key command;
    ASSERT_EQ(key.open("shell\\open", command), 0);
    EXPECT_EQ(*command.subkey_name(0), "command");

    const std::string capabilities = "SOFTWARE\\tamberlyne\\capabilities";
    EXPECT_EQ(text(capabilities, "ApplicationName"), "tamberlyne");
    EXPECT_EQ(text(capabilities + "\\FileAssociations", ".MP3"), "tamberlyne.MP3");
    // Without protocols the key is absent altogether, not merely empty.
    EXPECT_EQ(text(capabilities + "\\UrlAssociations"), "<no key>");
    EXPECT_EQ(text("SOFTWARE\\RegisteredApplications", "tamberlyne"), capabilities);
}

TEST_F(PlannedRegistry, ProtocolsGetUrlProgIdsAndTheProtocolMarker) {
    services given;
    given.protocols = {make<fake_protocol>("http", "Radio stream")};
    write_plan(given);
    EXPECT_EQ(text("SOFTWARE\\Classes\\tamberlyne.url.http"), "URL:Radio stream");
    // The marker counts by being present. Its value is empty, which text() tells apart from "<no
    // value>".
    EXPECT_EQ(text("SOFTWARE\\Classes\\http", "URL Protocol"), "");
    EXPECT_EQ(text("SOFTWARE\\tamberlyne\\capabilities\\UrlAssociations", "http"), "tamberlyne.url.http");
    EXPECT_EQ(text("SOFTWARE\\Classes\\tamberlyne.url.http\\shell\\enqueue\\command"),
              "\"" + program + "\" /add \"%1\"");
}

TEST_F(PlannedRegistry, IconsComeFromTheIconsFolderBesideTheProgram) {
    const std::string icons = env.folder + "/app/icons/";
    services given;
    given.types = {v1({{"MP3 files", "*.mp3"}, {"ASX files", "*.asx"}})};
    given.icons = {make<fake_icon_provider>("ASX", "asx.ico")};
    given.register_in(env.api);
    // With no icons folder the path is the program's and found is false, so a caller can tell the
    // fallback from a real icon.
    EXPECT_EQ(file_type_icon_path("MP3", program).path, program);
    EXPECT_FALSE(file_type_icon_path("MP3", program).found);

    fs::create_directories(icons);
    std::ofstream(icons + "generic.ico") << "icon";
    EXPECT_EQ(file_type_icon_path("MP3", program).path, icons + "generic.ico");
    // The provider names asx.ico for ASX, but that file does not exist yet, so the generic icon is
    // used.
    EXPECT_EQ(file_type_icon_path("ASX", program).path, icons + "generic.ico");

    // Now both types have an icon of their own, by different ways: ASX through its provider, found
    // even when asked for as "asx", and MP3, which has no provider, through a file named after the
    // extension.
    std::ofstream(icons + "asx.ico") << "icon";
    std::ofstream(icons + "MP3.ico") << "icon";
    EXPECT_EQ(file_type_icon_path("asx", program).path, icons + "asx.ico");
    EXPECT_EQ(file_type_icon_path("MP3", program).path, icons + "MP3.ico");
    // build must reach the same answer as the direct lookup, since its icon_path is what the plan
    // is written from.
    const shell_registration_data data = shell_registration_data::build(program);
    EXPECT_EQ(data.file_types.at("ASX").icon_path, icons + "asx.ico");
}

} // namespace
