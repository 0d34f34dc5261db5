// Folder creation of whole paths, on a fake file system and on a temporary
// folder, and track paths whose field values stay inside the chosen folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "plugins/video/sdk/track_path.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/filesystem.h"

namespace {

using namespace tamberlyne_io;
using video_test::core;

// Folders in memory; records every creation asked of it.
class fake_filesystem : public filesystem {
public:
    std::set<std::string> folders{"/"};
    std::vector<std::string> asked;

    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        out.set_bounded(path);
        return true;
    }
    bool is_our_path(const char* path) override { return path[0] == '/' || std::strncmp(path, "file://", 7) == 0; }
    bool get_display_path(const char* path, zcl::string_base& out) override {
        out.set_bounded(path);
        return true;
    }
    void open(file_ptr&, const char*, t_open_mode, abort_callback&) override { throw exception_io_denied(); }
    void remove(const char*, abort_callback&) override { throw exception_io_denied(); }
    void move(const char*, const char*, abort_callback&) override { throw exception_io_denied(); }
    bool is_remote(const char*) override { return false; }
    void get_stats(const char*, t_filestats&, bool&, abort_callback&) override { throw exception_io_not_found(); }
    void create_directory(const char* path, abort_callback& abort) override {
        throw_exception_aborted(abort);
        asked.emplace_back(path);
        if (folders.count(path)) throw exception_io_already_exists();
        if (std::string(path) == "/denied") throw exception_io_denied();
        folders.insert(path);
    }
    void list_directory(const char*, directory_callback&, abort_callback&) override {}
    bool supports_content_types() override { return false; }
};

// Puts the fake in place of the program's file systems while it lives.
class FakeFilesystemScope {
public:
    FakeFilesystemScope() {
        core().clear_class(filesystem::class_guid);
        core().add<filesystem>(service_ptr_t<filesystem>(&fs));
    }
    ~FakeFilesystemScope() {
        core().clear_class(filesystem::class_guid);
        for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
            if (f->get_class_guid() == filesystem::class_guid) core().add_factory(f);
    }
    service_impl_single_t<fake_filesystem> fs;
};

std::string unknown_format_error(const char* path) {
    try {
        deridod_sdk::make_directory_tree(path, g_abort_dummy);
    } catch (const exception_io& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(MakeDirectoryTree, CreatesEachFolderOnAFakeFileSystem) {
    FakeFilesystemScope scope;
    deridod_sdk::make_directory_tree("/a/b/c.txt", g_abort_dummy);
    EXPECT_EQ(scope.fs.asked, (std::vector<std::string>{"/a", "/a/b"}));
    scope.fs.asked.clear();
    deridod_sdk::make_directory_tree("file:///a/b/d/", g_abort_dummy);
    EXPECT_EQ(scope.fs.asked, (std::vector<std::string>{"file:///a", "file:///a/b", "file:///a/b/d"}));
    EXPECT_TRUE(scope.fs.folders.count("file:///a/b/d"));

    scope.fs.asked.clear();
    EXPECT_THROW(deridod_sdk::make_directory_tree("/denied/x/y", g_abort_dummy), exception_io_denied);
    EXPECT_EQ(scope.fs.asked, std::vector<std::string>{"/denied"});

    abort_callback_impl aborted;
    aborted.abort();
    EXPECT_THROW(deridod_sdk::make_directory_tree("/q/r/s", aborted), exception_aborted);
}

TEST(MakeDirectoryTree, OnlyAbsolutePathsHaveAKnownFormat) {
    FakeFilesystemScope scope;
    for (const char* path : {"a/b", "C:\\a\\b\\c.txt", "\\\\server\\share\\x\\y", "file://a/b", "", "file://"})
        EXPECT_EQ(unknown_format_error(path), "Could not create directory structure; unknown path format") << path;
    EXPECT_TRUE(scope.fs.asked.empty());
    EXPECT_TRUE(deridod_sdk::is_unc_path("\\\\server\\share\\x"));
    EXPECT_TRUE(deridod_sdk::is_unc_path("file://\\\\a-b.c_d\\s"));
    EXPECT_FALSE(deridod_sdk::is_unc_path("\\\\\\share"));
    EXPECT_FALSE(deridod_sdk::is_unc_path("\\\\srv"));
    EXPECT_FALSE(deridod_sdk::is_unc_path("/srv/share"));
}

TEST(MakeDirectoryTree, CreatesFoldersInATemporaryFolder) {
    core();
    video_test::TestDir dir;
    deridod_sdk::make_directory_tree((dir / "a/b/c.txt").c_str(), g_abort_dummy);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));
    EXPECT_FALSE(std::filesystem::exists(dir / "a/b/c.txt"));
    struct stat st{};
    ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0755u, 0u);
    // Again: the folders exist, nothing fails.
    deridod_sdk::make_directory_tree(("file://" + (dir / "a/b/")).c_str(), g_abort_dummy);

    std::ofstream(dir / "plain") << "x";
    try {
        deridod_sdk::make_directory_tree((dir / "plain/sub/f.txt").c_str(), g_abort_dummy);
        ADD_FAILURE() << "a file in place of a folder was accepted";
    } catch (const exception_io& e) {
        EXPECT_STREQ(e.what(), "Not a directory");
    }
    EXPECT_THROW(deridod_sdk::make_directory_tree((dir / "plain/").c_str(), g_abort_dummy), exception_io_not_directory);
}

// ---- track paths ----

// A script of literals and %field% references, run the way the engine runs
// one: fields come from the hook and pass through the filter.
class fake_script : public titleformat_object {
public:
    std::string pattern;
    void run(titleformat_hook* hook, zcl::string_base& out, titleformat_output_filter* filter) override {
        out.shorten(0);
        for (std::size_t i = 0; i < pattern.size();) {
            if (pattern[i] != '%') {
                out.append_bounded(&pattern[i], 1);
                ++i;
                continue;
            }
            const std::size_t end = pattern.find('%', i + 1);
            const std::string name = pattern.substr(i + 1, end - i - 1);
            struct sink : titleformat_text_out {
                zcl::string_base& out;
                titleformat_output_filter* filter;
                sink(zcl::string_base& o, titleformat_output_filter* f) : out(o), filter(f) {}
                void write(const GUID& kind, const char* text, std::size_t length) override {
                    if (length == SIZE_MAX) length = std::strlen(text);
                    if (filter) filter->write(kind, out, text, length);
                    else out.append_bounded(text, length);
                }
            } s(out, filter);
            bool found = false;
            if (hook) hook->process_field(&s, name.c_str(), name.size(), found);
            i = end + 1;
        }
    }
    const char* get_used_field(std::size_t) override { return nullptr; }
    const char* get_used_function(std::size_t) override { return nullptr; }
    bool needs_info() override { return true; }
};

// A track of a few tag fields.
class fields_handle : public metadb_handle {
public:
    std::map<std::string, std::string> fields;
    playable_location location{"/music/x.flac", 0};

    const playable_location& get_location() const override { return location; }
    bool format_title(titleformat_hook*, zcl::string_base& out, titleformat_object* script,
                      titleformat_output_filter* filter) override {
        struct hook : titleformat_hook {
            std::map<std::string, std::string>& fields;
            explicit hook(std::map<std::string, std::string>& f) : fields(f) {}
            bool process_field(titleformat_text_out* out, const char* name, std::size_t n, bool& found) override {
                auto it = fields.find(std::string(name, n));
                if (it == fields.end()) return false;
                out->write(titleformat_inputtypes::meta, it->second.c_str(), it->second.size());
                found = true;
                return true;
            }
            bool process_function(titleformat_text_out*, const char*, std::size_t, titleformat_hook_function_params*,
                                  bool&) override {
                return false;
            }
        } h(fields);
        script->run(&h, out, filter);
        return true;
    }
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    t_filestats get_file_stats() override { return {}; }
    bool has_info() override { return true; }
    bool copy_info(file_info&) override { return false; }
    bool peek_info(const file_info*&) override { return false; }
    bool is_info_loaded() override { return true; }
    bool get_info(file_info&) override { return false; }
    bool get_info_locked(const file_info*&) override { return false; }
    bool format_title_from_info(const file_info&, titleformat_hook*, zcl::string_base&, titleformat_object*,
                                titleformat_output_filter*) override {
        return false;
    }
    bool format_title_nonlocking(titleformat_hook* h, zcl::string_base& o, titleformat_object* s,
                                 titleformat_output_filter* f) override {
        return format_title(h, o, s, f);
    }
    bool format_title_from_external_info_nonlocking(const file_info&, titleformat_hook*, zcl::string_base&,
                                                    titleformat_object*, titleformat_output_filter*) override {
        return false;
    }
    bool copy_browse_info(file_info&, t_filetimestamp&) override { return false; }
    bool peek_browse_info(const file_info*&, t_filetimestamp&) override { return false; }
    metadb_info_container::ptr info_or_empty() override { return {}; }
    bool info_record(metadb_info_container::ptr&) override { return false; }
    metadb_info_container::ptr get_full_info_ref() override { return {}; }
    bool get_info_ref(metadb_info_container::ptr&) override { return false; }
    void info_and_browse_records(metadb_info_container::ptr&, metadb_info_container::ptr&) override {}
    metadb_v2_rec_t get_record() override { return {}; }
};

std::string track_path(const std::string& pattern, std::map<std::string, std::string> fields) {
    service_impl_single_t<fake_script> script;
    script.pattern = pattern;
    service_ptr_t<fields_handle> handle = new service_impl_t<fields_handle>();
    handle->fields = std::move(fields);
    zcl::stringLite out;
    deridod_sdk::format_track_path(handle, &script, out);
    return out.c_str();
}

TEST(FormatTrackPath, FieldValuesOpenNoFolders) {
    struct Case {
        const char* pattern;
        std::map<std::string, std::string> fields;
        const char* path;
    } cases[] = {
        {"%artist%/%title%.srt", {{"artist", "AC/DC"}, {"title", "Back"}}, "AC-DC/Back.srt"},
        {"%artist%/%title%.srt", {{"artist", "a\\b|c"}, {"title", "t"}}, "a-b_c/t.srt"},
        {"//%artist%//%title%.lrc/", {{"artist", "X"}, {"title", "Y"}}, "X/Y.lrc"},
        {"%album%/%title%.lrc", {{"album", "What?"}, {"title", "Say \"so\": *"}}, "What/Say ''so''- x.lrc"},
        // A whole component of dots stays a name inside the folder.
        {"%artist%/%title%.lrc", {{"artist", ".."}, {"title", "t"}}, "_/t.lrc"},
        {"%artist%/%title%", {{"artist", "..."}, {"title", ".."}}, "_/_"},
        {"a/%artist%/../%title%.lrc", {{"artist", "."}, {"title", "t"}}, "a/_/_/t.lrc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(track_path(c.pattern, c.fields), c.path) << c.pattern;
}

TEST(FormatTrackPath, StaysInsideTheChosenFolder) {
    core();
    video_test::TestDir dir;
    const std::string chosen = dir / "chosen";
    std::filesystem::create_directory(chosen);
    const std::string relative = track_path("%artist%/%album%/%title%.lrc", {{"artist", ".."}, {"album", ".."}, {"title", "x"}});
    const std::string full = chosen + "/" + relative;
    deridod_sdk::make_directory_tree(full.c_str(), g_abort_dummy);
    std::ofstream(full) << "lyrics";
    const auto canonical = std::filesystem::weakly_canonical(full).string();
    EXPECT_EQ(canonical.rfind(chosen + "/", 0), 0u) << canonical;
    // Nothing appeared beside the chosen folder.
    std::vector<std::string> beside;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"chosen"});
}

} // namespace
