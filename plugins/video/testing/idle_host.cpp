// A host for the idle start's check: loads the built tam_deridod.so through
// its entry with a test core over a profile folder, runs the start-up stages
// 10 to 40 with a settings file, then prints every library of this process
// whose file name starts with one of the given prefixes (one a line) and
// quits. The host links the SDK alone, so whatever it prints the module
// mapped. With --get, it then sends one GET through inet::Manager and prints
// the result's kind and message. With --services, it prints instead, right
// after the load, every service of the input-side classes that the core now
// serves, one a line: "service", the class, the object's type and, for an
// input entry with a name, that name (tab-separated).
//
// idle_host <module> <profile> <settings.json> [--get <url>] <prefix>...
// idle_host <module> <profile> <settings.json> --services
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>

#include "plugins/video/inet/http/manager.h"
#include "plugins/video/testing/input_side_services.h"
#include "plugins/video/testing/module_host.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/test_core_api.h"

namespace {

struct Answer : inet::IGetData, inet::ResultHandler {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::string text;
    uint64_t Write(const void*, uint64_t size, bool&) override { return size; }
    bool Finish() override { return true; }
    void OnResult(const inet::Result& result) override {
        std::lock_guard l(lock);
        text = "kind=" + std::to_string(result.kind) + " message=" + result.message;
        done = true;
        cv.notify_all();
    }
};

// "kind=1 message=..." of one GET, or what went wrong before a result.
std::string Get(const char* url) {
    auto answer = std::make_shared<Answer>();
    inet::Request request;
    request.url = url;
    request.get_data = answer;
    request.result = answer;
    if (!std_api_get<inet::Manager>()->Submit(request, 0)) return "not submitted";
    std::unique_lock l(answer->lock);
    if (!answer->cv.wait_for(l, std::chrono::seconds(30), [&] { return answer->done; })) return "no result";
    return answer->text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[4]) == "--services") {
        tam_testing::test_core_api api;
        component_client* client = module_host::Load(argv[1], argv[2], api);
        if (!client) return 2;
        for (const std::string& line : video_testing::InputSideServices())
            std::printf("service\t%s\n", line.c_str());
        std::fflush(stdout);
        client->services_init(false);
        return 0;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: idle_host module profile settings [--get url] prefix...\n");
        return 2;
    }
    const char* url = nullptr;
    int prefixes = 4;
    if (std::string(argv[4]) == "--get" && argc > 5) {
        url = argv[5];
        prefixes = 6;
    }
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api);
    if (!client) return 2;
    module_host::Start(argv[3]);

    std::set<std::string> mapped;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = line.substr(slash + 1);
        for (int i = prefixes; i < argc; ++i)
            if (name.rfind(argv[i], 0) == 0) mapped.insert(name);
    }
    for (const std::string& name : mapped)
        std::printf("%s\n", name.c_str());
    if (url) std::printf("%s\n", Get(url).c_str());
    std::fflush(stdout);
    module_host::each<initquit>([](initquit& q) { q.on_quit(); });
    client->services_init(false);
    return 0;
}
