// A module's registered byte resources: found by type and name whatever
// their case, kept apart per module, and gone once unregistered.
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "platform/ui/core/last_error.h"
#include "platform/ui/core/resources.h"

namespace {

using namespace ui;

// Checks the store of byte resources that modules register: a handle goes from FindResource
// through LoadResource to LockResource, which gives the bytes. module_at makes up module handles
// from the addresses of two static characters, so n must be 0 or 1, and the handles only have to
// differ. The store is shared between the tests, so each one unregisters what it registered; a
// leftover would make the next registration of the same name fail.
HINSTANCE module_at(int n) {
    static char modules[2];
    return reinterpret_cast<HINSTANCE>(&modules[n]);
}

constexpr BYTE kPicture[] = {0x89, 'P', 'N', 'G', 1, 2, 3};

TEST(Resources, AResourceIsFoundByTypeAndNameWhateverTheirCaseAndGivesItsBytes) {
    ASSERT_TRUE(register_resource(module_at(0), "PNG", "logo", kPicture));
    // The lookup takes the name before the type, the other way round from register_resource.
    HRSRC found = FindResource(module_at(0), "LOGO", "png");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(module_at(0), found), sizeof kPicture);
    const void* bytes = LockResource(LoadResource(module_at(0), found));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, kPicture, sizeof kPicture), 0);
    EXPECT_TRUE(unregister_resource(module_at(0), "png", "LOGO"));
}

TEST(Resources, ModulesNamesAndTypesAreKeptApart) {
    ASSERT_TRUE(register_resource(module_at(0), "PNG", "logo", kPicture));
    EXPECT_FALSE(register_resource(module_at(0), "png", "LOGO", kPicture)) << "a second registration of one name";
    EXPECT_FALSE(register_resource(module_at(0), "", "x", kPicture));
    EXPECT_FALSE(register_resource(module_at(0), "PNG", "", kPicture));
    // Reset first, so that the ENOENT below has to come from this lookup.
    SetLastError(0);
    EXPECT_EQ(FindResource(module_at(1), "logo", "PNG"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    EXPECT_EQ(FindResource(module_at(0), "logo", "JPEG"), nullptr);
    EXPECT_EQ(FindResource(module_at(0), "logos", "PNG"), nullptr);
    // A handle of one module is nothing to another.
    HRSRC found = FindResource(module_at(0), "logo", "PNG");
    EXPECT_EQ(LoadResource(module_at(1), found), nullptr);
    EXPECT_EQ(SizeofResource(module_at(1), found), 0u);
    EXPECT_TRUE(unregister_resource(module_at(0), "PNG", "logo"));
}

TEST(Resources, HandlesOfAnUnregisteredResourceNameNothing) {
    ASSERT_TRUE(register_resource(module_at(0), "PNG", "logo", kPicture));
    HRSRC found = FindResource(module_at(0), "logo", "PNG");
    // Loaded while the resource is still registered, so the LockResource below shows that
    // unregistering also ends a handle already loaded.
    HRSRCDATA data = LoadResource(module_at(0), found);
    ASSERT_TRUE(unregister_resource(module_at(0), "PNG", "logo"));
    EXPECT_FALSE(unregister_resource(module_at(0), "PNG", "logo"));
    EXPECT_EQ(LoadResource(module_at(0), found), nullptr);
    EXPECT_EQ(SizeofResource(module_at(0), found), 0u);
    EXPECT_EQ(LockResource(data), nullptr);
    EXPECT_EQ(LockResource(nullptr), nullptr);
    EXPECT_EQ(LoadResource(module_at(0), nullptr), nullptr);
}

TEST(Resources, AnEmptyResourceIsFoundAndHasNoBytes) {
    ASSERT_TRUE(register_resource(module_at(1), "TEXT", "empty", {}));
    HRSRC found = FindResource(module_at(1), "empty", "text");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(module_at(1), found), 0u);
    // An empty resource also gives null here, so null from LockResource does not prove that the
    // resource is missing; FindResource tells the two apart.
    EXPECT_EQ(LockResource(LoadResource(module_at(1), found)), nullptr);
    EXPECT_TRUE(unregister_resource(module_at(1), "TEXT", "empty"));
}

} // namespace
