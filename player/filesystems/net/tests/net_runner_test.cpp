/*
 * Tests the runner that executes a callable under an abort token and turns the KV library's
 * exceptions into the SDK's own kinds. One test drives a table of throwing operations, each paired
 * with a checker that returns an empty string when the exception is right. The others follow the
 * token: set before the run, set by a second thread during a blocked HTTP request, and nested
 * inside another run.
 */
#include "player/filesystems/net/net_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <typeinfo>
#include <unistd.h>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/http_request.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "player/filesystems/tests/support/net_test_support.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

using namespace tamberlyne_io;

namespace {

struct mappingCase {
    const char* name;
    std::function<void()> operation;
    // Checks the exception that came out; the text says what is wrong.
    std::function<std::string(const std::exception&)> check;
};

// Builds a checker. The dynamic_cast also accepts classes derived from Expected, and a null text
// leaves the message unchecked. The lambda keeps only the pointer, so text must outlive it, as a
// string literal does.
template <typename Expected>
std::function<std::string(const std::exception&)> is(const char* text = nullptr) {
    return [text](const std::exception& e) -> std::string {
        if (!dynamic_cast<const Expected*>(&e)) return std::string("wrong class ") + typeid(e).name();
        if (text && std::string(e.what()) != text) return std::string("wrong text ") + e.what();
        return {};
    };
}

TEST(NetRunner, MapsEachLibraryFailureOntoItsIoKind) {
    const mappingCase cases[] = {
        {"user_abort", [] { throw KV::user_abort(); }, is<exception_aborted>()},
        {"denied", [] { throw KV::denied("x"); }, is<exception_io_denied>("x")},
        {"file_not_found", [] { throw KV::file_not_found(); }, is<exception_io_not_found>()},
        {"file_already_exists", [] { throw KV::file_already_exists(); }, is<exception_io_already_exists>()},
        {"network_error_connect",
         [] { throw KV::network_error_connect("could not connect: Connection refused"); },
         [](const std::exception& e) -> std::string {
             if (!dynamic_cast<const exception_io_net*>(&e)) return "wrong class";
             // The message is reworded on the way, so this case searches for a fragment instead of
             // comparing the whole text.
             const std::string text = e.what();
             if (text.find("Could not connect to the server") == std::string::npos) return "text " + text;
             return {};
         }},
        {"network_error", [] { throw KV::network_error(); }, is<exception_io_net>()},
        {"network_error_timeout", [] { throw KV::network_error_timeout(); }, is<exception_io_net>()},
        {"auth_error", [] { throw KV::httpRequest::auth_error("who are you"); },
         is<exception_io_net_credentials>("who are you")},
        {"ftp_error_login", [] { throw KV::ftp_error_login("530 Login incorrect"); },
         is<exception_io_net_credentials>("530 Login incorrect")},
        {"network_authentication", [] { throw KV::exception_network_authentication("bad certificate"); },
         is<exception_io_net_security>("bad certificate")},
        {"http error", [] { throw KV::httpRequest::error("Not Found (404)"); },
         is<exception_io_net>("Not Found (404)")},
        {"invalid_input passes", [] { throw KV::invalid_input("odd"); }, is<KV::invalid_input>("odd")},
        {"sdk exception passes", [] { throw exception_io_data(); }, is<exception_io_data>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ADD_FAILURE records the failure without leaving the test, so the remaining cases still
        // run.
        try {
            tlyn_net::run_net_operation(c.operation, g_abort_dummy);
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::exception& e) {
            EXPECT_EQ(c.check(e), "");
        }
    }
}

TEST(NetRunner, AnAbortSetBeforehandKeepsTheOperationFromRunning) {
    abort_callback_impl abort;
    abort.abort();
    bool ran = false;
    EXPECT_THROW(tlyn_net::run_net_operation([&] { ran = true; }, abort), exception_aborted);
    EXPECT_FALSE(ran);
}

TEST(NetRunner, AnAbortWhileTheServerIsSilentEndsAsAbortedNotAsNetworkError) {
    nettest::clearProxyEnvironment();
    kvtest::loopbackListener silent; // takes connections into its backlog, never answers
    abort_callback_impl abort;
    std::atomic<bool> aborted{false};
    std::thread aborter([&] {
        // Waiting for the connection puts the abort in the middle of the request, not before it.
        // The descriptor stays open until the abort is set, because closing it first could end the
        // request with a network error. If no connection comes, the abort is still sent.
        const int fd = silent.acceptWithin(20);
        abort.abort();
        aborted = true;
        if (fd >= 0) ::close(fd);
    });
    try {
        tlyn_net::run_net_operation(
            [&] {
                KV::httpRequest request;
                request.run("http://127.0.0.1:" + std::to_string(silent.port()) + "/");
            },
            abort);
        ADD_FAILURE() << "the request returned";
    } catch (const exception_aborted&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << typeid(e).name() << ": " << e.what();
    }
    // The thread uses the test's locals by reference, so it must end before they do.
    aborter.join();
    EXPECT_TRUE(aborted);
}

TEST(NetRunner, ReturnsTheOperationsValueAndRestoresTheOuterToken) {
    abort_callback_impl outer;
    const int value = tlyn_net::run_net_operation_value(
        [&] {
            // A nested run under a token of its own leaves the outer one in
            // place for what follows.
            tlyn_net::run_net_operation([] {}, g_abort_dummy);
            // 7 means a token was still current after the nested run, 0 that the nested run had
            // cleared it.
            return KV::currentAbort() != nullptr ? 7 : 0;
        },
        outer);
    EXPECT_EQ(value, 7);
    // Once the run is over its token must not stay current, or the pointer would outlive the
    // object it refers to.
    EXPECT_EQ(KV::currentAbort(), nullptr);
}

} // namespace
