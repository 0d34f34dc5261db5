// A host for the idle start's check: loads the built tam_deridod.so through
// its entry with a test core over a profile folder, runs the start-up stages
// 10 to 40 with a settings file, then prints every library of this process
// whose file name starts with one of the given prefixes (one a line) and
// quits. The host links the SDK alone, so whatever it prints the module
// mapped.
//
// idle_host <module> <profile> <settings.json> <prefix>...
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "plugins/video/testing/module_host.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/test_core_api.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: idle_host module profile settings prefix...\n");
        return 2;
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
        for (int i = 4; i < argc; ++i)
            if (name.rfind(argv[i], 0) == 0) mapped.insert(name);
    }
    for (const std::string& name : mapped)
        std::printf("%s\n", name.c_str());
    std::fflush(stdout);
    module_host::each<initquit>([](initquit& q) { q.on_quit(); });
    client->services_init(false);
    return 0;
}
