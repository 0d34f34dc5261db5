#include "sdk/config/config_io.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/testing/test_core_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamberlyne_io;

namespace {

// Claims the paths under its root; does nothing else.
class rooted_filesystem : public filesystem {
public:
    explicit rooted_filesystem(std::string root) : m_root(std::move(root)) {}
    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        if (!is_our_path(path)) return false;
        out.set_bounded(path);
        return true;
    }
    bool is_our_path(const char* path) override { return std::string(path).rfind(m_root, 0) == 0; }
    bool get_display_path(const char*, zcl::string_base&) override { return false; }
    void open(file_ptr&, const char*, t_open_mode, abort_callback&) override { throw exception_io_denied(); }
    void remove(const char*, abort_callback&) override { throw exception_io_denied(); }
    void move(const char*, const char*, abort_callback&) override { throw exception_io_denied(); }
    bool is_remote(const char*) override { return false; }
    void get_stats(const char*, t_filestats&, bool&, abort_callback&) override {
        throw exception_io_not_found();
    }
    void create_directory(const char*, abort_callback&) override { throw exception_io_denied(); }
    void list_directory(const char*, directory_callback&, abort_callback&) override {}
    bool supports_content_types() override { return false; }

private:
    std::string m_root;
};
using owned_filesystem = service_impl_single_t<rooted_filesystem>;

// Implements only the third generation's operations.
class recording_io : public config_io_service_v3 {
public:
    std::vector<std::pair<std::string, filesystem*>> calls;
    void read() override {}
    void reset_to(filesystem* fs) override { calls.emplace_back("reset_to", fs); }
    void write_to(filesystem* fs) override { calls.emplace_back("write_to", fs); }
    void quicksave_to(filesystem* fs) override { calls.emplace_back("quicksave_to", fs); }
};
using owned_io = service_impl_single_t<recording_io>;
using call = std::pair<std::string, filesystem*>;

TEST(ConfigIoDefaults, OlderOperationsReachTheNewOnesWithTheProfilesFileSystem) {
    owned_filesystem other("/elsewhere"), profile("/home/user/.config");
    tam_testing::scoped_test_core_api core;
    core.profile_path = "/home/user/.config/tamberlyne-v2";
    core.add<filesystem>(filesystem::ptr(&other));
    core.add<filesystem>(filesystem::ptr(&profile));

    owned_io io;
    config_io_service& base = io;
    config_io_service_v2& second = io;
    base.write(true);
    base.write(false);
    second.quicksave();
    EXPECT_EQ(io.calls, (std::vector<call>{
                            {"reset_to", &profile}, {"write_to", &profile}, {"quicksave_to", &profile}}));
}

TEST(ConfigIoDefaults, WithoutAFileSystemForTheProfileTheNewOnesGetNone) {
    tam_testing::scoped_test_core_api core;
    owned_io io;
    static_cast<config_io_service&>(io).write(false);
    static_cast<config_io_service_v2&>(io).quicksave();
    EXPECT_EQ(io.calls, (std::vector<call>{{"write_to", nullptr}, {"quicksave_to", nullptr}}));
}

} // namespace
