// A small host for the data providers' end-to-end test: loads the built
// tam_deridod.so through its entry with a test core over a profile folder
// and timers that fire when the host says, drives start-up stages 0 to 40,
// finds the provider factory and the activity registry by their GUIDs,
// and reads one URL with two readers at 0 and at an offset at once, each
// into its own file. Prints the number of activities while reading and
// after the release and a tick, then the registry's log lines.
//
// provider_host <module> <profile> <url> <offset> <out-from-0> <out-from-offset>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/video/core/log/log.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/testing/module_host.h"
#include "plugins/video/testing/never_abort.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

namespace {

service_impl_single_t<tam_testing::manual_timers>& timers() {
    static auto* made = new service_impl_single_t<tam_testing::manual_timers>();
    return *made;
}
service_factory_single_ref_t<main_thread_timer_service> g_timers(timers());

const video_testing::NeverAbort g_never;

// Reads reader to its end into path; the last code.
int32_t drain(data::Reader& reader, const std::string& path, std::string first = {}) {
    std::ofstream out(path, std::ios::binary);
    out << first;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const int32_t got = reader.Read(buf.data(), int32_t(buf.size()), g_never);
        if (got <= 0) return got;
        out.write(buf.data(), got);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: provider_host module profile url offset out0 out1\n");
        return 2;
    }
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api, true);
    if (!client) return 2;
    for (uint32_t stage : {0u, 10u, 20u, 30u, 40u})
        module_host::each<init_stage_callback>([&](init_stage_callback& c) { c.on_init_stage(stage); });
    module_host::each<initquit>([](initquit& q) { q.on_init(); });
    auto log = std_api_get<util::log::Log>();
    log->setLevel(util::log::Severity::trace);

    int rc = 0;
    {
        auto factory = std_api_get<data::provider::Factory>();
        auto registry = std_api_get<activity::Manager>();
        auto provider = factory->Open(argv[3], nullptr, nullptr, data::provider::Origin::Remote);
        if (!provider) {
            std::printf("no provider\n");
            return 1;
        }
        auto first = provider->CreateReader(0, g_never, nullptr);
        std::string head(100, '\0');
        if (!first || first->Read(head.data(), 100, g_never) != 100) {
            std::printf("no first bytes\n");
            return 1;
        }
        auto second = provider->CreateReader(std::stoll(argv[4]), g_never, nullptr);
        std::printf("activities while reading: %d\n", registry->GetCount());
        int32_t code0 = 0, code1 = 0;
        std::thread other([&] { code1 = drain(*second, argv[6]); });
        code0 = drain(*first, argv[5], head);
        other.join();
        std::printf("codes: %d %d\n", code0, code1);
        if (code0 != 0 || code1 != 0) rc = 1;
    }
    timers().fire();
    std::printf("activities after release: %d\n", std_api_get<activity::Manager>()->GetCount());
    std::printf("timer period: %.3f\n", timers().timers.empty() ? 0.0 : timers().timers[0].seconds);
    uint64_t cursor = 0;
    for (const auto& line : log->fetchNew(cursor))
        if (line.find("Activity #") != std::string::npos) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    module_host::each<initquit>([](initquit& q) { q.on_quit(); });
    client->services_init(false);
    return rc;
}
