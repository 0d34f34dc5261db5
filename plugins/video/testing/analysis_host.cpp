// A small host for the analysis cache's end-to-end test: loads the built
// tam_deridod.so with a test core over a profile folder, loads a settings
// file through "/zu_load_config", drives start-up stages 10 to 40, and
// serves a page factory of its own that fetches the page through
// inet::Manager and reports one medium titled with the body. Establishes the
// URL twice, waits until the entry has expired ("analysis.expiration" 1),
// and establishes it a third time. After each call prints the title, the
// medium's URL and the number of lines in the peer's request log; at the
// end, for each task the module's task log keeps, its first line and its
// warning and error counts.
//
// analysis_host <module> <profile> <settings.json> <url> <request-log>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "plugins/video/core/log/tasks_log.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/testing/module_host.h"
#include "plugins/video/tasks/extractors.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/commandline_handler.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/main_thread_fakes.h"

namespace {

struct Body : inet::IGetData, inet::ResultHandler {
    std::mutex lock;
    std::condition_variable cv;
    bool done = false;
    std::string text;
    uint64_t Write(const void* data, uint64_t size, bool&) override {
        std::lock_guard l(lock);
        text.append(static_cast<const char*>(data), size);
        return size;
    }
    bool Finish() override { return true; }
    void OnResult(const inet::Result&) override {
        std::lock_guard l(lock);
        done = true;
        cv.notify_all();
    }
};

class FetchingPage final : public task::extractor::PageProvider {
public:
    explicit FetchingPage(util::Url url) : m_url(std::move(url)) {}
    util::Url GetUrl() override { return m_url; }
    // The host cannot reach the module's scheduler; the analysis starts
    // this provider from a job already.
    void Start(task::Callback& callback) override { Run(callback); }
    void Run(task::Callback& callback) override {
        callback.EnterExtractorsChain("HostPage");
        auto body = std::make_shared<Body>();
        inet::Request request;
        request.url = m_text;
        request.get_data = body;
        request.result = body;
        if (!std_api_get<inet::Manager>()->Submit(request, 0)) throw std::runtime_error("not submitted");
        std::unique_lock l(body->lock);
        if (!body->cv.wait_for(l, std::chrono::seconds(30), [&] { return body->done; }))
            throw std::runtime_error("no answer");
        callback.SetProperty(sa::Property::title, body->text);
        auto medium = std::make_shared<sa::Media>();
        medium->props.Set("url", m_text);
        medium->streams.resize(1);
        medium->streams[0].Set("media_type", "video");
        callback.OnMediaFound({medium});
    }
    std::string m_text;

private:
    util::Url m_url;
};

class HostPageFactory : public task::extractor::PageFactory {
public:
    std::string GetName() override { return "HostPage"; }
    std::shared_ptr<task::extractor::PageProvider> Create(util::Url url, bool) override {
        if (url.host() != "127.0.0.1") return nullptr;
        auto page = std::make_shared<FetchingPage>(url);
        page->m_text = url.scheme() + "://" + url.host() + (url.port().empty() ? "" : ":" + url.port());
        for (const std::string& segment : url.path()) page->m_text += "/" + segment;
        if (!url.query().empty()) page->m_text += "?" + url.query();
        return page;
    }
};

service_factory_single_t<HostPageFactory> g_page;
service_factory_single_t<tam_testing::held_queue> g_main_queue;

int LineCount(const char* path) {
    std::ifstream in(path);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: analysis_host module profile settings url request-log\n");
        return 2;
    }
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api, true);
    if (!client) return 2;
    module_host::Start(argv[3]);

    auto cache = std_api_get<history::History>();
    std::time_t last = 0;
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            // Past the expiration of one second, by the wall clock.
            for (int i = 0; i < 100 && std::time(nullptr) <= last + 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        history::Item item;
        item.info = zu::ItemInfo(argv[4]);
        try {
            cache->Establish(item, false, tamberlyne_io::g_abort_dummy);
            const auto title = item.properties.find(sa::Property::title);
            std::string url;
            if (item.media.size() == 1) item.media[0]->props.Get("url", url);
            std::printf("title=%s media=%zu url=%s requests=%d\n",
                        title == item.properties.end() ? "" : title->second.c_str(), item.media.size(), url.c_str(),
                        LineCount(argv[5]));
        } catch (const std::exception& e) {
            std::printf("error=%s\n", e.what());
        }
        last = std::time(nullptr);
        g_main_queue.get_static_instance().run_all();
    }
    for (const auto& task : std_api_get<util::log::TasksLog>()->entries())
        std::printf("task title=%s warnings=%d errors=%d\n", task.title.c_str(), task.warnings, task.errors);
    std::fflush(stdout);
    module_host::each<initquit>([](initquit& q) { q.on_quit(); });
    client->services_init(false);
    return 0;
}
