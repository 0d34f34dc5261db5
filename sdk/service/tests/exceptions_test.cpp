/*
 * Pins down what callers rely on in the exception family: which handler catches which kind, what
 * text it carries and how long that text lives. The static_asserts fix the inheritance at compile
 * time, and a table test throws the kinds to compare text and family at run time. Further tests
 * cover handler order, copies, caller-supplied text and null text. The last part checks the bug
 * check message and, through a child process that dies, that it reaches the crash log.
 */
#include "sdk/service/exceptions.h"

#include "platform/shared/crash_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace {

using namespace tamberlyne_io;

// Each kind's place in the family; a handler written for the base must see it.
static_assert(std::is_base_of_v<exception_io, exception_io_data>);
static_assert(std::is_base_of_v<exception_io_data, exception_io_data_truncation>);
static_assert(std::is_base_of_v<exception_io_data, exception_io_unsupported_format>);
static_assert(std::is_base_of_v<exception_io_denied, exception_io_denied_readonly>);
static_assert(std::is_base_of_v<exception_io_denied, exception_io_write_protected>);
static_assert(std::is_base_of_v<exception_io_denied, exception_io_net_credentials>);
static_assert(std::is_base_of_v<exception_io_net, exception_io_net_security>);
static_assert(std::is_base_of_v<exception_io_net, exception_io_net_timeout>);
// An unreachable network is not an exception_io_net, so a handler for that type misses it; only
// one for exception_io or the kind itself will do.
static_assert(!std::is_base_of_v<exception_io_net, exception_io_network_not_reachable>);
// Likewise a handler for exception_io_data does not see exception_io_file_corrupted, despite the
// similar default texts.
static_assert(!std::is_base_of_v<exception_io_data, exception_io_file_corrupted>);
static_assert(std::is_base_of_v<std::exception, exception_aborted>);
// Keeping the abort outside exception_io stops an I/O error handler from swallowing a user's
// cancel.
static_assert(!std::is_base_of_v<exception_io, exception_aborted>);
static_assert(!std::is_base_of_v<exception_io, exception_service_not_found>);
// This kind demands a text from the thrower, which is why its table row uses a lambda with a
// message and not raiser.
static_assert(!std::is_default_constructible_v<exception_io_net_security>);

// One table row: raise throws the kind, text is the expected what(), and is_io says whether a
// handler for exception_io must catch it. name only labels failures.
struct kind {
    const char* name;
    std::function<void()> raise;
    const char* text;
    bool is_io;
};

// Needs T to be default constructible, since the default text is what the table checks.
template <typename T> std::function<void()> raiser() {
    return [] { throw T(); };
}

TEST(ExceptionIo, EachKindCarriesItsDefaultTextAndFamily) {
    const kind kinds[] = {
        {"io", raiser<exception_io>(), "I/O error", true},
        {"data", raiser<exception_io_data>(), "Unsupported format or corrupted file", true},
        {"data_truncation", raiser<exception_io_data_truncation>(), "Unsupported format or corrupted file",
         true},
        {"unsupported_format", raiser<exception_io_unsupported_format>(), "Unsupported file format", true},
        {"not_found", raiser<exception_io_not_found>(), "Object not found", true},
        {"denied", raiser<exception_io_denied>(), "Access denied", true},
        {"denied_readonly", raiser<exception_io_denied_readonly>(), "File is read-only", true},
        {"write_protected", raiser<exception_io_write_protected>(), "The media is write protected", true},
        {"net_credentials", raiser<exception_io_net_credentials>(), "Invalid network credentials", true},
        {"sharing_violation", raiser<exception_io_sharing_violation>(), "File is already in use", true},
        {"already_exists", raiser<exception_io_already_exists>(), "Object already exists", true},
        {"no_handler_for_path", raiser<exception_io_no_handler_for_path>(), "Invalid path", true},
        {"seek_out_of_range", raiser<exception_io_seek_out_of_range>(), "Seek offset out of range", true},
        {"object_not_seekable", raiser<exception_io_object_not_seekable>(), "Object is not seekable", true},
        {"object_is_remote", raiser<exception_io_object_is_remote>(),
         "This operation is not supported on remote objects", true},
        {"no_length", raiser<exception_io_no_length>(), "Length of object is unknown", true},
        {"no_data", raiser<exception_io_no_data>(), "The process receiving or sending data has terminated",
         true},
        {"unsupported_feature", raiser<exception_io_unsupported_feature>(), "Unsupported feature", true},
        {"directory_not_empty", raiser<exception_io_directory_not_empty>(), "Directory not empty", true},
        {"not_directory", raiser<exception_io_not_directory>(), "Not a directory", true},
        {"disk_change", raiser<exception_io_disk_change>(), "Disc not available", true},
        {"device_full", raiser<exception_io_device_full>(), "Device full", true},
        {"file_corrupted", raiser<exception_io_file_corrupted>(), "The file is corrupted", true},
        {"net", raiser<exception_io_net>(), "Network error", true},
        {"net_security", [] { throw exception_io_net_security("Certificate has expired"); },
         "Certificate has expired", true},
        {"net_timeout", raiser<exception_io_net_timeout>(), "Network operation timed out", true},
        {"network_not_reachable", raiser<exception_io_network_not_reachable>(), "Network not reachable",
         true},
        {"bad_subsong_index", raiser<exception_io_bad_subsong_index>(), "Unexpected subsong index", true},
        {"aborted", raiser<exception_aborted>(), "User abort", false},
        {"service_not_found", raiser<exception_service_not_found>(), "Service not found", false},
        {"service_duplicated", raiser<exception_service_duplicated>(), "Service duplicated", false},
        {"service_extension_not_found", raiser<exception_service_extension_not_found>(),
         "Service extension not found", false},
    };
    for (const auto& k : kinds) {
        // Adds the row's name to a failure message, as the checks below are shared by the whole
        // table.
        SCOPED_TRACE(k.name);
        bool caught_as_io = false;
        std::string text;
        try {
            // The inner handler takes only the exception_io family; anything else passes to the
            // outer one and leaves caught_as_io false. For "aborted" the outer handler sets the
            // text to "User abort" and the flag stays false, as the row expects.
            try {
                k.raise();
            } catch (const exception_io& e) {
                caught_as_io = true;
                text = e.what();
            }
        } catch (const std::exception& e) {
            text = e.what();
        }
        EXPECT_EQ(caught_as_io, k.is_io);
        EXPECT_EQ(text, k.text);
    }
}

TEST(ExceptionIo, IoHandlerCatchesNetTimeoutButNotAbort) {
    auto handled_as_io = [](const std::function<void()>& raise) {
        try {
            raise();
        } catch (const exception_io&) {
            return true;
        } catch (const exception_aborted&) {
            return false;
        }
        // Reached only when raise returns without throwing, which counts as not handled.
        return false;
    };
    EXPECT_TRUE(handled_as_io([] { throw exception_io_net_timeout(); }));
    EXPECT_FALSE(handled_as_io([] { throw exception_aborted(); }));
}

TEST(ExceptionIo, MostSpecificHandlerWins) {
    try {
        // Handlers are tried in the order written, so the one for exception_io_denied has to come
        // before the one for exception_io.
        throw exception_io_denied_readonly();
    } catch (const exception_io_denied& e) {
        // Catching by reference keeps the thrown object whole: the text is that of the derived
        // kind, not "Access denied".
        EXPECT_STREQ(e.what(), "File is read-only");
    } catch (const exception_io&) {
        FAIL() << "caught by the wider handler";
    }
}

TEST(ExceptionIo, CallerTextOutlivesTheThrowersBuffer) {
    // Holds the exception after its handler has ended, so it can be thrown again once buffer is
    // out of scope.
    std::exception_ptr thrown;
    {
        char buffer[] = "Unsupported sample format: 7-bit";
        try {
            throw exception_io_data(buffer);
        } catch (...) {
            thrown = std::current_exception();
        }
        // Emptying the buffer exposes an exception that kept only the pointer: its text would no
        // longer match.
        buffer[0] = 0;
    }
    try {
        std::rethrow_exception(thrown);
    } catch (const exception_io_data& e) {
        EXPECT_STREQ(e.what(), "Unsupported sample format: 7-bit");
    }
}

TEST(ExceptionIo, CopiesShareTheCallerText) {
    // The std::string is a temporary that is gone after this statement, so the later checks also
    // show that the exception does not depend on it.
    exception_io_not_found original(std::string("No such track: a.flac"));
    exception_io_not_found copy = original;
    // Starts with the default text "Object not found", which the assignment must replace.
    exception_io_not_found assigned;
    assigned = original;
    EXPECT_STREQ(copy.what(), "No such track: a.flac");
    EXPECT_STREQ(assigned.what(), "No such track: a.flac");
}

TEST(ExceptionIo, NullTextIsEmpty) {
    // A variable typed const char* makes the call choose the pointer constructor; a bare nullptr
    // would not state the type.
    const char* none = nullptr;
    EXPECT_STREQ(exception_io(none).what(), "");
}

TEST(BugCheckMessage, PrefixesTheText) {
    EXPECT_EQ(TLYN_BugCheck_message("core_api::ensure_main_thread"),
              "TLYN_BugCheck: core_api::ensure_main_thread");
    EXPECT_EQ(TLYN_BugCheck_message(""), "TLYN_BugCheck: ");
}

// Returns an empty string when the file is missing or empty, since the loop then never runs. A
// final newline adds no extra line: "a", newline, "b", newline gives "b".
std::string last_line_of(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    return last;
}

TEST(BugCheckDeathTest, RecordsTheTextAsTheCrashLogsLastLineAndEnds) {
    // "fast" forks without re-running the test, so the child writes to the file
    // this process named and reads back.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The name is built before the fork, so parent and child use the same path, and the process id
    // keeps simultaneous runs apart.
    const std::string path = testing::TempDir() + "sdk_bugcheck_" + std::to_string(::getpid()) + ".log";
    // Removes a leftover log of the same name, whose last line could otherwise pass for this
    // run's.
    std::remove(path.c_str());
    // The empty pattern accepts whatever the child prints; the real check is on the file. The
    // child logs an earlier event first, so the bug check text must come after it and not merely
    // be present.
    EXPECT_DEATH(
        {
            uPrintCrashInfo_SetLogPath(path.c_str());
            uPrintCrashInfo_OnEvent("an earlier event", -1);
            tlyn_bug_check(TLYN_BugCheck_message("core_api::ensure_main_thread"));
        },
        "");
    // Read by the parent after the child has died, so the line must have reached the file before
    // the process ended.
    EXPECT_EQ(last_line_of(path), "TLYN_BugCheck: core_api::ensure_main_thread");
    std::remove(path.c_str());
}

} // namespace
