/*
 * Builds small program and profile folders under /tmp out of prebuilt test plug-ins, then checks
 * which files the component scan picks, which ones the load accepts and what reason it records for
 * the rest. The fixture puts the files in place and runs the chain of scan, record making and
 * load, with a factory list of its own for the plug-ins to join. The preload tests ask the dynamic
 * loader which libraries are open before, during and after a load. Tests that use files install
 * them before they scan or preload.
 */
#include "player/core/components/component_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "player/core/components/tests/plugin/test_plugin_service.h"

namespace fs = std::filesystem;

namespace {

// The build leaves each test plug-in in bin under its target name. Tests copy it from there under
// the name the scan is to see, so one binary can play many components.
fs::path plugin_binary(const char* target) {
    return fs::path(TAM_TEST_BINARY_DIR) / "bin" / (std::string(target) + ".so");
}

// A program folder and a profile in a fresh temporary folder.
class ComponentFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/tam-components-XXXXXX";
        // A fatal failure here makes gtest skip the test body, so no test runs with an empty root.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        program = root / "program";
        profile = root / "profile";
        fs::create_directories(program);
        fs::create_directories(profile);
    }
    // On Linux a library that is still mapped stays usable after its file is removed.
    void TearDown() override { fs::remove_all(root); }

    // Copies a built test plug-in to folder/name.
    fs::path install(const char* target, const fs::path& folder, const std::string& name) {
        // Lets a test name a nested folder, such as components/sub, without making it first.
        fs::create_directories(folder);
        const fs::path to = folder / name;
        // Copies rather than links: the dynamic loader knows a library by its file, so two links
        // to one plug-in would count as one library and is_open could not tell them apart.
        fs::copy_file(plugin_binary(target), to, fs::copy_options::overwrite_existing);
        return to;
    }
    // For the user component tam_good this gives profile/user-components-x64/tam_good. It builds
    // the path and creates nothing; install() does that.
    fs::path user_folder(const std::string& name) { return fs::path(user_components_folder(profile)) / name; }

    // Leaves the blocked list at its default. A test that blocks files changes its own copy.
    component_scan_folders folders() const { return {program.string(), profile.string()}; }

    // Scans, groups and loads without shuffling; returns name -> failure.
    std::map<std::string, std::string> load(component_records& out,
                                            const component_load_options& options = {}) {
        std::vector<component_load_record> records = component_make_records(component_scan(folders()));
        // The list grows from this fixture's head, so a test can walk it from there after the
        // load.
        factory_list_tail tail(head);
        component_load_all(records, tail, out, options);
        std::map<std::string, std::string> failures;
        // Keyed by the file name without its extension, spelling kept: TAM_Same.so becomes
        // TAM_Same. Two failed files with the same stem would share one entry, the later reason
        // replacing the earlier, so the size counts names and not files.
        for (const failed_component& f : out.failed)
            failures[fs::path(f.path).stem().string()] = f.reason;
        return failures;
    }

    fs::path root, program, profile;
    // Each test has a new fixture object, so the list starts empty and the counts below cover that
    // test's load alone.
    service_factory_base* head = nullptr;
};

TEST(ComponentFingerprint, IgnoresAsciiCaseOnly) {
    EXPECT_EQ(component_fingerprint("TAM_X.so"), component_fingerprint("tam_x.so"));
    EXPECT_NE(component_fingerprint("tam_x.so"), component_fingerprint("tam_y.so"));
    EXPECT_EQ(user_components_folder("/p"), "/p/user-components-x64");
}

// Four files go in and one comes out. tam_top.so lies outside the components folder,
// tam_blocked.so is on the blocked list and other.so lacks the tam_ prefix, which leaves
// tam_deep.so, found one folder further down.
TEST_F(ComponentFolders, ScanPrefersComponentsFolderAndSkipsBlockedFiles) {
    install("tam_testplugin", program, "tam_top.so");
    install("tam_testplugin", program / "components" / "sub", "tam_deep.so");
    install("tam_testplugin", program / "components", "tam_blocked.so");
    install("tam_testplugin", program / "components", "other.so");
    component_scan_folders f = folders();
    // Written in capitals while the file is in lower case: the fingerprint ignores ASCII case, so
    // the entry still matches.
    f.blocked = {component_fingerprint("TAM_BLOCKED.so")};
    const auto entries = component_scan(f);
    // Fatal on purpose, since entries[0] below would be out of range for an empty result.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(fs::path(entries[0].path).filename(), "tam_deep.so");
}

// The fallback to the program folder does not descend: sub/tam_deep.so is left out, although a
// subfolder of components would have been searched.
TEST_F(ComponentFolders, WithoutComponentsFolderOnlyProgramFolderItself) {
    install("tam_testplugin", program, "tam_top.so");
    install("tam_testplugin", program / "sub", "tam_deep.so");
    const auto entries = component_scan(folders());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(fs::path(entries[0].path).filename(), "tam_top.so");
}

// tam_good qualifies. tam_bad holds a library of another name, and nottam matches its folder but
// lacks the prefix. Neither of the two becomes an entry.
TEST_F(ComponentFolders, UserComponentNeedsLibraryNamedAfterItsFolder) {
    install("tam_testplugin", user_folder("tam_good"), "tam_good.so");
    install("tam_testplugin", user_folder("tam_bad"), "tam_other.so");
    install("tam_testplugin", user_folder("nottam"), "nottam.so");
    const auto entries = component_scan(folders());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].user_name, "tam_good");
}

// Names are compared without regard to case, so tam_same and TAM_Same are one component. An empty
// user_name on the loaded record shows that the built-in copy was the one kept.
TEST_F(ComponentFolders, BuiltInWinsOverUserComponentOfTheSameName) {
    install("tam_testplugin", program / "components", "tam_same.so");
    install("tam_testplugin", user_folder("TAM_Same"), "TAM_Same.so");
    component_records out;
    const auto failures = load(out);
    ASSERT_NE(out.loaded.find("tam_same"), nullptr);
    EXPECT_TRUE(out.loaded.find("tam_same")->user_name.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures.at("TAM_Same"), component_messages::builtin_conflict);
}

TEST_F(ComponentFolders, TwoUserComponentsOfOneNameConflictByName) {
    // Path and user name of each entry. The paths are made up, because conflicts are decided from
    // the entries without opening a file.
    std::vector<component_scan_entry> entries = {{"/u/tam_a/tam_a.so", "tam_a"},
                                                 {"/v/TAM_A/TAM_A.so", "TAM_A"}};
    const auto records = component_make_records(entries);
    // The refused entry keeps a record too, carrying the error, so that it can be reported later.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].error, "");
    EXPECT_EQ(records[1].error, std::string(component_messages::name_conflict) + ": tam_a");
}

// The clash is reported as builtin_conflict, not name_conflict, because the user-components folder
// beside the program ranks as built-in. The copy in components wins.
TEST_F(ComponentFolders, UserComponentsBesideProgramCountAsBuiltIn) {
    install("tam_testplugin", program / "components", "tam_twice.so");
    install("tam_testplugin", program / "user-components", "tam_twice.so");
    component_records out;
    const auto failures = load(out);
    ASSERT_NE(out.loaded.find("tam_twice"), nullptr);
    // The slash before the word matters: a path through /user-components/ does not contain
    // "/components/".
    EXPECT_NE(out.loaded.find("tam_twice")->path.find("/components/"), std::string::npos);
    EXPECT_EQ(failures.at("tam_twice"), component_messages::builtin_conflict);
}

// Seven plug-ins, two accepted and five refused. Around the version limits, v79 is too old, v80
// still loads and v82 is too new.
TEST_F(ComponentFolders, ChecksWhatEachComponentDeclares) {
    const fs::path dir = program / "components";
    install("tam_testplugin", dir, "tam_ok.so");
    install("tam_testplugin_v79", dir, "tam_v79.so");
    install("tam_testplugin_v80", dir, "tam_v80.so");
    install("tam_testplugin_v82", dir, "tam_v82.so");
    install("tam_testplugin_null", dir, "tam_null.so");
    install("tam_testplugin_noversion", dir, "tam_noversion.so");
    install("tam_testplugin_rgscan", dir, "tam_rgscan.so");
    component_records out;
    const auto failures = load(out);

    EXPECT_NE(out.loaded.find("tam_ok"), nullptr);
    EXPECT_NE(out.loaded.find("tam_v80"), nullptr);
    EXPECT_EQ(failures.at("tam_v79"), component_messages::older_sdk);
    EXPECT_EQ(failures.at("tam_v82"), component_messages::newer_sdk);
    EXPECT_EQ(failures.at("tam_null"), "Component entry returned a null object");
    EXPECT_EQ(failures.at("tam_noversion"), component_messages::no_version);
    EXPECT_EQ(failures.at("tam_rgscan"), component_messages::obsolete);
    EXPECT_EQ(failures.size(), 5u);

    // The loaded components' factories, and only theirs, joined the list.
    std::size_t test_services = 0;
    // The walk counts by class GUID, so factories of other classes do not matter. The expected 2
    // is tam_ok plus tam_v80; a refused plug-in that left its factory behind would raise it.
    for (service_factory_base* f = head; f; f = f->get_next())
        if (f->get_class_guid() == test_plugin_service::class_guid) ++test_services;
    EXPECT_EQ(test_services, 2u);
    EXPECT_NE(out.loaded.find("tam_ok")->file_time, 0u);
}

TEST_F(ComponentFolders, FilesThatAreNotLibrariesForThisMachineFailClearly) {
    const fs::path dir = program / "components";
    fs::create_directories(dir);
    // The unnamed stream is destroyed at the end of the statement, which writes the text out
    // before the load reads the file.
    std::ofstream(dir / "tam_text.so") << "not a library at all, just text";
    // A 32-bit ELF header.
    std::string header(64, '\0');
    // The literal is split because a hex escape takes every hex digit that follows: in "\x7fELF"
    // the E would become part of the number.
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = 1;  // ELFCLASS32
    header[5] = 1;  // little-endian
    // Type and machine are two-byte fields. In little-endian order the low byte comes first, so
    // setting one byte of each is enough while the other stays zero.
    header[16] = 3; // ET_DYN
    header[18] = 3; // EM_386
    std::ofstream(dir / "tam_i386.so", std::ios::binary) << header;
    // Right header, truncated body: dlopen must refuse it.
    std::string truncated = header;
    // Now the header says 64-bit (ELFCLASS64) and x86-64 (EM_X86_64). Its 64 bytes are exactly one
    // ELF64 header, with nothing after it to load.
    truncated[4] = 2;
    truncated[18] = 62;
    std::ofstream(dir / "tam_short.so", std::ios::binary) << truncated;
    install("tam_testplugin", dir, "tam_fine.so");

    component_records out;
    const auto failures = load(out);
    EXPECT_EQ(failures.at("tam_text"), component_messages::not_a_library);
    EXPECT_EQ(failures.at("tam_i386"), component_messages::wrong_machine);
    // Only the presence of a reason is checked, because this refusal comes from dlopen and its
    // wording is not the program's own.
    EXPECT_FALSE(failures.at("tam_short").empty());
    EXPECT_NE(out.loaded.find("tam_fine"), nullptr) << "the program goes on after a bad file";
}

TEST_F(ComponentFolders, SafeModeLoadsOnlyBuiltInStandardComponents) {
    const fs::path dir = program / "components";
    install("tam_testplugin", dir, "tam_ui_std.so");
    install("tam_testplugin", dir, "tam_input_std.so");
    install("tam_testplugin", dir, "tam_other.so");
    install("tam_testplugin", dir, "TAM_UI_STD_X.so");
    install("tam_testplugin", user_folder("tam_dsp_std"), "tam_dsp_std.so");
    component_records out;
    component_load_options options;
    options.safe_mode = true;
    const auto failures = load(out, options);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(out.loaded.size(), 2u);
    EXPECT_NE(out.loaded.find("tam_ui_std"), nullptr);
    EXPECT_NE(out.loaded.find("tam_input_std"), nullptr);
}

// Whether the library at path is open in this process (the same file under
// any name).
bool is_open(const fs::path& path) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it. A handle counts as one more reference, which the dlclose below gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST_F(ComponentFolders, PreloadOpensOnlyWhatTheLoadWouldOpenFromTheProgramsOwnFolder) {
    const fs::path dir = program / "components";
    const fs::path kept = install("tam_testplugin", dir, "tam_kept.so");
    const fs::path blocked = install("tam_testplugin", dir, "tam_blocked.so");
    // Two files of one name: the load opens the first the scan finds only.
    const fs::path first = install("tam_testplugin", dir / "a", "tam_twice.so");
    // Found after a/tam_twice.so, so the load would refuse it as a duplicate and the preload must
    // leave it closed.
    const fs::path second = install("tam_testplugin", dir, "tam_twice.so");
    std::ofstream(dir / "tam_text.so") << "not a library";
    const fs::path beside = install("tam_testplugin", program / "user-components", "tam_beside.so");
    const fs::path user = install("tam_testplugin", user_folder("tam_user"), "tam_user.so");
    component_scan_folders f = folders();
    f.blocked = {component_fingerprint("tam_blocked.so")};
    {
        // The block ends the preload's life before the last two checks, which look at what its
        // destructor closed.
        component_preload preload(f, false);
        // Without the wait the checks would race with the opening.
        preload.wait();
        const std::vector<std::pair<fs::path, bool>> cases = {
            {kept, true},    {first, true},   {second, false},
            {blocked, false}, {beside, false}, {user, false},
        };
        for (const auto& [path, open] : cases)
            EXPECT_EQ(is_open(path), open) << path;
    }
    EXPECT_FALSE(is_open(kept)) << "nothing loaded it meanwhile: closed with the preload";
    EXPECT_FALSE(is_open(first));
}

TEST_F(ComponentFolders, InSafeModeThePreloadOpensTheStandardComponentsAlone) {
    const fs::path dir = program / "components";
    const fs::path standard = install("tam_testplugin", dir, "tam_ui_std.so");
    const fs::path other = install("tam_testplugin", dir, "tam_other.so");
    component_preload preload(folders(), true);
    preload.wait();
    EXPECT_TRUE(is_open(standard));
    EXPECT_FALSE(is_open(other));
}

// A start that ends before the load (a command handed to the running
// instance) must not close the libraries: closing runs their destructors
// under the dynamic loader's lock, which a thread their initialisers started
// may be waiting for as it starts.
TEST_F(ComponentFolders, AStartEndingBeforeTheLoadLeavesWhatThePreloadOpenedOpen) {
    const fs::path lib = install("tam_testplugin", program / "components", "tam_left.so");
    {
        component_preload preload(folders(), false);
        // No wait() comes first, so the opening may still be under way here. The library must be
        // open after the block all the same.
        preload.leave_open();
    }
    ASSERT_TRUE(is_open(lib));
    // The handle the preload left, given back.
    void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    // Two references are held: the one the preload left and the one just taken. dlopen returns the
    // same handle for both, so closing it twice brings the count to zero.
    dlclose(handle);
    dlclose(handle);
    EXPECT_FALSE(is_open(lib));
}

TEST_F(ComponentFolders, TheLoadAfterAPreloadDecidesAsWithoutItAndKeepsWhatItAccepted) {
    const fs::path dir = program / "components";
    const fs::path ok = install("tam_testplugin", dir, "tam_ok.so");
    const fs::path newer = install("tam_testplugin_v82", dir, "tam_v82.so");
    const fs::path unversioned = install("tam_testplugin_noversion", dir, "tam_noversion.so");
    component_records out;
    std::map<std::string, std::string> failures;
    {
        // The load runs while the preload may still be opening files.
        component_preload preload(folders(), false);
        // The result goes to a variable outside the block, so the checks run once the preload is
        // destroyed and has given up its handles.
        failures = load(out);
    }
    ASSERT_NE(out.loaded.find("tam_ok"), nullptr);
    EXPECT_EQ(out.loaded.size(), 1u);
    EXPECT_EQ(failures.at("tam_v82"), component_messages::newer_sdk);
    EXPECT_EQ(failures.at("tam_noversion"), component_messages::no_version);
    EXPECT_EQ(failures.size(), 2u);
    std::size_t test_services = 0;
    for (service_factory_base* f = head; f; f = f->get_next())
        if (f->get_class_guid() == test_plugin_service::class_guid) ++test_services;
    // The library was opened by both the preload and the load, yet its factory must join the list
    // once.
    EXPECT_EQ(test_services, 1u);
    // With the preload gone, the file is open through the load's own reference.
    EXPECT_TRUE(is_open(ok));
    EXPECT_FALSE(is_open(newer)) << "turned away by the load: unloaded with the preload";
    EXPECT_FALSE(is_open(unversioned));
}

TEST(ComponentShuffle, SameSeedSameOrderAndEveryRecordKept) {
    std::vector<component_load_record> a, b;
    for (int i = 0; i < 20; ++i)
        a.push_back({"tam_" + std::to_string(i), "", "", ""});
    // Copied before either shuffle, so both start from the same order.
    b = a;
    component_shuffle_records(a, 1234);
    component_shuffle_records(b, 1234);
    auto names = [](const auto& v) {
        std::vector<std::string> n;
        for (const auto& r : v)
            n.push_back(r.name);
        return n;
    };
    EXPECT_EQ(names(a), names(b));
    auto sorted = names(a);
    std::sort(sorted.begin(), sorted.end());
    // Sorting puts equal names side by side, so unique() reaching the end means no record was
    // doubled. With the count still 20, none was lost either.
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(sorted.size(), 20u);
}

} // namespace
