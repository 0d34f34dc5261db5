// The outside update checker's stand-in for the end-to-end test: loads the
// built tam_deridod.so through its entry with a test core over a profile
// folder, loads a settings file, runs the start-up stages and then does what
// an update checker does with the plug-in's own source: asks it to describe
// the installed plug-in, runs its request and asks whether the fetched
// version is newer. Prints one "field=value" line per answer.
//
// outside_host <module> <profile> <settings.json> <connect-to> <ca-file> update
#include <time.h>

#include <cstdio>
#include <exception>
#include <string>

#include "plugins/video/core/abort.h"
#include "plugins/video/extbin/updates/acfu_source.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/testing/module_host.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/initquit.h"

namespace {

constexpr GUID kOwnSource{0x5D818F39, 0xC68C, 0x4522, {0xBF, 0x43, 0xD9, 0xCF, 0x2F, 0xF7, 0x20, 0x10}};

// The checker's own token: it never cancels.
class NeverAbort final : public util::abort::Abort {
public:
    bool IsAborted() const override { return false; }
    bool Sleep(int32_t ms) const override {
        const timespec pause{ms / 1000, long(ms % 1000) * 1000000L};
        ::nanosleep(&pause, nullptr);
        return true;
    }
    int GetHandle() const override { return -1; }
};

std::string Field(const file_info& info, const char* name) {
    const char* value = info.meta_value_by_name(name);
    return value ? value : "";
}

int CheckForUpdates() {
    acfu::source* own = nullptr;
    std::vector<service_ptr> keep;
    module_host::each<acfu::source>([&](acfu::source& source) {
        if (source.GetGuid() == kOwnSource) own = &source;
    });
    if (!own) {
        std::printf("no source\n");
        return 1;
    }
    file_info_impl installed;
    own->GetInfo(installed);
    for (std::size_t i = 0; i < installed.count_meta_fields(); ++i)
        std::printf("installed %s=%s\n", installed.meta_field_name_at(i), installed.meta_value_at(i, 0));
    std::unique_ptr<acfu::request> request = own->CreateRequest();
    if (!request) {
        std::printf("no request\n");
        return 1;
    }
    file_info_impl fetched;
    try {
        NeverAbort never;
        request->Run(fetched, never);
    } catch (const std::exception& e) {
        std::printf("error=%s\n", e.what());
        return 1;
    }
    std::printf("latest=%s\n", Field(fetched, "version").c_str());
    if (own->IsNewer(fetched))
        std::printf("outdated: download at %s\n", Field(installed, "download_page").c_str());
    else
        std::printf("up to date\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: outside_host module profile settings connect-to ca-file update\n");
        return 2;
    }
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api);
    if (!client) return 2;
    module_host::Start(argv[3]);
    std_api_get<inet::TestNetworkHooks>()->Set({argv[4]}, argv[5]);

    int rc = 2;
    if (std::string(argv[6]) == "update") rc = CheckForUpdates();
    std::fflush(stdout);
    module_host::each<initquit>([](initquit& q) { q.on_quit(); });
    client->services_init(false);
    return rc;
}
