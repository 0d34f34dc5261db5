/*
 * Checks how shared_library opens a library at run time, binds entry points and reports failure. A
 * failure does not throw at construction: loaded() turns false, error() keeps the first reason,
 * and check() throws it as a runtime_error. zlib serves as the library that is present, while an
 * absent name and a text file stand for the ones that cannot be opened.
 */
#include "platform/system/shared_library.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct zlib_api {
    platform::shared_library library{"libz.so.1", "Compression"};
    TAM_LIBRARY_ENTRY(zlibVersion)
    TAM_LIBRARY_ENTRY(crc32)
};

TEST(SharedLibrary, BindsTheEntryPointsOfALibraryThatOpens) {
    const zlib_api api;
    ASSERT_TRUE(api.library.loaded()) << api.library.error();
    EXPECT_EQ(api.library.error(), "");
    EXPECT_NO_THROW(api.library.check());
    ASSERT_NE(api.crc32, nullptr);
    const unsigned char text[] = "123456789";
    // The array also holds a closing NUL, so the length 9 limits the sum to the digits.
    EXPECT_EQ(api.crc32(0, text, 9), 0xCBF43926u);
    EXPECT_EQ(std::string(api.zlibVersion()).substr(0, 2), "1.");
}

TEST(SharedLibrary, AMissingLibraryNamesTheFeatureTheLibraryAndTheLoadersReason) {
    platform::shared_library library("libtam-absent.so.7", "Frobbing");
    EXPECT_FALSE(library.loaded());
    EXPECT_EQ(library.soname(), "libtam-absent.so.7");
    // The library appears twice because the loader's own message, which starts with its name, is
    // appended to the feature and soname.
    EXPECT_EQ(
        library.error(),
        "Frobbing needs libtam-absent.so.7: libtam-absent.so.7: cannot open shared object file: No such file "
        "or directory");
    EXPECT_EQ(library.bind<void (*)()>("anything"), nullptr);
    // The loader's reason is kept, not replaced by that of a later look-up.
    EXPECT_NE(library.error().find("cannot open shared object file"), std::string::npos);
    try {
        library.check();
        ADD_FAILURE() << "check() of a missing library returned";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), library.error());
    }
}

TEST(SharedLibrary, AFileThatIsNoLibraryFailsWithTheLoadersReason) {
    const fs::path folder = fs::temp_directory_path() / ("tam-shared-library-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string stub = (folder / "libsmbclient.so.0").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // library is opened.
    std::ofstream(stub) << "not a library";
    platform::shared_library library(stub, "SMB support");
    EXPECT_FALSE(library.loaded());
    // rfind with position 0 tests for a prefix only; the rest is the loader's wording and is left
    // open.
    EXPECT_EQ(library.error().rfind("SMB support needs " + stub + ": " + stub + ": ", 0), 0u)
        << library.error();
    fs::remove_all(folder);
}

TEST(SharedLibrary, ALibraryWithoutAnEntryPointCountsAsMissing) {
    // Members are initialised in the order they are declared, so library must come first, and the
    // three binds run from top to bottom.
    struct api_with_a_gap {
        platform::shared_library library{"libz.so.1", "Compression"};
        decltype(&::crc32) crc32 = library.bind<decltype(&::crc32)>("crc32");
        decltype(&::crc32) absent = library.bind<decltype(&::crc32)>("tam_no_such_entry");
        // adler32 does exist in zlib, so a null here can only come from the failed bind before it.
        // It is never called, so borrowing the type of crc32 does no harm.
        decltype(&::crc32) after = library.bind<decltype(&::crc32)>("adler32");
    } api;
    EXPECT_FALSE(api.library.loaded());
    // Bound before the gap was met, and it keeps its address although the library now counts as
    // not loaded.
    EXPECT_NE(api.crc32, nullptr);
    EXPECT_EQ(api.absent, nullptr);
    // Nothing is bound once an entry point is missing, and the error stays
    // that of the missing one.
    EXPECT_EQ(api.after, nullptr);
    EXPECT_EQ(api.library.error().rfind("Compression needs libz.so.1: ", 0), 0u) << api.library.error();
    EXPECT_NE(api.library.error().find("tam_no_such_entry"), std::string::npos) << api.library.error();
    EXPECT_THROW(api.library.check(), std::runtime_error);
}

} // namespace
