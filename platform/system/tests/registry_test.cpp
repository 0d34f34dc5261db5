/*
 * Checks the registry on hive files in a temporary folder. registry_hive_writer edits one file
 * between begin and commit, and registry_key then reads the result back through a registry_root.
 * The fixture gives each test fresh paths for a user and a machine hive, and neither file exists
 * until something writes it. The last test touches no hive and checks only how the default paths
 * are put together.
 */
#include "platform/system/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::registry_hive_writer;
using platform::registry_hives;
using platform::registry_key;
using platform::registry_root;

// Gives every test its own folder and a pair of hive paths inside it. The paths are passed to
// registry_key::open explicitly, so the user's real registry is not involved.
class RegistryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/registry_test.XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        folder = pattern;
        // Only the path is set here. The parent folders do not exist yet, and a writer has to cope
        // with that.
        hives.user_hive = folder + "/profile/registry/user";
        hives.machine_hive = folder + "/data/registry/machine";
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs one whole edit: begin, the caller's changes, commit. A failed assertion leaves only
    // this function, so the calling test carries on after it.
    void write(const std::string& file, const std::function<void(registry_hive_writer&)>& edit) {
        registry_hive_writer writer;
        ASSERT_EQ(writer.begin(file), 0);
        edit(writer);
        ASSERT_EQ(writer.commit(), 0);
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string folder;
    registry_hives hives;
};

TEST_F(RegistryFiles, ValuesOfEveryTypeSurviveTheFileWithTheirSpelling) {
    // Holds a line break, quotes, a backslash, control bytes and a NUL. The NUL is added as a
    // single char, because a string built from a plain literal would end there.
    const std::string awkward = std::string("line\none \"quoted\" \\ back\x01\x7f") + '\0' + "after";
    write(hives.machine_hive, [&](registry_hive_writer& w) {
        auto& key = w.create_key("SOFTWARE\\Classes\\tamberlyne.MP3");
        key.set_value("", platform::reg_sz, "MP3 file");
        key.set_value("Expand", platform::reg_expand_sz, "%HOME%/x");
        key.set_value("Blob", platform::reg_binary, awkward);
        // The length is given because the bytes after the first are zero: without it the string
        // would hold one byte instead of the four of a little-endian 4.
        key.set_value("Count", platform::reg_dword, std::string("\x04\x00\x00\x00", 4));
        key.set_value("Nothing", platform::reg_none, "");
        w.create_key("SOFTWARE\\Classes\\tamberlyne.MP3\\DefaultIcon");
    });
    registry_key key;
    // The path is spelled in another case than it was created with. Look-up ignores case, but the
    // names read back below keep the spelling they were written with.
    ASSERT_EQ(
        registry_key::open(hives, registry_root::local_machine, "software\\CLASSES\\Tamberlyne.mp3", key), 0);
    ASSERT_EQ(key.value_count(), 5u);
    // Values are numbered in the order they were set: 0 is the unnamed one, 1 Expand, 2 Blob, 3
    // Count, 4 Nothing.
    EXPECT_EQ(key.value_at(0)->data, "MP3 file");
    EXPECT_EQ(key.value_at(1)->type, platform::reg_expand_sz);
    platform::registry_value blob;
    ASSERT_EQ(key.query("BLOB", blob), 0);
    EXPECT_EQ(blob.name, "Blob");
    EXPECT_EQ(blob.data, awkward);
    EXPECT_EQ(key.value_at(3)->data, std::string("\x04\x00\x00\x00", 4));
    ASSERT_EQ(key.subkey_count(), 1u);
    EXPECT_EQ(*key.subkey_name(0), "DefaultIcon");
    platform::registry_value missing;
    EXPECT_EQ(key.query("absent", missing), platform::registry_error_not_found);
}

TEST_F(RegistryFiles, OpeningReportsTheSystemsErrorCodes) {
    registry_key key;
    // No hive file yet: an empty registry.
    EXPECT_EQ(registry_key::open(hives, registry_root::local_machine, "", key), 0);
    EXPECT_EQ(registry_key::open(hives, registry_root::local_machine, "SOFTWARE", key),
              platform::registry_error_not_found);

    // A plain ofstream does not create folders, so they are made here before the bad file is
    // written.
    fs::create_directories(fs::path(hives.machine_hive).parent_path());
    std::ofstream(hives.machine_hive) << "not a hive\n";
    EXPECT_EQ(registry_key::open(hives, registry_root::local_machine, "", key),
              platform::registry_error_invalid_data);
    // A writer does not replace a file it cannot read as a hive.
    registry_hive_writer refused;
    // begin must fail before anything is changed, so that a file of unknown content is still there
    // byte for byte afterwards.
    EXPECT_EQ(refused.begin(hives.machine_hive), platform::registry_error_invalid_data);
    EXPECT_EQ(read(hives.machine_hive), "not a hive\n");

    fs::remove(hives.machine_hive);
    write(hives.machine_hive, [](registry_hive_writer& w) { w.create_key("SOFTWARE"); });
    // Root may read a file whatever its mode bits say, so the access check means something only
    // for other users.
    if (::geteuid() != 0) {
        ::chmod(hives.machine_hive.c_str(), 0);
        EXPECT_EQ(registry_key::open(hives, registry_root::local_machine, "SOFTWARE", key),
                  platform::registry_error_access_denied);
    }
}

TEST_F(RegistryFiles, ClassesRootMergesTheUsersClassesOverTheMachines) {
    write(hives.machine_hive, [](registry_hive_writer& w) {
        auto& key = w.create_key("SOFTWARE\\Classes\\.mp3");
        key.set_value("", platform::reg_sz, "machine");
        key.set_value("Content Type", platform::reg_sz, "audio/mpeg");
        w.create_key("SOFTWARE\\Classes\\.flac");
    });
    write(hives.user_hive, [](registry_hive_writer& w) {
        // Spelled .MP3 here and .mp3 in the machine hive; the merge has to treat both as one key.
        w.create_key("Software\\Classes\\.MP3").set_value("", platform::reg_sz, "user");
    });
    registry_key key;
    ASSERT_EQ(registry_key::open(hives, registry_root::classes_root, ".mp3", key), 0);
    // Both hives set the unnamed value, and the user's replaces the machine's. Content Type exists
    // only in the machine hive and shows through, which makes two values, not three.
    ASSERT_EQ(key.value_count(), 2u);
    EXPECT_EQ(key.value_at(0)->data, "user");
    EXPECT_EQ(key.value_at(1)->data, "audio/mpeg");
    EXPECT_EQ(registry_key::open(hives, registry_root::classes_root, ".flac", key), 0);
    EXPECT_EQ(registry_key::open(hives, registry_root::classes_root, ".ogg", key),
              platform::registry_error_not_found);
}

TEST_F(RegistryFiles, AnOpenKeyIsASnapshot) {
    write(hives.machine_hive,
          [](registry_hive_writer& w) { w.create_key("A").set_value("v", platform::reg_sz, "1"); });
    registry_key key;
    ASSERT_EQ(registry_key::open(hives, registry_root::local_machine, "A", key), 0);
    // Deletes the key in the file while key is still open. The open key goes on answering from
    // what it read, and only a new open sees the deletion.
    write(hives.machine_hive, [](registry_hive_writer& w) { w.delete_key("A"); });
    platform::registry_value v;
    EXPECT_EQ(key.query("v", v), 0);
    EXPECT_EQ(v.data, "1");
    registry_key again;
    EXPECT_EQ(registry_key::open(hives, registry_root::local_machine, "A", again),
              platform::registry_error_not_found);
}

TEST_F(RegistryFiles, AnUnchangedCommitKeepsTheFileAndItsTime) {
    auto edit = [](registry_hive_writer& w) { w.create_key("A\\B").set_value("", platform::reg_sz, "x"); };
    write(hives.machine_hive, edit);
    struct stat before {};
    ASSERT_EQ(::stat(hives.machine_hive.c_str(), &before), 0);
    registry_hive_writer writer;
    ASSERT_EQ(writer.begin(hives.machine_hive), 0);
    edit(writer);
    // Starts as true, so the false expected below must have been written by commit.
    bool wrote = true;
    ASSERT_EQ(writer.commit(&wrote), 0);
    EXPECT_FALSE(wrote);
    struct stat after {};
    ASSERT_EQ(::stat(hives.machine_hive.c_str(), &after), 0);
    // A new file put in place of the old one would have another inode, and a rewrite in place
    // would change the time, so both are compared.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
}

TEST_F(RegistryFiles, WritersWaitForEachOther) {
    registry_hive_writer first;
    // begin takes the lock and holds it until commit. The second writer therefore waits inside its
    // own begin, before it has read the file.
    ASSERT_EQ(first.begin(hives.machine_hive), 0);
    first.create_key("First");
    // Atomic because the other thread sets it while this one reads it.
    std::atomic<bool> second_done{false};
    std::thread other([&] {
        registry_hive_writer second;
        ASSERT_EQ(second.begin(hives.machine_hive), 0);
        second.create_key("Second");
        ASSERT_EQ(second.commit(), 0);
        second_done = true;
    });
    // The second writer is blocked on the lock; it then reads the first
    // writer's result, so neither edit is lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(second_done);
    ASSERT_EQ(first.commit(), 0);
    other.join();
    registry_key key;
    EXPECT_EQ(registry_key::open(hives, registry_root::local_machine, "First", key), 0);
    EXPECT_EQ(registry_key::open(hives, registry_root::local_machine, "Second", key), 0);
    // Apart from the hive, only its lock file may remain in the folder; a leftover working file
    // would be reported here.
    for (const auto& entry : fs::directory_iterator(fs::path(hives.machine_hive).parent_path()))
        EXPECT_TRUE(entry.path() == hives.machine_hive || entry.path() == hives.machine_hive + ".lock")
            << "left behind: " << entry.path();
}

TEST(RegistryLocations, TheMachineHiveFollowsTheOverrideThenXdgDataHome) {
    const char* saved_over = std::getenv("TAMBERLYNE_REGISTRY_MACHINE");
    // Copied at once, because the setenv and unsetenv calls below may invalidate the pointer that
    // getenv returned. The pointer itself is later compared only with null.
    const std::string keep_over = saved_over ? saved_over : "";
    const char* saved_xdg = std::getenv("XDG_DATA_HOME");
    const std::string keep_xdg = saved_xdg ? saved_xdg : "";
    ::unsetenv("TAMBERLYNE_REGISTRY_MACHINE");
    ::setenv("XDG_DATA_HOME", "/data/u", 1);
    // Without the override the path is built below XDG_DATA_HOME; once the override is set, it is
    // used whole, with nothing appended.
    EXPECT_EQ(platform::registry_default_machine_hive(), "/data/u/tamberlyne-v2/registry/machine");
    ::setenv("TAMBERLYNE_REGISTRY_MACHINE", "/elsewhere/m", 1);
    EXPECT_EQ(platform::registry_default_machine_hive(), "/elsewhere/m");
    EXPECT_EQ(platform::registry_user_hive_in("/p"), "/p/registry/user");
    // A variable that was unset is removed again instead of being set to an empty string, since
    // the two can mean different things to later code.
    if (saved_over)
        ::setenv("TAMBERLYNE_REGISTRY_MACHINE", keep_over.c_str(), 1);
    else
        ::unsetenv("TAMBERLYNE_REGISTRY_MACHINE");
    if (saved_xdg)
        ::setenv("XDG_DATA_HOME", keep_xdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
