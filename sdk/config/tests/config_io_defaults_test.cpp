/*
 * Checks that the write and quicksave calls of the two older config_io_service generations arrive
 * at the operations of the third, carrying the file system that claims the profile path. A
 * recording implementation notes each call with its pointer, and the tests compare the whole list,
 * so a missing, extra or reordered call fails as well.
 */
#include "sdk/config/config_io.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/testing/prefix_filesystem.h"
#include "sdk/testing/test_core_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamberlyne_io;

namespace {

// Claims the paths under its root; does nothing else.
using owned_filesystem = service_impl_single_t<tam_testing::prefix_filesystem>;

// Implements only the third generation's operations.
class recording_io : public config_io_service_v3 {
public:
    // Holds plain pointers that are only compared for identity; the file systems are locals of the
    // test and outlive the comparison.
    std::vector<std::pair<std::string, filesystem*>> calls;
    void read() override {}
    void reset_to(filesystem* fs) override { calls.emplace_back("reset_to", fs); }
    void write_to(filesystem* fs) override { calls.emplace_back("write_to", fs); }
    void quicksave_to(filesystem* fs) override { calls.emplace_back("quicksave_to", fs); }
};
using owned_io = service_impl_single_t<recording_io>;
using call = std::pair<std::string, filesystem*>;

// write(true) must arrive as reset_to and write(false) as write_to. The file system that does not
// claim the profile is registered first, so merely taking the first one registered would fail the
// test.
TEST(ConfigIoDefaults, OlderOperationsReachTheNewOnesWithTheProfilesFileSystem) {
    owned_filesystem other("/elsewhere", 1), profile("/home/user/.config", 2);
    tam_testing::scoped_test_core_api core;
    core.profile_path = "/home/user/.config/tamberlyne-v2";
    core.add<filesystem>(filesystem::ptr(&other));
    core.add<filesystem>(filesystem::ptr(&profile));

    owned_io io;
    // Calling through references to the older interfaces exercises their inherited operations,
    // which recording_io does not override.
    config_io_service& base = io;
    config_io_service_v2& second = io;
    base.write(true);
    base.write(false);
    second.quicksave();
    EXPECT_EQ(io.calls, (std::vector<call>{
                            {"reset_to", &profile}, {"write_to", &profile}, {"quicksave_to", &profile}}));
}

// With no file system registered the calls must still arrive, with a null pointer, rather than be
// dropped.
TEST(ConfigIoDefaults, WithoutAFileSystemForTheProfileTheNewOnesGetNone) {
    tam_testing::scoped_test_core_api core;
    owned_io io;
    static_cast<config_io_service&>(io).write(false);
    static_cast<config_io_service_v2&>(io).quicksave();
    EXPECT_EQ(io.calls, (std::vector<call>{{"write_to", nullptr}, {"quicksave_to", nullptr}}));
}

} // namespace
