// A small host for the watch page's end-to-end test: loads the built
// tam_deridod.so through its entry with a test core over a profile folder,
// loads a settings file through "/zu_load_config", drives start-up stages
// 10 to 40, maps the site's hosts to loopback through the test hooks of the
// HTTP worker, and establishes one page URL through the analysis cache (the
// module's own extractors). Prints every medium found, then the media with
// video ranked by "Video Quality.Best", then the error when the analysis
// failed:
//
//   medium<TAB>key=value...      the medium's properties in name order
//   stream<TAB>key=value...      each of its streams, after it
//   best<TAB>itag<TAB>itag...    the ranked media by "yt_itag" ("-": none)
//   error<TAB>text
//
// page_host <module> <profile> <settings.json> <url> <connect-to,...> <ca-file>
//           [<member>=<menu item>...]
//
// Each trailing choice is made as on the Maintenance tab (the member's row
// menu item of that text, then Apply), before start-up: the program takes
// a source's change at its next start.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/testing/maintenance_choice.h"
#include "plugins/video/testing/module_host.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/main_thread_fakes.h"

namespace {

service_factory_single_t<tam_testing::held_queue> g_main_queue;

void PrintBag(const char* head, const ctx::Context& bag) {
    std::string line = head;
    bag.ForEach([&](const std::string& key, const std::string& value) { line += "\t" + key + "=" + value; });
    std::printf("%s\n", line.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: page_host module profile settings url connect-to,... ca-file [member=item...]\n");
        return 2;
    }
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api, true);
    if (!client) return 2;
    for (int i = 7; i < argc; ++i)
        if (!maintenance_choice::Choose(argv[i])) {
            std::fprintf(stderr, "no Maintenance choice %s\n", argv[i]);
            return 2;
        }
    module_host::Start(argv[3]);
    std_api_get<inet::TestNetworkHooks>()->Set(module_host::Split(argv[5], ','), argv[6]);

    history::Item item;
    item.info = zu::ItemInfo(argv[4]);
    std::string error;
    try {
        std_api_get<history::History>()->Establish(item, false, tamberlyne_io::g_abort_dummy);
    } catch (const std::exception& e) {
        error = e.what();
    }
    for (const auto& medium : item.media) {
        PrintBag("medium", medium->props);
        for (const auto& stream : medium->streams) PrintBag("stream", stream);
    }
    if (error.empty()) {
        cr::MediaList ranked = item.media;
        std_api_get<cr::repo::Mgr>()->Get("Video Quality", "Best")->Apply(ranked);
        std::string line = "best";
        for (const auto& medium : ranked) {
            std::string itag = "-";
            medium->props.Get("yt_itag", itag);
            line += "\t" + itag;
        }
        std::printf("%s\n", line.c_str());
    } else {
        std::printf("error\t%s\n", error.c_str());
    }
    std::fflush(stdout);
    g_main_queue.get_static_instance().run_all();
    module_host::each<initquit>([](initquit& q) { q.on_quit(); });
    client->services_init(false);
    return 0;
}
