// The entry: the built module loaded as the component loader loads it, and
// the entry's stage-0 delivery and assertion inside this program, which
// links the entry with two recording start-up hooks of its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/testing/input_side_services.h"
#include "sdk/service/component.h"
#include "sdk/testing/test_core_api.h"

extern "C" component_client* tamberlyne_get_interface(core_api_interface* api, void* module);

namespace {

std::vector<std::string> g_calls;

class RecordingStages : public init_stage_callback {
public:
    explicit RecordingStages(const char* name) : m_name(name) {}
    void on_init_stage(uint32_t stage) override { g_calls.push_back(m_name + ":" + std::to_string(stage)); }

private:
    std::string m_name;
};

service_factory_single_t<RecordingStages> g_first("first");
service_factory_single_t<RecordingStages> g_second("second");

} // namespace

TEST(DeridodModule, LoadsAndAnswersAsAVersion80Client) {
    const std::string path = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/tam_deridod.so";
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<tamberlyne_get_interface_t>(::dlsym(module, TAM_COMPONENT_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);
    tam_testing::test_core_api api;
    component_client* client = entry(&api, module);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->get_version(), 80);
    EXPECT_FALSE(client->is_debug());
    bool has_version = false, has_log = false;
    const GUID log_guid{0x14CDA9B5, 0xE2C0, 0x421F, {0x9D, 0xE3, 0x1C, 0xE6, 0xAF, 0xD4, 0x22, 0xE7}};
    for (service_factory_base* f = client->get_service_list(); f; f = f->get_next()) {
        has_version |= f->get_class_guid() == componentversion::class_guid;
        has_log |= f->get_class_guid() == log_guid;
    }
    EXPECT_TRUE(has_version);
    EXPECT_TRUE(has_log);
    // Only the entry leaves the module.
    EXPECT_EQ(::dlsym(module, "_ZN11deridod_sdk10the_clientEv"), nullptr);
}

TEST(DeridodModule, LoadingLeavesTheSignalHandlersAlone) {
    const int signals[] = {SIGINT, SIGTERM, SIGABRT};
    auto handlers = [&] {
        std::vector<std::pair<void*, int>> seen;
        for (int sig : signals) {
            struct sigaction current {};
            ::sigaction(sig, nullptr, &current);
            seen.emplace_back(reinterpret_cast<void*>(current.sa_handler), current.sa_flags);
        }
        return seen;
    };
    const auto before = handlers();
    const std::string path = std::string(TAM_TEST_BINARY_DIR) + "/bin/components/tam_deridod.so";
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto entry = reinterpret_cast<tamberlyne_get_interface_t>(::dlsym(module, TAM_COMPONENT_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);
    tam_testing::test_core_api api;
    ASSERT_NE(entry(&api, module), nullptr);
    EXPECT_EQ(handlers(), before);
}

namespace {

// The idle host's output over a fresh profile: environment is put before
// the command ("LD_LIBRARY_PATH=..."), arguments after the settings file.
std::string RunIdleHost(const std::string& environment, const std::string& arguments, int& status) {
    char folder[] = "/tmp/deridod_idle.XXXXXX";
    if (!::mkdtemp(folder)) return "no folder";
    const std::string profile = std::string(folder) + "/profile";
    const std::string settings = std::string(folder) + "/settings.json";
    std::filesystem::create_directories(profile);
    std::ofstream(settings) << "{}";
    const std::string command = environment + " " + VIDEO_IDLE_HOST + " " + TAM_TEST_BINARY_DIR +
                                "/bin/components/tam_deridod.so " + profile + " " + settings + " " +
                                arguments + " 2>&1";
    std::string output;
    status = -1;
    if (FILE* host = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, host)) > 0;)
            output.append(buffer, n);
        status = ::pclose(host);
    }
    std::filesystem::remove_all(folder);
    return output;
}

} // namespace

// The media decoding, caption and web libraries, with their dozens of
// dependencies, open when video or a transfer first needs them, the crypto
// and XML libraries with the first secret or document: a start through
// stage 40 in a host that links none of them leaves them unmapped.
// The module's own file shows that the host does see what is mapped.
TEST(DeridodModule, AStartMapsNoMediaOrWebLibraryUntilUsed) {
    int status = 0;
    const std::string output = RunIdleHost("",
                                           "tam_deridod libavformat libavcodec libavutil libswresample "
                                           "libswscale libass libcurl libcrypto libxml2",
                                           status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "tam_deridod.so\n");
}

// Without a usable libcurl the module still starts, and a request fails
// with the library's reason instead of taking the process down.
TEST(DeridodModule, AMissingLibcurlFailsTheRequestWithItsReason) {
    int status = 0;
    const std::string output = RunIdleHost(std::string("LD_LIBRARY_PATH=") + NO_CURL_FOLDER,
                                           "--get http://127.0.0.1:9/ libcurl", status);
    EXPECT_EQ(status, 0) << output;
    // Nothing was mapped before the request; its result names the library.
    EXPECT_EQ(output.rfind("kind=1 message=Video web access needs libcurl.so.4: ", 0), 0u) << output;
}

// The crypto and XML libraries open with the first secret sealed and the
// first document read. Each row runs the library host once with the library
// at hand and once with a file that is no library first on the search path.
TEST(DeridodModule, AMissingCryptoOrXmlLibraryFailsItsFeatureWithItsReason) {
    struct Row {
        const char* soname;
        const char* operation;
        const char* working;
        const char* failing;
        const char* reason;
    };
    const Row rows[] = {
        {"libcrypto.so.3", "seal", "sealed\n",
         "not sealed: ", "Hashing and encryption needs libcrypto.so.3: "},
        {"libxml2.so.2", "xml", "loaded\n", "not loaded\n", "Reading XML needs libxml2.so.2: "},
    };
    char folder[] = "/tmp/deridod_libraries.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string profile = std::string(folder) + "/profile";
    const std::string stubs = std::string(folder) + "/stubs";
    std::filesystem::create_directories(profile);
    std::filesystem::create_directories(stubs);
    auto run = [&](const std::string& environment, const char* operation) {
        std::string output;
        const std::string command =
            environment + " " + VIDEO_LIBRARY_HOST + " " + operation + " " + profile + " 2>&1";
        if (FILE* host = ::popen(command.c_str(), "r")) {
            char buffer[512];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, host)) > 0;)
                output.append(buffer, n);
            EXPECT_EQ(::pclose(host), 0) << output;
        }
        return output;
    };
    for (const Row& row : rows) {
        EXPECT_EQ(run("", row.operation).rfind(row.working, 0), 0u) << row.soname;
        std::ofstream(stubs + "/" + row.soname) << "not a library";
        const std::string output = run("LD_LIBRARY_PATH=" + stubs, row.operation);
        std::filesystem::remove(stubs + "/" + row.soname);
        EXPECT_EQ(output.rfind(row.failing, 0), 0u) << output;
        // The reason reaches the user: in the failure itself or in the log.
        EXPECT_NE(output.find(row.reason), std::string::npos) << output;
    }
    std::filesystem::remove_all(folder);
}

// The services that make items playable, as the core serves them once the
// module is loaded: each of them once, the feed inputs and the source of
// their positions among them.
TEST(DeridodModule, TheServiceListHoldsEachInputSideServiceOnce) {
    int status = 0;
    const std::string output = RunIdleHost("", "--services", status);
    ASSERT_EQ(status, 0) << output;
    std::vector<std::string> served;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("service\t", 0) == 0) served.push_back(line.substr(8));
    EXPECT_EQ(video_testing::InputSideServicesDiffer(served), "") << output;
}

TEST(DeridodEntry, StageZeroReachesTheOwnHooksLastRegisteredFirst) {
    tam_testing::test_core_api api;
    g_calls.clear();
    component_client* client = tamberlyne_get_interface(&api, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"second:0", "first:0"}));
    EXPECT_EQ(client, &deridod_sdk::the_client());
    EXPECT_EQ(g_core_api, &api);
    g_core_api = nullptr;
}

TEST(DeridodEntry, MainThreadAssertionChecksOnlyWhileServicesAreActive) {
    tam_testing::test_core_api api;
    api.pin_main_thread();
    g_core_api = &api;
    std::thread([] { deridod_sdk::ensure_main_thread(); }).join();
    deridod_sdk::ensure_main_thread();
    EXPECT_DEATH(
        {
            deridod_sdk::the_client().services_init(true);
            std::thread([] { deridod_sdk::ensure_main_thread(); }).join();
        },
        "TLYN_BugCheck: core_api::ensure_main_thread");
    deridod_sdk::the_client().services_init(true);
    deridod_sdk::ensure_main_thread(); // the main thread itself passes
    deridod_sdk::the_client().services_init(false);
    g_core_api = nullptr;
}
