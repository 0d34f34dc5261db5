/*
 * Checks how the program names itself to components, to its profile folder and over HTTP. The
 * fixture builds a service index from the program's own factory list and puts a core API object
 * over it into g_core_api, so that std_api_get and service_enum_t in the test bodies resolve
 * through that index. The tests of the version file, the rethrow check and the user agent call
 * free functions directly. The same version number is expected through each route, so a version
 * change has to touch several expectations here.
 */
#include "player/core/components/core_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "foundation/kv/net/http_request.h"
#include "platform/shared/runtime_check.h"
#include "player/core/services/core_api_impl.h"
#include "player/core/services/serializer.h"
#include "player/core/services/service_registry.h"
#include "sdk/service/component.h"
#include "sdk/service/exceptions.h"

const core_program_state& core_program_state_of_program();

namespace fs = std::filesystem;

namespace {

// The core's own registrations, reachable as a component would reach them.
class CoreIdentity : public ::testing::Test {
protected:
    // The index is filled before g_core_api points at the object that uses it. The previous
    // pointer is kept, because g_core_api is shared by the whole test process and TearDown must
    // put it back.
    void SetUp() override {
        index.build(g_service_factory_list, 1);
        saved = g_core_api;
        g_core_api = &api;
    }
    void TearDown() override { g_core_api = saved; }

    // Must stay declared above api: members are constructed in declaration order, and api is given
    // index when it is constructed.
    service_class_index index;
    core_api_impl api{index, main_thread_record::program(), core_program_state_of_program()};
    core_api_interface* saved = nullptr;
};

TEST_F(CoreIdentity, ProgramVersionInfoAnswersNameAndNumbers) {
    auto info = std_api_get<program_version_info>();
    EXPECT_STREQ(info->get_full_version(), "tamberlyne v2.25.10");
    EXPECT_STREQ(info->get_program_name(), "tamberlyne");
    EXPECT_STREQ(info->get_version_text(), "2.25.10");
    service_ptr_t<program_version_info_v2> v2;
    ASSERT_TRUE(info->service_query_t(v2));
    uint32_t numbers[4] = {};
    v2->get_version_numbers(numbers);
    // The text has three parts but the array has four places, so 2.25.10 is expected as 2, 25, 10
    // and a closing 0.
    EXPECT_EQ(std::vector<uint32_t>(numbers, numbers + 4), (std::vector<uint32_t>{2, 25, 10, 0}));
    EXPECT_EQ(std_api_get<program_version_info>().get_ptr(), info.get_ptr()) << "one object for the process";
}

TEST_F(CoreIdentity, CoreIsOnTheListOfComponents) {
    service_enum_t<componentversion> e;
    service_ptr_t<componentversion> entry;
    bool found = false;
    while (e.next(entry)) {
        zcl::stringLite file, version, about;
        entry->get_file_name(file);
        if (std::string(file.c_str()) != "Core") continue;
        found = true;
        entry->get_component_version(version);
        entry->get_about_message(about);
        EXPECT_STREQ(version.c_str(), "2.25.10");
        EXPECT_STREQ(about.c_str(), "");
    }
    EXPECT_TRUE(found);
}

struct throwing_callback : exception_bridge_callback {
    std::function<void()> body;
    void run() override { body(); }
};

TEST_F(CoreIdentity, ExceptionBridgePassesIoDataOnly) {
    auto bridge = std_api_get<exception_bridge_test>();
    try {
        bridge->throw_io_data();
        FAIL();
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_STREQ(e.what(), tamberlyne_io::exception_io_data().what());
    }
    throwing_callback cb;
    cb.body = [] { throw tamberlyne_io::exception_io_data_truncation(); };
    // The truncation error has to count as an I/O data error. The three cases after it, another
    // I/O error, an unrelated exception and a plain return, must each give false without an
    // exception leaving the bridge.
    EXPECT_TRUE(bridge->catches_io_data(cb));
    cb.body = [] { throw tamberlyne_io::exception_io_not_found(); };
    EXPECT_FALSE(bridge->catches_io_data(cb));
    cb.body = [] { throw std::runtime_error("other"); };
    EXPECT_FALSE(bridge->catches_io_data(cb));
    cb.body = [] {};
    EXPECT_FALSE(bridge->catches_io_data(cb));
}

TEST_F(CoreIdentity, VersionFileWrittenThroughSharedSerializerWithoutLineEnd) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/tam-identity-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path profile = pattern;
    // An existing file with a second line shows that the new text replaces the content and is not
    // appended to it.
    std::ofstream(profile / "version.txt") << "tamberlyne v1.0\nold";
    ASSERT_TRUE(core_identity::queue_version_file(profile.string()));
    // The call above only queues the write, so the file is read back after the serializer has been
    // flushed.
    tlyn::sharedSerializer().flush();
    std::ifstream in(profile / "version.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, "tamberlyne v2.25.10");
    EXPECT_FALSE(fs::exists(profile / "version.txt.new.tmp"));
    fs::remove_all(profile);
}

TEST(CoreIdentityVersionFile, MissingProfileFailsWithIoError) {
    // Calls the writing function itself and not the queue, so that the exception arrives in this
    // thread, where it can be checked.
    EXPECT_THROW(core_identity::write_version_file("/nonexistent-tam-profile"),
                 tamberlyne_io::exception_io_not_found);
}

TEST(CoreIdentityRethrow, KeepsTextOnThisRuntime) {
    EXPECT_TRUE(rethrow_keeps_text());
    int lines = 0;
    EXPECT_FALSE(core_identity::warn_rethrow_bug([&](const std::string&) { ++lines; }));
    EXPECT_EQ(lines, 0);
}

} // namespace

TEST(CoreIdentityUserAgent, HttpRequestsNameTheProgramAndVersion) {
    EXPECT_EQ(KV::userAgentText(), "tamberlyne/2.25.10");
}
