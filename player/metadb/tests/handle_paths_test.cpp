// Moving a handle to a new path, and the record of a track without info.
#include <gtest/gtest.h>

#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"

using metadb_test::unique_path;

namespace {

// Uses subsong 3 rather than 0, so that a move which lost the number and fell back to 0 would
// fail.
TEST(HandleWithNewPath, KeepsTheSubsongAndGivesTheDatabaseHandle) {
    metadb_test::ensure_core();
    service_ptr_t<metadb> db = metadb::get();
    const std::string before = unique_path("before");
    const std::string after = unique_path("after");
    metadb_handle_ptr old = db->handle_create(before.c_str(), 3);

    metadb_handle_ptr moved;
    handle_with_new_path(db.get_ptr(), moved, old, after.c_str());
    EXPECT_STREQ(moved->get_location().get_path(), after.c_str());
    EXPECT_EQ(moved->get_location().get_subsong(), 3u);
    // moved is still held here, so asking the database for the same location must give that very
    // object and not an equal one.
    EXPECT_EQ(moved.get_ptr(), db->handle_create(after.c_str(), 3).get_ptr()) << "one handle per location";

    metadb_handle_ptr variable = old;
    // Points the variable at another handle and leaves the first untouched, so other holders of
    // old still see the old path.
    replace_handle_path(db.get_ptr(), variable, after.c_str());
    EXPECT_EQ(variable.get_ptr(), moved.get_ptr());
    EXPECT_STREQ(old->get_location().get_path(), before.c_str()) << "the old handle stays as it was";
}

TEST(EmptyInfoContainer, HoldsNothingAndEachCallMakesANewOne) {
    metadb_info_container::ptr a = empty_info_container();
    metadb_info_container::ptr b = empty_info_container();
    // Both containers are alive at this point, so different addresses do mean two objects.
    EXPECT_NE(a.get_ptr(), b.get_ptr());
    EXPECT_EQ(a->info().count_meta_fields(), 0u);
    EXPECT_EQ(a->info().count_info_fields(), 0u);
    EXPECT_EQ(a->info().load_replaygain(), replaygain_record());
    // An unknown size has a value of its own, so it is not mistaken for an empty file of size 0.
    EXPECT_EQ(a->stats().m_size, tamberlyne_io::filesize_invalid);
    EXPECT_FALSE(a->isInfoPartial());
}

} // namespace
