/*
 * Exercises staging and applying component changes against real files in a temporary profile. The
 * first half builds libraries and archives in "in", passes them to install_components and compares
 * the pending folder with what should have been staged, or checks that a refusal left nothing
 * behind. The second half writes installed and staged components directly, then applies them, with
 * a child process holding a file lock where a busy component is needed. Both fixtures work on the
 * same layout, in which the pending folder lies inside the user-components folder.
 */
#include "player/core/components/component_installer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "player/core/startup/app_exceptions.h"
#include "player/core/components/component_loader.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/fs_test_core.h"
#include "sdk/tests/support/zip_fixtures.h"

namespace fs = std::filesystem;
using namespace tamberlyne_io;

namespace {

// A component library from the build itself, so the installer's machine check has a genuine file
// to accept.
std::string plugin_bytes() { return zip_test::read_bytes(std::string(TAM_TEST_BINARY_DIR) + "/bin/tam_testplugin.so"); }

// The first bytes of a 32-bit x86 ELF library.
std::string elf32_bytes() {
    std::string b(64, '\0');
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the E of "ELF" would become part of the escape.
    b.replace(0, 4, "\x7f" "ELF");
    b[4] = 1; // 32-bit
    b[5] = 1; // little-endian
    b[6] = 1;
    // This field and the one at 18 are two bytes wide; in little-endian order the low byte comes
    // first, and the high byte is already zero.
    b[16] = 3; // shared object
    b[18] = 3; // i386
    return b;
}

// Every file below root, relative path to contents.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    // A folder that was never created gives an empty map, so tests can ask for an empty pending
    // folder whether or not it exists. Empty directories do not show up in the result either.
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = zip_test::read_bytes(e.path());
    return out;
}

// One archive entry for make_zip: a name as stored and its contents; a
// link entry stores its contents as the link's target.
struct zip_item {
    std::string name;
    std::string data;
    bool link = false;
};

class ComponentInstaller : public ::testing::Test {
protected:
    // Only the profile and the input folder are created. The user-components folder and its
    // pending folder are left to the installer, so their absence after a refusal means something.
    void SetUp() override {
        fs_test::install();
        user = tmp.path + "/profile/user-components-x64";
        pending = user + "/pending";
        fs::create_directories(tmp.path + "/profile");
        fs::create_directories(tmp.path + "/in");
    }

    // Writes an archive to in/<name> with Python's zipfile, names taken as
    // they are (NUL bytes and all).
    std::string make_zip(const std::string& name, const std::vector<zip_item>& items) {
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        // The archive path is args[0] and sys.argv[1]; item i has its data file at args[i + 1] and
        // sys.argv[i + 2]. Item 0 is therefore args[1] and sys.argv[2].
        std::vector<std::string> args = {tmp.path + "/in/" + name};
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string data_file = tmp.path + "/in/.data" + std::to_string(i);
            zip_test::write_bytes(data_file, items[i].data);
            // The name travels in a file because a command-line argument ends at the first NUL
            // byte.
            zip_test::write_bytes(data_file + ".name", items[i].name);
            args.push_back(data_file);
            // ZipInfo's constructor cuts a name at a NUL, so a dummy name is passed and the real
            // one assigned afterwards. Reading it as latin-1 turns each byte into exactly one
            // character.
            script += "i = zipfile.ZipInfo('x')\n"
                      "i.filename = open(sys.argv[" + std::to_string(i + 2) + "] + '.name', 'rb').read().decode('latin-1')\n";
            // System 3 marks the entry as made on Unix, where the upper 16 bits of the attributes
            // hold the file mode; 0o120777 is the mode of a symbolic link.
            if (items[i].link) script += "i.create_system = 3\ni.external_attr = 0o120777 << 16\n";
            script += "z.writestr(i, open(sys.argv[" + std::to_string(i + 2) + "], 'rb').read(), zipfile.ZIP_DEFLATED)\n";
        }
        script += "z.close()\n";
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and this function
        // has to return a string.
        EXPECT_EQ(zip_test::python_in(tmp.path, script, args), 0);
        for (std::size_t i = 0; i < items.size(); ++i) {
            fs::remove(args[i + 1]);
            fs::remove(args[i + 1] + ".name");
        }
        return args[0];
    }
    std::string put(const std::string& name, const std::string& bytes) {
        const std::string path = tmp.path + "/in/" + name;
        zip_test::write_bytes(path, bytes);
        return path;
    }

    zip_test::folder tmp;
    std::string user;
    std::string pending;
};

// The component's name is the file name without its extension, and the library is staged in a
// folder of that name.
TEST_F(ComponentInstaller, BareLibraryForThisMachineIsStagedUnderItsName) {
    const std::string source = put("tam_foo.so", plugin_bytes());
    EXPECT_EQ(tlyn::install_components(user, source.c_str(), nullptr), "tam_foo");
    EXPECT_EQ(tree(pending), (std::map<std::string, std::string>{{"tam_foo/tam_foo.so", plugin_bytes()}}));
    // A file:// address of the same file stages the same way.
    fs::remove_all(pending);
    EXPECT_EQ(tlyn::install_components(user, ("file://" + source).c_str(), nullptr), "tam_foo");
    EXPECT_TRUE(fs::exists(pending + "/tam_foo/tam_foo.so"));
}

TEST_F(ComponentInstaller, LibrariesForOtherMachinesAreRefusedAndNothingIsStaged) {
    // One sample is a well-formed header for another machine, the other is not ELF at all; both
    // must end in the same message.
    for (const std::string& bytes : {elf32_bytes(), std::string("MZ not a library at all, nothing like ELF")}) {
        const std::string source = put("tam_foo.so", bytes);
        try {
            tlyn::install_components(user, source.c_str(), nullptr);
            FAIL() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), component_messages::wrong_machine);
        }
        EXPECT_FALSE(fs::exists(pending + "/tam_foo"));
    }
}

TEST_F(ComponentInstaller, ArchiveLayouts) {
    const std::string x64 = plugin_bytes();
    const std::string foreign = elf32_bytes();
    struct layout {
        const char* what;
        std::vector<zip_item> items;
        std::map<std::string, std::string> staged; // below pending/tam_foo
    };
    // The staged paths show the rules: the x64/ and components/ prefixes are stripped, and a file
    // from x64/ wins over its twin at the root. In the second layout tam_foo.so must hold the x64
    // bytes, not the foreign ones.
    const std::vector<layout> layouts = {
        {"files at the root", {{"tam_foo.so", x64}, {"data/readme.md", "hello"}},
         {{"tam_foo.so", x64}, {"data/readme.md", "hello"}}},
        {"x64 build in x64/, foreign build at the root",
         {{"tam_foo.so", foreign}, {"x64/tam_foo.so", x64}, {"extra.txt", "e"}},
         {{"tam_foo.so", x64}, {"extra.txt", "e"}}},
        {"everything under components/",
         {{"components/tam_foo.so", x64}, {"components/sub/a.bin", "a"}},
         {{"tam_foo.so", x64}, {"sub/a.bin", "a"}}},
        {"builds for other systems dropped",
         {{"tam_foo.so", x64}, {"mac/tam_foo.so", "m"}, {"ARM64/tam_foo.so", "r"}, {"arm64ec/x", "r"}},
         {{"tam_foo.so", x64}}},
        {"an x64 file without a root twin is added",
         {{"x64/tam_foo.so", x64}, {"x64/lib/helper.so", "h"}},
         {{"tam_foo.so", x64}, {"lib/helper.so", "h"}}},
    };
    for (const layout& l : layouts) {
        SCOPED_TRACE(l.what);
        fs::remove_all(pending);
        const std::string archive = make_zip("tam_foo.zip", l.items);
        EXPECT_EQ(tlyn::install_components(user, archive.c_str(), nullptr), "tam_foo");
        std::map<std::string, std::string> expected;
        for (const auto& [path, data] : l.staged)
            expected["tam_foo/" + path] = data;
        // Comparing the whole tree also catches files that should have been dropped, which checks
        // on single paths would miss.
        EXPECT_EQ(tree(pending), expected);
    }
}

TEST_F(ComponentInstaller, ArchivesWithoutAComponentForThisSystem) {
    // Reduces each outcome to a string so that it can be compared in one line. The
    // exception_io_data handler comes first, so that kind is reported as "data" whatever its text
    // says.
    auto failure = [&](const std::string& source) -> std::string {
        try {
            tlyn::install_components(user, source.c_str(), nullptr);
        } catch (const exception_io_data&) {
            return "data";
        } catch (const std::exception& e) {
            return e.what();
        }
        return "installed";
    };
    EXPECT_EQ(failure(make_zip("a.zip", {{"mac/tam_foo.component/Contents/tam_foo", "m"}, {"readme.txt", "r"}})),
              tlyn::component_install_messages::not_supported);
    EXPECT_EQ(failure(make_zip("b.tlyn-component", {{"tam_foo.so", elf32_bytes()}})),
              component_messages::wrong_machine);
    EXPECT_EQ(failure(make_zip("c.zip", {{"readme.txt", "r"}})), "data");
    // This file and the .7z below have the same contents but fail differently, so it is the
    // extension that decides.
    EXPECT_EQ(failure(put("tam_foo.component", "whatever")), tlyn::component_install_messages::not_supported);
    EXPECT_EQ(failure(put("tam_foo.7z", "whatever")), "data");
    EXPECT_EQ(failure(put("broken.zip", "PK not really")), "data");
    EXPECT_TRUE(tree(pending).empty());
}

TEST_F(ComponentInstaller, EntriesThatWouldLeaveTheStagingFolderAreRefused) {
    const std::string x64 = plugin_bytes();
    // The ways out tried here are parent folders, an absolute path, a name hidden behind a NUL, a
    // drive letter, a backslash and a link. The length 19 is needed for the NUL entry: 10
    // characters, the NUL and 8 more. Without it the string would end at "tam_foo.so".
    const std::vector<zip_item> bad = {
        {"../x", "evil"},
        {"/etc/x", "evil"},
        {"a/../../x", "evil"},
        {std::string("tam_foo.so\0/../../x", 19), x64},
        {"C:/x", "evil"},
        {"..\\x", "evil"},
        {"link", "../../outside", true},
    };
    for (const zip_item& item : bad) {
        SCOPED_TRACE(item.name);
        // A valid library precedes the bad entry, so the archive would install without that entry,
        // and the library must not stay staged when the entry is refused.
        const std::string archive = make_zip("tam_foo.zip", {{"tam_foo.so", x64}, item});
        const auto before = tree(tmp.path + "/profile");
        // Taken after the archive is written, so the archive belongs to both snapshots and only
        // the installer's own changes could make them differ.
        const auto outside_before = tree(tmp.path);
        EXPECT_THROW(tlyn::install_components(user, archive.c_str(), nullptr), exception_io_data);
        EXPECT_FALSE(fs::exists(pending + "/tam_foo"));
        EXPECT_EQ(tree(tmp.path + "/profile"), before);
        EXPECT_EQ(tree(tmp.path), outside_before);
        EXPECT_FALSE(fs::exists(tmp.path + "/x"));
        EXPECT_FALSE(fs::exists(tmp.path + "/profile/x"));
    }
}

TEST_F(ComponentInstaller, AnArchiveThatUnpacksPastTheCapIsRefusedBeforeAnythingIsWritten) {
    // A bomb of a few hundred kilobytes: the component, and the cap's worth
    // of zeros that Python's zipfile deflates as it streams them.
    const std::string archive = tmp.path + "/in/tam_foo.zip";
    zip_test::write_bytes(tmp.path + "/in/.so", plugin_bytes());
    // Writes one block of 1 MiB for each whole MiB of the cap. The zeros alone reach a cap that is
    // a multiple of 1 MiB, and the library on top takes the total past it.
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                               "z.write(sys.argv[2], 'tam_foo.so')\n"
                               "with z.open('zeros.bin', 'w', force_zip64=True) as f:\n"
                               "    block = bytes(1 << 20)\n"
                               "    for i in range(int(sys.argv[3]) >> 20):\n"
                               "        f.write(block)\n"
                               "z.close()\n";
    ASSERT_EQ(zip_test::python_in(tmp.path, script,
                                  {archive, tmp.path + "/in/.so",
                                   std::to_string(tlyn::component_max_unpacked_size)}),
              0);
    // Under 4 MiB on disk, which shows that the refusal below comes from the unpacked size and not
    // from the size of the archive.
    EXPECT_LT(fs::file_size(archive), uint64_t(4) << 20);
    try {
        tlyn::install_components(user, archive.c_str(), nullptr);
        ADD_FAILURE() << "installed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), tlyn::component_install_messages::too_large);
    }
    EXPECT_TRUE(tree(pending).empty());
}

// Stands in for the licence window: it notes each text with its rich flag, then gives the preset
// answer, so a declined licence is recorded too.
struct recording_owner : tlyn::license_owner {
    int answer = tlyn::license_accepted;
    std::vector<std::pair<std::string, bool>> shown;
    int show_license(const std::string& text, bool rich) override {
        shown.emplace_back(text, rich);
        return answer;
    }
};

TEST_F(ComponentInstaller, LicencesAreShownOnlyWithAWindowAndADeclineStagesNothing) {
    // 262144 bytes. This licence is missing from the list expected below although the install
    // succeeds, so a text of this size is skipped rather than treated as an error.
    const std::string big(0x40000, 'b');
    const std::string archive = make_zip("tam_foo.zip", {{"tam_foo.so", plugin_bytes()},
                                                         {"License.TXT", "plain terms"},
                                                         {"doc/LICENSE.rtf", "{\\rtf1 rich}"},
                                                         {"big/license.txt", big}});
    // Without an owner there is nobody to ask, and the licences do not hold up the install.
    EXPECT_EQ(tlyn::install_components(user, archive.c_str(), nullptr), "tam_foo");

    recording_owner owner;
    fs::remove_all(pending);
    EXPECT_EQ(tlyn::install_components(user, archive.c_str(), &owner), "tam_foo");
    // Names match whatever their case and in subfolders too; the .rtf file is the one passed as
    // rich.
    EXPECT_EQ(owner.shown, (std::vector<std::pair<std::string, bool>>{{"plain terms", false},
                                                                     {"{\\rtf1 rich}", true}}));

    // Cleared first, so that the missing folder checked below can only mean that the declined
    // install staged nothing.
    fs::remove_all(pending);
    owner.answer = 2;
    EXPECT_THROW(tlyn::install_components(user, archive.c_str(), &owner), exception_aborted);
    EXPECT_FALSE(fs::exists(pending + "/tam_foo"));
}

TEST_F(ComponentInstaller, RemovalMarkerReplacesAStagedInstallAndClearingUndoesAll) {
    const std::string source = put("tam_foo.so", plugin_bytes());
    tlyn::install_components(user, source.c_str(), nullptr);
    tlyn::queue_component_removal(user, "tam_foo");
    // A removal is staged as an empty regular file with the component's name, in the place where
    // an install would have a folder. One name can therefore hold only one of the two.
    EXPECT_TRUE(fs::is_regular_file(pending + "/tam_foo"));
    EXPECT_EQ(fs::file_size(pending + "/tam_foo"), 0u);
    EXPECT_THROW(tlyn::queue_component_removal(user, "../tam_foo"), exception_io_data);

    tlyn::clear_pending_components(user);
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_NO_THROW(tlyn::clear_pending_components(user)); // already gone
}

TEST_F(ComponentInstaller, UnstagingDropsOneComponentAndLeavesTheOthers) {
    tlyn::install_components(user, put("tam_foo.so", plugin_bytes()).c_str(), nullptr);
    tlyn::install_components(user, put("tam_bar.so", plugin_bytes()).c_str(), nullptr);
    tlyn::unstage_component(user, "tam_foo");
    EXPECT_FALSE(fs::exists(pending + "/tam_foo"));
    EXPECT_TRUE(fs::is_directory(pending + "/tam_bar"));
    tlyn::queue_component_removal(user, "tam_bar");
    tlyn::unstage_component(user, "tam_bar"); // a removal marker goes the same way
    EXPECT_FALSE(fs::exists(pending + "/tam_bar"));
    EXPECT_NO_THROW(tlyn::unstage_component(user, "tam_foo")); // nothing staged
    // Joined to the pending folder, ".." would name the user-components folder itself, so it has
    // to be refused as a component name.
    EXPECT_THROW(tlyn::unstage_component(user, ".."), exception_io_data);
}

// ---- Applying staged changes at start-up ----

// A clock whose sleeps pass without waiting.
struct fast_clock {
    std::atomic<uint64_t> now{0};
    lock_retry_clock clock() {
        // Time is in milliseconds, sleeps are in seconds: a sleep of 0.05 moves the clock by 50 +
        // 9 = 59. The extra 9 keeps time moving even for a sleep of zero. Both functions point
        // back to this object, which must outlive the clock.
        return {[this] { return now.load(); }, [this](double s) { now += static_cast<uint64_t>(s * 1000) + 9; }};
    }
};

// A child process that holds an exclusive lock on path for seconds.
class lock_holder {
public:
    lock_holder(const std::string& path, int seconds) {
        // The pipe tells the parent when the lock is held. Without it the test could start
        // applying changes before the child has run.
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            // The child opens the file itself, so the lock belongs to its own descriptor and ends
            // with the process. It leaves through _exit, which skips the test program's exit
            // handlers.
            const int fd = ::open(path.c_str(), O_RDONLY);
            ::flock(fd, LOCK_EX);
            (void)!::write(ready[1], "x", 1);
            ::sleep(static_cast<unsigned>(seconds));
            ::_exit(0);
        }
        ::close(ready[1]);
        char c;
        // Blocks until the child has the lock. The parent has closed its own write end, so a child
        // that dies early gives end of file here instead of a wait without end.
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
    }
    // Waiting for the killed child matters: once the destructor returns, the process is gone and
    // its lock with it.
    ~lock_holder() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid;
};

class ComponentMaintenance : public ComponentInstaller {
protected:
    void install_old(const std::string& name, const std::string& contents) {
        zip_test::write_bytes(user + "/" + name + "/" + name + ".so", contents);
    }
    // Writes straight into the pending folder without install_components, so short texts can stand
    // for libraries and be told apart afterwards.
    void stage(const std::string& name, const std::string& contents) {
        zip_test::write_bytes(pending + "/" + name + "/" + name + ".so", contents);
    }
};

TEST_F(ComponentMaintenance, StagedUpdatesInstallsAndRemovalsAreAppliedAndThePendingFolderGoes) {
    install_old("tam_a", "old a");
    install_old("tam_b", "old b");
    // Present only in the installed copy. It must vanish, because an update replaces the
    // component's folder as a whole rather than merging into it.
    zip_test::write_bytes(user + "/tam_a/stale.txt", "stale");
    stage("tam_a", "new a");
    stage("tam_new", "new");
    tlyn::queue_component_removal(user, "tam_b");
    // A removal of something that is not installed must pass without an error, and so must the
    // stray file on the next line.
    tlyn::queue_component_removal(user, "tam_never_installed");
    zip_test::write_bytes(pending + "/notes.txt", "not a component");

    tlyn::apply_pending_components(user);
    // The pending folder lies inside user, so this comparison would also show anything left there.
    EXPECT_EQ(tree(user), (std::map<std::string, std::string>{{"tam_a/tam_a.so", "new a"},
                                                              {"tam_new/tam_new.so", "new"}}));
    EXPECT_FALSE(fs::exists(pending));
    EXPECT_NO_THROW(tlyn::apply_pending_components(user)); // nothing staged
}

TEST_F(ComponentMaintenance, AComponentFileHeldBrieflyIsWaitedOut) {
    install_old("tam_a", "old a");
    stage("tam_a", "new a");
    {
        // Three seconds is within the five-second limit tested below. No clock is passed, so this
        // test really waits.
        lock_holder held(user + "/tam_a/tam_a.so", 3);
        tlyn::run_component_maintenance(user, [](const std::string&) {
            // Being asked at all is the failure here; abort is returned only because the callback
            // needs a value.
            ADD_FAILURE() << "asked";
            return tlyn::maintenance_choice::abort;
        });
    }
    EXPECT_EQ(zip_test::read_bytes(user + "/tam_a/tam_a.so"), "new a");
    EXPECT_FALSE(fs::exists(pending));
}

TEST_F(ComponentMaintenance, AFileHeldTooLongFailsAfterFiveSecondsAndAsks) {
    install_old("tam_a", "old a");
    stage("tam_a", "new a");
    // Sixty seconds outlasts the test, whose waiting is done on the fake clock; the destructor
    // ends the child early.
    lock_holder held(user + "/tam_a/tam_a.so", 60);
    fast_clock clock;
    std::vector<std::string> asked;
    // Ignore: start-up goes on with the old component; the change stays staged.
    tlyn::run_component_maintenance(
        user,
        [&](const std::string& text) {
            asked.push_back(text);
            return tlyn::maintenance_choice::ignore;
        },
        clock.clock());
    // ASSERT, because the next line reads the first element.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::string(tlyn::component_install_messages::cannot_update) + ": File is already in use");
    // The wait must last the full five seconds and may overshoot by less than 100 ms, so the pause
    // between attempts has to be short.
    EXPECT_GE(clock.now.load(), 5000u);
    EXPECT_LT(clock.now.load(), 5100u);
    EXPECT_EQ(zip_test::read_bytes(user + "/tam_a/tam_a.so"), "old a");
    // Ignoring does not discard the change: it stays staged for a later start.
    EXPECT_TRUE(fs::exists(pending + "/tam_a/tam_a.so"));

    // Abort stops start-up quietly.
    EXPECT_THROW(tlyn::run_component_maintenance(
                     user, [](const std::string&) { return tlyn::maintenance_choice::abort; }, clock.clock()),
                 exception_shutdownrequest);
}

TEST_F(ComponentMaintenance, RetryAppliesAgainOnceTheFileIsFree) {
    install_old("tam_a", "old a");
    stage("tam_a", "new a");
    fast_clock clock;
    // Held by pointer so that the callback can release the lock in the middle of the run.
    auto held = std::make_unique<lock_holder>(user + "/tam_a/tam_a.so", 60);
    int asked = 0;
    tlyn::run_component_maintenance(
        user,
        [&](const std::string&) {
            ++asked;
            // Returns only after the child has been reaped, so the lock is gone before the retry
            // begins.
            held.reset(); // the other program lets go
            return tlyn::maintenance_choice::retry;
        },
        clock.clock());
    // A single question shows that the second attempt succeeded.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(zip_test::read_bytes(user + "/tam_a/tam_a.so"), "new a");
}

} // namespace
