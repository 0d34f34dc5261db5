/*
 * Checks the registry side of shell registration against real hive files in a temporary folder. A
 * plan made from file types and protocols is written by registry_plan_write, altered by one edit,
 * and registry_plan_verify must then tell differences that matter from tolerated ones. Further
 * tests cover the string reader, which reports failures as exception_win32 codes, and the question
 * whether the shell extension is registered from the program's own folder. The fixture's tests
 * share one machine hive path and one set of registration data, so what a check sees depends on
 * the writes made before it in the same test.
 */
#include "player/shell/registration/registry_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "player/shell/registration/registry_plan_writer.h"
#include "player/shell/registration/tests/support/registration_fakes.h"

namespace {

using registration_test::type_of;

namespace fs = std::filesystem;
using platform::registry_hive_writer;
using platform::registry_node;

class RegistryVerifier : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/registry_verifier.XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        folder = pattern;
        hives.machine_hive = folder + "/machine";
        data.program_path = "/opt/Tam/tamberlyne";
        data.file_types["MP3"] = type_of("MP3", "MP3 file", data.program_path);
        data.protocols["http"] = type_of("http", "Radio stream", data.program_path);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Loads the present hive, applies the change and commits, so entries the change does not touch
    // survive. A failing ASSERT leaves just this helper; the calling test goes on.
    void edit(const std::function<void(registry_hive_writer&)>& change) {
        registry_hive_writer writer;
        ASSERT_EQ(writer.begin(hives.machine_hive), 0);
        change(writer);
        ASSERT_EQ(writer.commit(), 0);
    }

    std::string folder;
    platform::registry_hives hives;
    shell_registration_data data;
};

TEST_F(RegistryVerifier, FindsDifferencesThatMatterAndOnlyThose) {
    const std::string progid = "SOFTWARE\\Classes\\tamberlyne.MP3";
    struct verify_case {
        const char* what;
        std::function<void(registry_hive_writer&)> change;
        bool expected;
    } cases[] = {
        {"as the plan writes it", [](registry_hive_writer&) {}, true},
        {"an extra value under a ProgID",
         [&](registry_hive_writer& w) { w.create_key(progid).set_value("Other", platform::reg_sz, "x"); },
         false},
        {"an extra value under the protocol's own key",
         [](registry_hive_writer& w) {
             // The http key carries no program prefix, and a foreign value in it is accepted,
             // while the same extra value under the ProgID counts as a difference.
             w.create_key("SOFTWARE\\Classes\\http").set_value("Other", platform::reg_sz, "x");
         },
         true},
        {"an extra verb", [&](registry_hive_writer& w) { w.create_key(progid + "\\shell\\play"); }, false},
        {"data differing in letter case",
         [&](registry_hive_writer& w) { w.create_key(progid).set_value("", platform::reg_sz, "mp3 FILE"); },
         true},
        {"the expected text as REG_EXPAND_SZ",
         [&](registry_hive_writer& w) {
             // REG_SZ and REG_EXPAND_SZ are interchangeable for the verifier when the text
             // matches. Letter case does not count either, as "mp3 FILE" in the row above shows.
             w.create_key(progid).set_value("", platform::reg_expand_sz, "MP3 file");
         },
         true},
        {"the expected value as REG_DWORD",
         [&](registry_hive_writer& w) {
             // The length is passed because the data holds NULs; without it the string would end
             // after its first byte.
             w.create_key(progid).set_value("", platform::reg_dword, std::string("\1\0\0\0", 4));
         },
         false},
        {"an empty REG_NONE default",
         [](registry_hive_writer& w) {
             // An unnamed, empty REG_NONE value is treated as if it were not there. The name
             // matters: the next row stores the same type and data under "x" and is a difference.
             w.create_key("SOFTWARE\\tamberlyne\\capabilities").set_value("", platform::reg_none, "");
         },
         true},
        {"a REG_NONE value with a name",
         [](registry_hive_writer& w) {
             w.create_key("SOFTWARE\\tamberlyne\\capabilities").set_value("x", platform::reg_none, "");
         },
         false},
        {"a missing key", [&](registry_hive_writer& w) { w.delete_key(progid + "\\DefaultIcon"); }, false},
        {"a changed command",
         [&](registry_hive_writer& w) {
             w.create_key(progid + "\\shell\\open\\command")
                 .set_value("", platform::reg_sz, "\"/other\" \"%1\"");
         },
         false},
        {"the registered application missing",
         [](registry_hive_writer& w) { w.delete_key("SOFTWARE\\RegisteredApplications"); }, false},
        {"the protocol marker missing",
         [](registry_hive_writer& w) { w.delete_key("SOFTWARE\\Classes\\http"); }, false},
    };
    for (const verify_case& c : cases) {
        // Each round starts without a hive, or an extra value from one row would still be there
        // for the next. In the first round there is nothing to remove, which fs::remove accepts.
        fs::remove(hives.machine_hive);
        registry_plan_write(hives.machine_hive, data);
        edit(c.change);
        EXPECT_EQ(registry_plan_verify(data, hives), c.expected) << c.what;
    }
}

TEST_F(RegistryVerifier, AnUnreadableHiveCountsAsADifference) {
    // Absent and damaged hives both give false and no exception, so a caller can handle them like
    // any other mismatch.
    EXPECT_FALSE(registry_plan_verify(data, hives)); // no hive at all
    std::ofstream(hives.machine_hive) << "garbage\n";
    EXPECT_FALSE(registry_plan_verify(data, hives));
}

TEST_F(RegistryVerifier, QueryStringChecksSizeAndType) {
    edit([](registry_hive_writer& w) {
        registry_node& key = w.create_key("K");
        // The two lengths sit on either side of the limit: 1023 characters are returned, 1024 are
        // refused.
        key.set_value("fits", platform::reg_sz, std::string(1023, 'a'));
        key.set_value("long", platform::reg_sz, std::string(1024, 'a'));
        key.set_value("nul", platform::reg_expand_sz, std::string("ab\0cd", 5));
        key.set_value("number", platform::reg_dword, std::string("\1\0\0\0", 4));
    });
    platform::registry_key key;
    ASSERT_EQ(platform::registry_key::open(hives, platform::registry_root::local_machine, "K", key), 0);
    EXPECT_EQ(registry_query_string(key, "fits").first.size(), 1023u);
    // Gives 0 when nothing is thrown, so a query that succeeds by mistake shows up as a mismatch
    // with the expected code.
    auto code_of = [&](const char* name) {
        try {
            registry_query_string(key, name);
        } catch (const exception_win32& e) {
            return e.code();
        }
        return 0;
    };
    // Win32 codes: 234 is ERROR_MORE_DATA for the long text, 13 is ERROR_INVALID_DATA for a value
    // that is not text, and 2 is ERROR_FILE_NOT_FOUND for an absent name.
    EXPECT_EQ(code_of("long"), 234);
    EXPECT_EQ(code_of("number"), 13);
    EXPECT_EQ(code_of("absent"), 2);
    // The five stored bytes are cut at the first NUL, which leaves "ab", and the type comes back
    // as stored.
    EXPECT_EQ(registry_query_string(key, "nul"),
              std::make_pair(std::string("ab"), std::uint32_t(platform::reg_expand_sz)));
}

TEST_F(RegistryVerifier, ShellExtensionCountsOnlyWhenRegisteredFromTheProgramsFolder) {
    const std::string server =
        "SOFTWARE\\Classes\\CLSID\\{0A35F9F4-F4BE-471A-890D-E09FFA6B38AD}\\InprocServer32";
    // The folder decides, compared without regard to letter case, and two different file names in
    // it are accepted. The type must be REG_SZ: unlike in registry_plan_verify, expandable text is
    // refused even when its path is right.
    struct extension_case {
        const char* value;
        std::uint32_t type;
        bool expected;
    } cases[] = {
        {"/opt/Tam/tamberlyne-shell-extension", platform::reg_sz, true},
        {"/OPT/tam/TlynShellExt.so", platform::reg_sz, true},
        {"/opt/Other/tamberlyne-shell-extension", platform::reg_sz, false},
        {"/opt/Tam/tamberlyne-shell-extension", platform::reg_expand_sz, false},
        {"/opt/Tam/tamberlyne-shell-extension", platform::reg_dword, false},
    };
    const auto here = [&] {
        return shell_extension_registered_here(hives, platform::registry_root::local_machine,
                                               data.program_path);
    };
    EXPECT_FALSE(here()); // no key
    for (const extension_case& c : cases) {
        // Overwrites the same default value each time, so the rows can share one hive.
        edit([&](registry_hive_writer& w) { w.create_key(server).set_value("", c.type, c.value); });
        EXPECT_EQ(here(), c.expected) << c.value << " as type " << c.type;
    }
    // For this query a damaged hive is an error and not a plain no, which is where it differs from
    // the verifier.
    std::ofstream(hives.machine_hive) << "garbage\n";
    EXPECT_THROW(here(), exception_win32);
}

TEST_F(RegistryVerifier, WrittenLayoutNamesTheShellExtensionBesideTheProgram) {
    // The result tells whether the hive changed: true for this first write, false for the repeat
    // with the same data at the end.
    EXPECT_TRUE(registry_plan_write(hives.machine_hive, data));
    EXPECT_TRUE(registry_plan_verify(data, hives));
    EXPECT_TRUE(
        shell_extension_registered_here(hives, platform::registry_root::local_machine, data.program_path));
    EXPECT_FALSE(registry_plan_write(hives.machine_hive, data)); // nothing changed
}

TEST(RegistryUtilities, CommandStartsWithTheQuotedProgram) {
    EXPECT_TRUE(command_starts_with_program("\"/opt/T/tamberlyne\" /add \"%1\"", "/opt/t/TAMBERLYNE"));
    // The closing quote must be followed by a space, so a bare quoted program fails, as does an
    // unquoted path. The quote also keeps a longer name such as tamberlyne2 from matching.
    EXPECT_FALSE(command_starts_with_program("\"/opt/T/tamberlyne\"", "/opt/T/tamberlyne"));
    EXPECT_FALSE(command_starts_with_program("/opt/T/tamberlyne \"%1\"", "/opt/T/tamberlyne"));
    EXPECT_FALSE(command_starts_with_program("\"/opt/T/tamberlyne2\" \"%1\"", "/opt/T/tamberlyne"));
    EXPECT_NO_THROW(throw_if_win32_error(0));
    EXPECT_THROW(throw_if_win32_error(5), exception_win32);
}

} // namespace
