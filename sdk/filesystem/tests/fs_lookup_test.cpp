// Finding the file system of a path while registries come and go, as they do
// between tests and when the core rebuilds its index: a lookup must never
// reach a file system that is no longer registered.
#include "sdk/filesystem/filesystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdk/testing/prefix_filesystem.h"
#include "sdk/testing/test_core_api.h"

using namespace tamberlyne_io;

namespace {

using tam_testing::prefix_filesystem;

// A file system whose storage the test owns, as a static or a fixture member
// would be: counting does nothing, so a reference kept anywhere cannot keep
// it alive.
using owned_filesystem = service_impl_single_t<prefix_filesystem>;

int id_of(const filesystem::ptr& fs) {
    return fs.is_valid() ? static_cast<prefix_filesystem*>(fs.get_ptr())->id : -1;
}

TEST(FilesystemLookup, ReregisteredFileSystemIsFoundAfterTheOldOneIsGone) {
    for (int round = 0; round < 20; ++round) {
        auto fs = std::make_unique<owned_filesystem>("mem://", round);
        auto registry = std::make_unique<tam_testing::scoped_test_core_api>();
        registry->add<filesystem>(filesystem::ptr(fs.get()));
        EXPECT_EQ(id_of(filesystem::g_get_interface("mem://a")), round);
        EXPECT_EQ(id_of(filesystem::g_get_interface("MEM://b")), -1) << "the prefix is case-sensitive";
        // The file system goes with its registry; under ASan a lookup that
        // still touched it would fail the test here or in the next round.
        registry.reset();
        fs.reset();
        EXPECT_FALSE(filesystem::g_get_interface("mem://a").is_valid());
    }
}

TEST(FilesystemLookup, FileSystemRegisteredLaterIsFound) {
    owned_filesystem a("a://", 1), b("b://", 2);
    tam_testing::scoped_test_core_api registry;
    registry.add<filesystem>(filesystem::ptr(&a));
    EXPECT_EQ(id_of(filesystem::g_get_interface("a://x")), 1);
    EXPECT_FALSE(filesystem::g_get_interface("b://x").is_valid());
    registry.add<filesystem>(filesystem::ptr(&b));
    EXPECT_EQ(id_of(filesystem::g_get_interface("b://x")), 2);
    EXPECT_EQ(id_of(filesystem::g_get_interface("a://x")), 1);
}

TEST(FilesystemLookup, NestedRegistryDoesNotLeakIntoTheOuterOne) {
    owned_filesystem outer_fs("mem://", 1);
    tam_testing::scoped_test_core_api outer;
    outer.add<filesystem>(filesystem::ptr(&outer_fs));
    EXPECT_EQ(id_of(filesystem::g_get_interface("mem://a")), 1);
    {
        owned_filesystem inner_fs("mem://", 2);
        tam_testing::scoped_test_core_api inner;
        inner.add<filesystem>(filesystem::ptr(&inner_fs));
        EXPECT_EQ(id_of(filesystem::g_get_interface("mem://a")), 2);
    }
    EXPECT_EQ(id_of(filesystem::g_get_interface("mem://a")), 1);
}

TEST(FilesystemLookup, CountedFileSystemLivesWhileItsRegistryHoldsIt) {
    service_ptr_t<prefix_filesystem> fs = new service_impl_t<prefix_filesystem>("mem://", 7);
    {
        tam_testing::scoped_test_core_api registry;
        registry.add<filesystem>(fs);
        EXPECT_EQ(id_of(filesystem::g_get_interface("mem://a")), 7);
    }
    // Only this test holds it now: the lookup must not have kept a reference
    // that outlives the registry.
    EXPECT_EQ(fs->release(), 0) << "someone still holds the file system";
    fs.detach();
}

TEST(FilesystemLookup, SchemesSharingAKeyAreToldApartByTheirSystems) {
    // Bytes 0 and 8 of a scheme fold into the same key byte, so these two
    // schemes have one key.
    ASSERT_EQ(filesystem_scheme_key("xabcdefgx://"), filesystem_scheme_key("yabcdefgy://"));
    owned_filesystem x("xabcdefgx://", 1), y("yabcdefgy://", 2), any_x("xabcdefgx://", 3);
    tam_testing::scoped_test_core_api registry;
    registry.add<filesystem>(filesystem::ptr(&x));
    registry.add<filesystem>(filesystem::ptr(&y));
    registry.add<filesystem>(filesystem::ptr(&any_x));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(id_of(filesystem::g_get_interface("yabcdefgy://p")), 2);
        EXPECT_EQ(id_of(filesystem::g_get_interface("xabcdefgx://p")), 1) << "the first registered claims it";
    }
}

TEST(FilesystemLookup, ThreadsLookingUpAtOnceAllFindTheirSystem) {
    owned_filesystem a("a://", 1), b("b://", 2);
    tam_testing::scoped_test_core_api registry;
    registry.add<filesystem>(filesystem::ptr(&a));
    registry.add<filesystem>(filesystem::ptr(&b));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                const bool use_a = (i + t) % 2 == 0;
                if (id_of(filesystem::g_get_interface(use_a ? "a://x" : "b://x")) != (use_a ? 1 : 2)) ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(FilesystemLookup, SchemelessPathsAreCachedUnderKeyZero) {
    owned_filesystem bare("/", 3);
    tam_testing::scoped_test_core_api registry;
    registry.add<filesystem>(filesystem::ptr(&bare));
    EXPECT_EQ(filesystem_scheme_key("/home/a.flac"), 0u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(id_of(filesystem::g_get_interface("/home/a.flac")), 3);
    EXPECT_FALSE(filesystem::g_get_interface("relative.flac").is_valid());
}

} // namespace
