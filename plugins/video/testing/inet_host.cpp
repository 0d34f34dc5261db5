// A small host for the HTTP worker's end-to-end test: loads the built
// tam_deridod.so through its entry with a test core over a profile folder,
// loads a settings file through "/zu_load_config", drives start-up stages
// 10 to 40, sends one GET through inet::Manager and quits. Prints the
// result's kind, status and message, then the body.
//
// inet_host <module> <profile> <settings.json> <url> <connect-to> <ca-file>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "plugins/video/inet/http/manager.h"
#include "plugins/video/testing/module_host.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/test_core_api.h"

namespace {

struct Answer : inet::IGetData, inet::ResultHandler {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::string body, text;
    uint64_t Write(const void* data, uint64_t size, bool&) override {
        body.append(static_cast<const char*>(data), size);
        return size;
    }
    bool Finish() override { return true; }
    void OnResult(const inet::Result& result) override {
        std::lock_guard l(lock);
        text = "kind=" + std::to_string(result.kind) + " status=" + std::to_string(result.status) +
               " message=" + result.message;
        done = true;
        cv.notify_all();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: inet_host module profile settings url connect-to ca-file\n");
        return 2;
    }
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api);
    if (!client) return 2;

    module_host::Start(argv[3]);
    std_api_get<inet::TestNetworkHooks>()->Set({argv[5]}, argv[6]);

    auto answer = std::make_shared<Answer>();
    inet::Request request;
    request.url = argv[4];
    request.get_data = answer;
    request.result = answer;
    int rc = 0;
    if (!std_api_get<inet::Manager>()->Submit(request, 0)) {
        std::printf("not submitted\n");
        rc = 1;
    } else {
        std::unique_lock l(answer->lock);
        if (!answer->cv.wait_for(l, std::chrono::seconds(60), [&] { return answer->done; })) {
            std::printf("no result\n");
            rc = 1;
        } else {
            std::printf("%s\n%s", answer->text.c_str(), answer->body.c_str());
        }
    }
    std::fflush(stdout);
    module_host::each<initquit>([](initquit& q) { q.on_quit(); });
    client->services_init(false);
    return rc;
}
