/*
 * Checks that exceptions keep their text and code when caught or copied, that narrowing returns
 * the same value or throws, and that system errors are read in the Windows numbering. The copy
 * tests destroy the source before looking at the copy, so a copy that borrowed its text would
 * show. The narrowing tests pass tables of values through one shared helper.
 */
#include "foundation/zcl/exceptions.h"
#include "platform/shared/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

TEST(ZclExceptions, CarryTheirFixedTexts) {
    EXPECT_STREQ(zcl::exception_overflow().what(), "Overflow");
    EXPECT_STREQ(zcl::exception_invalid_params().what(), "Invalid parameters");
    EXPECT_STREQ(zcl::exception_not_implemented().what(), "Feature not implemented");
    EXPECT_STREQ(zcl::exception_dynamic_assert().what(), "dynamic_assert failure");
    EXPECT_STREQ(zcl::exception_bug_check().what(), "Bug check");
}

TEST(ZclExceptions, InvalidParamsIsCaughtAsBugCheck) {
    try {
        throw zcl::exception_invalid_params();
    } catch (const zcl::exception_bug_check& e) {
        EXPECT_STREQ(e.what(), "Invalid parameters");
        return;
    }
    FAIL() << "not caught as exception_bug_check";
}

TEST(ZclExceptions, CopyKeepsCallerTextAfterTheSourceIsGone) {
    zcl::exception_bug_check copy;
    {
        std::string text = "index 7 past end";
        zcl::exception_bug_check original(text);
        // Same length, so the characters are overwritten in place: an exception that kept only a
        // pointer to the caller's text would now read x's.
        text.assign(text.size(), 'x');
        copy = original;
    }
    EXPECT_STREQ(copy.what(), "index 7 past end");
}

TEST(ZclExceptions, DynamicAssertThrowsOnlyWhenFalse) {
    EXPECT_NO_THROW(zcl::dynamic_assert(true));
    EXPECT_THROW(zcl::dynamic_assert(false), zcl::exception_dynamic_assert);
}

template <typename T> struct narrow_case {
    T value;
    bool fits;
};
using signed_case = narrow_case<int64_t>;
using unsigned_case = narrow_case<uint64_t>;

// A value that fits comes back unchanged; any other throws.
template <typename T, std::size_t N> void expect_narrowing(const narrow_case<T> (&cases)[N]) {
    for (const auto& c : cases) {
        // Names the value in a failure message, since all cases fail on the same lines.
        SCOPED_TRACE(c.value);
        if (c.fits) {
            // The narrow result is widened again for the comparison, so lost bits or a changed
            // sign would show.
            EXPECT_EQ(zcl::checked_narrow(c.value), c.value);
        } else {
            EXPECT_THROW(zcl::checked_narrow(c.value), zcl::exception_overflow);
        }
    }
}

TEST(CheckedNarrow, SignedValuesFitOnlyInTheInt32Range) {
    // The limits are tested on both sides. Cut to 32 bits, 2147483648 would become -2147483648,
    // and -2147483649 would become 2147483647.
    const signed_case cases[] = {
        {0, true},
        {-1, true},
        {INT32_MAX, true},
        {INT32_MIN, true},
        {int64_t{1} << 31, false},
        {-(int64_t{1} << 31) - 1, false},
        {int64_t{1} << 32, false}, // would wrap to 0 if only the low bits were kept
        {INT64_MIN, false},
        {INT64_MAX, false},
    };
    expect_narrowing(cases);
}

TEST(CheckedNarrow, UnsignedValuesFitOnlyInTheUint32Range) {
    const unsigned_case cases[] = {
        {0, true},          {uint64_t{1} << 31, true}, // too big for int32 but fine unsigned
        {UINT32_MAX, true}, {uint64_t{UINT32_MAX} + 1, false}, {UINT64_MAX, false},
    };
    expect_narrowing(cases);
}

TEST(CheckedNarrow, AcceptsLongLongAsWellAsInt64) {
    // On 64-bit Linux int64_t is long, and long long is a separate type of the same width. With
    // overloads for the two fixed-width types alone, this call would be ambiguous.
    EXPECT_EQ(zcl::checked_narrow(2147483647LL), 2147483647);
    EXPECT_THROW(zcl::checked_narrow(2147483648LL), zcl::exception_overflow);
    EXPECT_EQ(zcl::checked_narrow(4294967295ULL), 4294967295u);
}

TEST(ExceptionWin32, ZeroIsUndefinedError) {
    exception_win32 e(0);
    EXPECT_STREQ(e.what(), "Undefined error");
    EXPECT_EQ(e.code(), 0);
}

TEST(ExceptionWin32, CodeWithoutSystemTextNamesTheNumber) {
    exception_win32 e(123456);
    EXPECT_STREQ(e.what(), "Unknown error code (123456)");
    EXPECT_EQ(e.code(), 123456);
}

TEST(ExceptionWin32, KnownCodeUsesTheSystemText) {
    // ENOENT can be passed directly because 2 means a missing file in both numberings. EACCES
    // could not: 13 is invalid data in the Windows numbering.
    exception_win32 e(ENOENT);
    EXPECT_STREQ(e.what(), std::strerror(ENOENT));
    EXPECT_EQ(e.code(), ENOENT);
}

TEST(ExceptionWin32, LeavesErrnoAsItWas) {
    for (int code : {0, EACCES, 123456}) {
        // Set again for each code, to a value that none of the codes equals, so a lookup that
        // changes errno is noticed.
        errno = EPIPE;
        exception_win32 e(code);
        EXPECT_EQ(errno, EPIPE) << code;
    }
}

TEST(ExceptionWin32, CopyKeepsCodeAndText) {
    // Starts with code 0 and its own text, so the assignment has to replace both.
    exception_win32 copy(0);
    {
        // The errno value is translated first: EACCES becomes Windows code 5, which the copy must
        // report together with the system's text for EACCES.
        exception_win32 original(uWin32ErrorFromErrno(EACCES));
        copy = original;
    }
    EXPECT_EQ(copy.code(), 5);
    EXPECT_STREQ(copy.what(), std::strerror(EACCES));
}

TEST(ExceptionWin32, CodesMeanWhatTheyMeanInTheWindowsNumbering) {
    // 13 is invalid data there, whatever errno 13 is here.
    struct row {
        int code;
        // Owns its characters because strerror may reuse one buffer, and several of its results
        // are alive in the list below.
        std::string text;
    };
    for (const row& r :
         {row{13, "The data is invalid"}, row{5, std::strerror(EACCES)}, row{2, std::strerror(ENOENT)},
          row{234, "More data is available"}, row{10061, std::strerror(ECONNREFUSED)}})
        EXPECT_EQ(exception_win32(r.code).what(), r.text) << r.code;
}

} // namespace
