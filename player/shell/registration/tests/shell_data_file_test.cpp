/*
 * Pins down the binary file that carries the shell registration data, and the export that writes
 * it. One part builds known data with shell_data_file_build, compares it byte by byte with a
 * written-out layout and feeds it back through shell_data_file_parse. The other registers a fake
 * input_file_type service in a test environment and runs export_shell_data, which gathers the
 * types itself. Failures of the export show up as one console message and an untouched target, not
 * as an exception.
 */
#include "player/shell/registration/shell_data_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/zcl/exceptions.h"
#include "player/shell/registration/tests/support/registration_fakes.h"
#include "player/shell/tests/support/shell_env.h"

namespace {

namespace fs = std::filesystem;

// Two hex digits per byte with spaces between, so a failed comparison can be read. The loop
// variable is unsigned because a negative char would index before the table: 0xB9 gives digits[11]
// and digits[9], "B9".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

shell_registration_data mp3_only() {
    shell_registration_data data;
    data.program_path = "/p/t";
    shell_file_type& mp3 = data.file_types["MP3"];
    mp3.key = "MP3";
    mp3.description = "MP3 file";
    mp3.default_verb = "open";
    mp3.icon_path = "/p/t";
    // "open" is added before "enqueue", yet the file lists "enqueue" first: the output follows the
    // name order of the map, not the order of insertion.
    mp3.verbs["open"] = {"open", "Open in tamberlyne", "", true};
    mp3.verbs["enqueue"] = {"enqueue", "Enqueue in tamberlyne", "add", true};
    return data;
}

TEST(ShellDataFile, LayoutMatchesTheUpdatersFormat) {
    const std::string bytes = shell_data_file_build(mp3_only());
    // Texts and lists start with a 16-bit count, low byte first. "Enqueue in tamberlyne" has 21
    // characters, hence "15 00", and an empty text is just "00 00".
    const std::string expected = "16 B9 8E 11 77 DA CD 46 84 6A FB 11 B5 35 3D 90 " // signature
                                 "04 00 2F 70 2F 74 "                               // "/p/t"
                                 "01 00 "                                           // one file type
                                 "03 00 4D 50 33 "                                  // "MP3"
                                 "02 00 "                      // two verbs, in name order
                                 "07 00 65 6E 71 75 65 75 65 " // "enqueue"
                                 "15 00 45 6E 71 75 65 75 65 20 69 6E 20 74 61 6D 62 65 72 6C 79 6E 65 "
                                 "03 00 61 64 64 "    // "add"
                                 "01 00 "             // delegated
                                 "04 00 6F 70 65 6E " // "open"
                                 "12 00 4F 70 65 6E 20 69 6E 20 74 61 6D 62 65 72 6C 79 6E 65 "
                                 "00 00 " // no switch
                                 "01 00 "
                                 "04 00 6F 70 65 6E "             // default verb
                                 "04 00 2F 70 2F 74 "             // icon
                                 "08 00 4D 50 33 20 66 69 6C 65 " // description
                                 "00 00";                         // no protocols
    EXPECT_EQ(hex(bytes), expected);

    const shell_registration_data back = shell_data_file_parse(bytes);
    // Rebuilding the parsed data and comparing bytes covers the fields together, without a
    // comparison for each.
    EXPECT_EQ(shell_data_file_build(back), bytes);
    // The key was stored as "MP3" and is found as "mp3", so the lookup ignores letter case.
    EXPECT_TRUE(back.file_types.at("mp3").verbs.at("open").delegated);
    // The parser must use up its input exactly: one byte too few, a changed signature and one byte
    // too many are all refused.
    EXPECT_THROW(shell_data_file_parse(bytes.substr(0, bytes.size() - 1)), std::exception);
    EXPECT_THROW(shell_data_file_parse("x" + bytes.substr(1)), std::exception);
    EXPECT_THROW(shell_data_file_parse(bytes + "x"), std::exception);
}

TEST(ShellDataFile, TextsAndListsOverSixteenBitsOverflow) {
    shell_registration_data data = mp3_only();
    // 65535 is the largest length a 16-bit count can hold. One more character would wrap the count
    // to 0, so the build has to throw instead.
    data.file_types["MP3"].description = std::string(65535, 'd');
    EXPECT_NO_THROW(shell_data_file_build(data));
    data.file_types["MP3"].description += 'd';
    EXPECT_THROW(shell_data_file_build(data), zcl::exception_overflow);
}

class ShellDataExport : public ::testing::Test {
protected:
    void add_type(const std::string& name) {
        types = new service_impl_t<registration_test::fake_file_types>(
            std::vector<registration_test::fake_type>{{name, "*.mp3"}});
        env.api.add<input_file_type>(types);
    }
    shell_test::shell_env env;
    // Declared after env, so this reference is released before the environment is torn down.
    service_ptr_t<input_file_type> types;
};

TEST_F(ShellDataExport, WritesTheFileAndReplacesAnOldOne) {
    add_type("MP3 files");
    const std::string target = env.folder + "/out.bin";
    // The temporary stream closes at the end of the statement, so the old content is on disk
    // before the export runs.
    std::ofstream(target) << "old";
    export_shell_data(target.c_str());
    const std::string bytes = read(target);
    ASSERT_GT(bytes.size(), 16u);
    EXPECT_EQ(hex(bytes.substr(0, 16)), "16 B9 8E 11 77 DA CD 46 84 6A FB 11 B5 35 3D 90");
    // The type was added as "MP3 files" with the mask "*.mp3"; the export turns this into the key
    // "MP3" and the singular "MP3 file".
    EXPECT_EQ(shell_data_file_parse(bytes).file_types.at("MP3").description, "MP3 file");
    EXPECT_TRUE(env.console->take().empty());
}

TEST_F(ShellDataExport, AFailingBuildKeepsTheUsersFileAndSaysWhy) {
    // 70000 characters exceed the 65535 a text may have, so the build fails while the target
    // already holds the user's content.
    add_type(std::string(70000, 'x'));
    const std::string target = env.folder + "/keep.bin";
    std::ofstream(target) << "the user's file";
    export_shell_data(target.c_str());
    EXPECT_EQ(read(target), "the user's file");
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(env.folder))
        files += entry.path().filename().string().rfind("keep.bin", 0) == 0;
    // skip
    EXPECT_EQ(files, 1u); // no temporary file left beside it
    EXPECT_EQ(env.console->take().size(), 1u);
}

// The export does not create missing parent folders; it reports the failure in a single message
// and leaves the disk as it was.
TEST_F(ShellDataExport, AFolderThatDoesNotExistGetsNothing) {
    add_type("MP3 files");
    const std::string target = env.folder + "/missing/out.bin";
    export_shell_data(target.c_str());
    EXPECT_FALSE(fs::exists(env.folder + "/missing"));
    EXPECT_EQ(env.console->take().size(), 1u);
}

} // namespace
