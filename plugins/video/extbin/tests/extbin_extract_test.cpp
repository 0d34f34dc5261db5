// Unpacking the top-level files of an archive through the player's archive
// handlers: ZIP files made by zip (and, for names zip refuses to write, by
// python3's zipfile) at test time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "plugins/video/core/process_run.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/archive/zip_archive.h"
#include "sdk/service/abort_callback.h"

using namespace video_test;

namespace {

// The archive handler as the standard input component registers it.
tamberlyne_io::archive_factory_t<tamberlyne_io::zip_archive> g_zip;

// Walks the whole tree and lists folders as well as files: a file b in folder a gives "a" and
// "a/b". An empty set therefore also shows that no empty folder was left behind.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

void Shell(const std::string& command) {
    // The assertion ends only this helper, since it returns void. The calling test records the
    // failure and runs on.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class ExtractToDir : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        std::filesystem::create_directories(dir / "src/folder");
        std::filesystem::create_directories(dir / "out");
        std::ofstream(dir / "src/top.txt") << "top";
        std::ofstream(dir / "src/folder/inner.txt") << "inner";
        // A question mark is an ordinary character to this file system, so the file can be made
        // and zipped. OnlyTopLevelFilesArrive expects it to be left out of the extraction.
        std::ofstream(dir / "src/odd?name") << "odd";
    }
    void Extract(const std::string& zip) {
        tamberlyne_io::abort_callback_dummy abort;
        extbin::ExtractToDir("file://" + zip, dir / "out", abort);
    }
    TestDir dir;
};

} // namespace

TEST_F(ExtractToDir, FilesInsideFoldersAreNotExtracted) {
    // The slash operator binds tighter than plus, so each dir / "name" becomes a full path before
    // it is joined to the command text.
    Shell("cd " + dir / "src" + " && zip -qr " + dir / "folder.zip" + " folder");
    Extract(dir / "folder.zip");
    EXPECT_TRUE(Listing(dir / "out").empty());
}

TEST_F(ExtractToDir, OnlyTopLevelFilesArrive) {
    Shell("cd " + dir / "src" + " && zip -qr " + dir / "mixed.zip" + " top.txt folder 'odd?name'");
    Extract(dir / "mixed.zip");
    EXPECT_EQ(Listing(dir / "out"), (std::set<std::string>{"top.txt"}));
    EXPECT_EQ(read_file(dir / "out/top.txt"), "top");
}

TEST_F(ExtractToDir, HostileNamesNeverWriteOutsideTheDestination) {
    // The one acceptable entry comes last, so finding ok.bin also shows that the refused names
    // before it did not end the run.
    std::ofstream(dir / "make.py") << "import sys, zipfile\n"
                                      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                      "    z.writestr('../escaped', 'x')\n"
                                      "    z.writestr('/abs', 'x')\n"
                                      "    z.writestr('..', 'x')\n"
                                      "    z.writestr('ok.bin', 'fine')\n";
    Shell("python3 " + dir / "make.py" + " " + dir / "bad.zip");
    Extract(dir / "bad.zip");
    EXPECT_EQ(Listing(dir / "out"), (std::set<std::string>{"ok.bin"}));
    // The destination is dir/out, so "../escaped" would land here, one level up and outside what
    // Listing sees.
    EXPECT_FALSE(std::filesystem::exists(dir / "escaped"));
    EXPECT_FALSE(std::filesystem::exists("/abs"));
}

TEST_F(ExtractToDir, NothingEverRaises) {
    std::ofstream(dir / "not.zip") << "this is no archive";
    EXPECT_NO_THROW(Extract(dir / "not.zip"));
    // No file of this name was made, so this covers an archive that cannot be opened, beside the
    // one above that opens but holds no archive.
    EXPECT_NO_THROW(Extract(dir / "missing.zip"));
    EXPECT_TRUE(Listing(dir / "out").empty());
    // An aborted run stops quietly too.
    Shell("cd " + dir / "src" + " && zip -q " + dir / "top.zip" + " top.txt");
    // Aborted before the call, so the extraction meets the abort from its beginning and the
    // outcome does not depend on timing.
    tamberlyne_io::abort_callback_impl aborted;
    aborted.abort();
    EXPECT_NO_THROW(extbin::ExtractToDir("file://" + dir / "top.zip", dir / "out", aborted));
}
