// The outside update checker's stand-in for the end-to-end test: loads the
// built tam_deridod.so through its entry with a test core over a profile
// folder, loads a settings file, runs the start-up stages and then does what
// an update checker does with the plug-in's own source: asks it to describe
// the installed plug-in, runs its request and asks whether the fetched
// version is newer; or what a lyrics component does with the plug-in's
// lyrics sources: creates each, reads its name and GUID, prepares a search
// for an item and for an outside track and loads private data without a
// line feed; or asks for the lyrics of one location ("lyrics-of"): prepares,
// searches, and loads the first result. Prints one "field=value" line per
// answer.
//
// outside_host <module> <profile> <settings.json> <connect-to> <ca-file> update|lyrics|lyrics-of <location>
#include <cstdio>
#include <exception>
#include <string>

#include "plugins/video/extbin/updates/acfu_source.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/sdk/lyrics/lyric_source_base.h"
#include "plugins/video/testing/fake_lyrics.h"
#include "plugins/video/testing/module_host.h"
#include "plugins/video/testing/never_abort.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/initquit.h"

namespace {

constexpr GUID kOwnSource{0x5D818F39, 0xC68C, 0x4522, {0xBF, 0x43, 0xD9, 0xCF, 0x2F, 0xF7, 0x20, 0x10}};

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
        video_testing::NeverAbort never;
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

int AskForLyrics() {
    int sources = 0;
    module_host::each<lyrics::lyric_source_base>([&](lyrics::lyric_source_base& source) {
        ++sources;
        std::string name;
        source.get_name(name);
        std::printf("source name=%s guid=%s config=%d\n", name.c_str(),
                    fake_lyrics::GuidText(source.get_guid()).c_str(), int(source.has_config()));
        lyrics::search_record item;
        item.location = "zu+https://www.deridod.test/watch?v=abcdefghijk";
        std::printf("prepare item=%d\n", int(source.prepare_search(item, service_ptr())));
        lyrics::search_record outside;
        outside.location = "/music/a.flac";
        std::printf("prepare outside=%d\n", int(source.prepare_search(outside, service_ptr())));
        fake_lyrics::Container container("no line feed");
        const bool loaded = source.load(service_ptr_t<lyrics::lyric_container>(&container), service_ptr(), 0);
        std::string calls;
        for (const std::string& call : container.Calls())
            calls += (calls.empty() ? "" : ",") + call;
        std::printf("load=%d calls=%s refs=%d\n", int(loaded), calls.c_str(), container.count());
    });
    std::printf("sources=%d\n", sources);
    return sources == 1 ? 0 : 1;
}

int LyricsOf(const std::string& location) {
    int rc = 1;
    module_host::each<lyrics::lyric_source_base>([&](lyrics::lyric_source_base& source) {
        lyrics::search_record record;
        record.location = location;
        record.carried = {"a", "b", "c"};
        std::printf("prepare=%d\n", int(source.prepare_search(record, service_ptr())));
        fake_lyrics::Sink sink;
        std::printf("search=%d\n",
                    int(source.search(record, service_ptr(), service_ptr_t<lyrics::result_sink>(&sink))));
        std::printf("sink refs=%d results=%zu\n", sink.count(), sink.size());
        for (auto& entry : sink.entries) {
            std::string calls;
            for (const std::string& call : entry.Calls())
                calls += (calls.empty() ? "" : ",") + call;
            std::string data = entry.private_data;
            for (char& c : data)
                if (c == '\n') c = '|';
            std::printf("result calls=%s data=%s\n", calls.c_str(), data.c_str());
        }
        if (sink.entries.empty()) return;
        fake_lyrics::Container container(sink.entries.front().private_data);
        const bool loaded = source.load(service_ptr_t<lyrics::lyric_container>(&container), service_ptr(), 9);
        std::printf("load=%d refs=%d\n%s", int(loaded), container.count(), container.Lyric().c_str());
        if (loaded) rc = 0;
    });
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr, "usage: outside_host module profile settings connect-to ca-file "
                             "update|lyrics|lyrics-of location\n");
        return 2;
    }
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api);
    if (!client) return 2;
    module_host::Start(argv[3]);
    // "-": no peer to map.
    if (std::string(argv[4]) != "-") std_api_get<inet::TestNetworkHooks>()->Set({argv[4]}, argv[5]);

    int rc = 2;
    if (std::string(argv[6]) == "update") rc = CheckForUpdates();
    if (std::string(argv[6]) == "lyrics") rc = AskForLyrics();
    if (std::string(argv[6]) == "lyrics-of" && argc == 8) rc = LyricsOf(argv[7]);
    std::fflush(stdout);
    module_host::each<initquit>([](initquit& q) { q.on_quit(); });
    client->services_init(false);
    return rc;
}
