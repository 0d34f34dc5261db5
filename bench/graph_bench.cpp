// The video graph beside the ffmpeg program, in the same run, as ratios
// (above 1: the graph is faster):
//  - time to the first picture of a 5-s 320x240 clip on loopback nginx,
//    beside `ffmpeg -i URL -frames:v 1 -f null -`, through each way the
//    player opens a URL: the splitter opening it itself, the source filter
//    over the plug-in's data providers, and the source filter over the
//    player's own file system (the last two connected to the splitter);
//  - the decode rate of a 10-s 1080p H.264 clip read from a local file by
//    the splitter's pull input, beside `ffmpeg -i clip.mp4 -f null -`;
//  - a video window's open, from WM_VIDEO_OPEN to its first presented
//    picture, for downloader kinds 0, 1 and 2, beside the same ffmpeg run;
//  - the 1080p clip decoded and presented by the VMR-7 slot into a
//    1920x1080 canvas, beside `ffmpeg -i clip.mp4 -f null -`;
//  - the same clip drawn into a 1920x1080 canvas on an X server of its own
//    (scripts/xvfb_run.sh) through the EVR slot (GL, Mesa's software
//    rasteriser under Xvfb) and through the VMR-9 slot (X shared memory),
//    beside the same ffmpeg run. The window system is one per process, and
//    these rows' is the desktop's: each runs this program again on the
//    server, with only its drawing part (DesktopPresent) registered. Where
//    no X server can be started they skip with one line;
//  - the graph clock's GetPrivateTime per call beside a bare clock_gettime.
// Files are made by ffmpeg in a temporary folder; nginx binds 127.0.0.1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/core/config/config_store.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/input/graph/async_reader.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/filter_graph.h"
#include "plugins/video/input/graph/filters/ff_decoder_filter.h"
#include "plugins/video/input/graph/filters/ff_splitter_filter.h"
#include "plugins/video/input/graph/filters/source_stream_dp.h"
#include "plugins/video/input/graph/filters/video_source_filter.h"
#include "plugins/video/input/graph/filters/video_source_stream.h"
#include "plugins/video/input/graph/reference_clock.h"
#include "plugins/video/input/graph/renderers/gl/evr_renderer.h"
#include "plugins/video/input/graph/renderers/shm/vmr9_renderer.h"
#include "plugins/video/input/graph/renderers/vmr7_renderer.h"
#include "plugins/video/input/player/member_filters.h"
#include "plugins/video/input/video/canvas_window.h"
#include "plugins/video/input/video/make_player.h"
#include "plugins/video/input/video/video_child.h"
#include "plugins/video/testing/recording_renderer.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

namespace {

using Clock = std::chrono::steady_clock;
using graph::ComPtr;

// Graph events are posted to the main thread's queue, which the benchmarks
// never run.
service_factory_single_t<tam_testing::held_queue, main_thread_queue> g_main_queue;

std::string Folder() {
    static const std::string folder = [] {
        // The run's folders go with the process. The core is made after the
        // store it holds, so that it lets go of the store first at exit.
        static kvtest::tempFolder profile;
        // The player's HTTP file system reads its settings from the store.
        config_store_impl::options options;
        options.folder = profile.path();
        options.poster = [](std::function<void()>) {};
        static service_impl_single_t<config_store_impl> store(options);
        static tam_testing::test_core_api api(service_factory_base::list_head());
        api.profile_path = profile.path();
        api.add<tlyn::configStore>(&store);
        g_core_api = &api;
        // The data providers' HTTP transfers.
        inet::StartManager();
        std::atexit(inet::StopManager);
        static kvtest::tempFolder files;
        const std::string made = files.path();
        ::chmod(made.c_str(), 0755);
        std::filesystem::create_directories(made + "/www");
        ::chmod((made + "/www").c_str(), 0755);
        return made;
    }();
    return folder;
}

bool Make(const std::string& args, const std::string& path) {
    if (std::filesystem::exists(path)) return true;
    const bool ok = std::system(("ffmpeg -nostdin -v error -y " + args + " '" + path + "'").c_str()) == 0;
    ::chmod(path.c_str(), 0644);
    return ok;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A local file behind a reader pin.
class FileStream final : public graph::AsyncStream {
public:
    explicit FileStream(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileStream() override { ::close(m_fd); }
    graph::HRESULT SetPointer(int64_t position) override {
        m_position = position;
        return graph::S_OK;
    }
    graph::HRESULT Read(uint8_t* buffer, long count, bool, long* read) override {
        const ssize_t n = ::pread(m_fd, buffer, count, m_position);
        if (n < 0) return graph::E_FAIL;
        *read = long(n);
        m_position += n;
        return graph::S_OK;
    }
    int64_t Size(int64_t* available) override {
        struct stat st {};
        ::fstat(m_fd, &st);
        if (available) *available = st.st_size;
        return st.st_size;
    }
    long Alignment() override { return 1; }
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }

private:
    int m_fd;
    int64_t m_position = 0;
    std::mutex m_lock;
};

class FileReader final : public graph::AsyncReaderFilter {
public:
    explicit FileReader(const std::string& path)
        : graph::AsyncReaderFilter(graph::CLSID{0x77, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}}, "File", nullptr),
          m_stream(path) {
        SetStream(&m_stream);
    }

private:
    FileStream m_stream;
};

// How the splitter gets its bytes.
enum class Way {
    splitter_url,  // the splitter opens the URL itself
    data_provider, // the source filter over the data providers
    player_file,   // the source filter over the player's file system
    local_pull,    // a local file behind a reader pin
};

struct Run {
    ComPtr<graph::IFilterGraph2> graph = graph::CreateFilterGraph();
    ComPtr<video_test::RecordingRendererFilter> renderer = video_test::MakeRecordingRenderer();
    bool ok = false;

    // source -> splitter -> decoder -> renderer, paused, as the player's
    // layer builds it for the way.
    Run(Way way, const std::string& location) {
        renderer->keep_pictures = false;
        ComPtr<graph::IBaseFilter> splitter = graph::filters::CreateFfSplitter(way == Way::splitter_url);
        auto decoder = graph::filters::CreateFfVideoDecoder();
        if (way == Way::splitter_url) {
            graph->AddFilter(splitter.Get(), "Source");
            if (graph::FAILED(splitter.As<graph::IFileSourceFilter>()->Load(location, nullptr))) return;
        } else {
            ComPtr<graph::IBaseFilter> source;
            if (way == Way::local_pull) {
                source = ComPtr<graph::IBaseFilter>::Attach(new FileReader(location));
            } else {
                std::shared_ptr<graph::StreamBridge> stream;
                if (way == Way::data_provider)
                    stream = std::make_shared<graph::SourceStreamDp>("");
                else
                    stream = std::make_shared<graph::CVideoSourceStreamTlyn>();
                source = ComPtr<graph::IBaseFilter>::Attach(new graph::CVideoSourceFilter(std::move(stream)));
            }
            graph->AddFilter(source.Get(), "Source");
            if (way != Way::local_pull &&
                graph::FAILED(source.As<graph::IFileSourceFilter>()->Load(location, nullptr)))
                return;
            graph->AddFilter(splitter.Get(), "Splitter");
            graph::IPin* out = graph::DsGetOutputPin(source.Get());
            graph::IPin* in = graph::DsGetInputPin(splitter.Get(), 0);
            if (!out || !in || graph::FAILED(graph->ConnectDirect(out, in, nullptr))) return;
        }
        graph->AddFilter(decoder.Get(), "Decoder");
        graph->AddFilter(renderer.Get(), "Renderer");
        graph::IPin* video = graph::DsGetOutputPin(splitter.Get());
        ok = video &&
             graph::SUCCEEDED(graph->ConnectDirect(video, graph::DsGetInputPin(decoder.Get(), 0), nullptr)) &&
             graph::SUCCEEDED(graph::DsConnectFilters(graph.Get(), decoder.Get(), renderer.Get())) &&
             graph::SUCCEEDED(graph.As<graph::IMediaControl>()->Pause());
    }
    ~Run() { graph.As<graph::IMediaControl>()->Stop(); }
};

// The first picture of the served clip through the way, beside ffmpeg.
void FirstPictureBesideFfmpeg(benchmark::State& state, Way way) {
    const std::string folder = Folder();
    if (!Make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 -pix_fmt yuv420p "
              "-c:a aac",
              folder + "/www/clip.mp4")) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    kvtest::nginxServer nginx(folder, folder + "/www", "video/mp4 mp4;");
    const std::string url = nginx.url("/clip.mp4");
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Run run(way, url);
        if (!run.ok || !run.renderer->record().WaitFor(1) || run.renderer->received() < 1) {
            state.SkipWithError("the graph delivered no picture");
            return;
        }
        ours += Seconds(start);
        const auto peer_start = Clock::now();
        if (std::system(("ffmpeg -nostdin -v error -i '" + url + "' -frames:v 1 -f null -").c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        peer += Seconds(peer_start);
    }
    state.counters["speed_ratio_to_peer"] = peer / ours;
}

void DecodeRate1080pBesideFfmpeg(benchmark::State& state) {
    const std::string clip = Folder() + "/hd.mp4";
    if (!Make("-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 10 -c:v libx264 -pix_fmt yuv420p", clip)) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    double ours = 0, peer = 0;
    std::size_t pictures = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            Run run(Way::local_pull, clip);
            if (!run.ok || !run.renderer->record().WaitForEnd(600)) {
                state.SkipWithError("the graph did not reach the end");
                return;
            }
            pictures = run.renderer->record().times().size();
        }
        ours += Seconds(start);
        const auto peer_start = Clock::now();
        if (std::system(("ffmpeg -nostdin -v error -i '" + clip + "' -f null -").c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        peer += Seconds(peer_start);
    }
    state.counters["pictures"] = double(pictures);
    state.counters["speed_ratio_to_peer"] = peer / ours;
}

// A panel of the default interface for the window.
class Panel : public zu::video::FrameCallback {
public:
    int Kind() override { return 2; }
    ui::HWND Parent() override { return window; }
    bool Autoplay() override { return false; }
    void SetAutoplay(bool) override {}
    bool FitToVideo() override { return false; }
    void SetFitToVideo(bool) override {}
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override { return 0; }
    ui::COLORREF BackgroundColour() override { return 0; }
    ui::HWND window = nullptr;
};

void WindowOpenBesideFfmpeg(benchmark::State& state, provider::Video kind) {
    const std::string folder = Folder();
    if (!Make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 -pix_fmt yuv420p "
              "-c:a aac",
              folder + "/www/clip.mp4")) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    kvtest::nginxServer nginx(folder, folder + "/www", "video/mp4 mp4;");
    const std::string url = nginx.url("/clip.mp4");
    ui::test::Driver driver(0, false);
    ui::register_controls();
    std::atomic<int> shown{0};
    zu::video::DsPlayerZuParts parts = zu::video::DsPlayerZuParts::Defaults();
    parts.create = [](const GUID&, const graph::CLSID& clsid, bool* is_private) -> ComPtr<graph::IBaseFilter> {
        if (is_private) *is_private = false;
        auto entry = extbin::FindBuiltinClass(clsid);
        ComPtr<graph::IUnknown> object;
        if (!entry || graph::FAILED(entry->create(clsid, object))) return nullptr;
        return object.As<graph::IBaseFilter>();
    };
    parts.usable = [](const GUID& member) { return member != extbin::kVsfilterId; };
    parts.now_playing = [] { return zu::ItemInfo(); };
    zu::video::ChildEnvironment env;
    env.playback = []() -> playback_control* { return nullptr; };
    env.reference_time = [] { return int64_t{0}; };
    env.make_player = [&](std::weak_ptr<graph::DsFrameMessageMap> canvas) {
        return zu::video::MakePlayer(std::move(canvas), parts, [&](const graph::CLSID& clsid, ComPtr<graph::IBaseFilter>* out) {
            const graph::HRESULT hr = graph::DefaultRendererFactory()(clsid, out);
            if (graph::SUCCEEDED(hr) && clsid == graph::CLSID_VideoMixingRenderer)
                static_cast<graph::Vmr7Renderer*>(static_cast<graph::BaseFilter*>(out->Get()))->on_present =
                    [&](graph::REFERENCE_TIME) { ++shown; };
            return hr;
        });
    };
    env.downloaders = [kind](const sa::Media&) { return std::vector<provider::Video>{kind}; };
    env.select_quality = [](sa::MediaList&) {};
    env.view_order = [](sa::MediaList&) {};
    env.describe = [](const sa::Media&, bool, const std::string&) { return std::string("clip"); };
    history::Item item;
    item.info = zu::ItemInfo("zu+" + url);
    auto media = std::make_shared<sa::Media>();
    media->props.Set("url", url);
    item.media = {media};
    Panel panel;
    panel.window = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 640, 360, nullptr, nullptr,
                                      nullptr, nullptr);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto child = std::make_shared<zu::video::Child>(&panel, item, env);
        child->Create(ui::RECT{0, 0, 640, 360});
        shown = 0;
        const auto start = Clock::now();
        ui::PostMessage(child->Window(), zu::video::WM_VIDEO_OPEN, 1, 0);
        while (shown == 0 && Seconds(start) < 60) {
            driver.pump();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (shown == 0) {
            state.SkipWithError("the window presented no picture");
            return;
        }
        ours += Seconds(start);
        child->StopVideo();
        ui::DestroyWindow(child->Window());
        driver.pump();
        const auto peer_start = Clock::now();
        if (std::system(("ffmpeg -nostdin -v error -i '" + url + "' -frames:v 1 -f null -").c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        peer += Seconds(peer_start);
    }
    ui::DestroyWindow(panel.window);
    state.counters["speed_ratio_to_peer"] = peer / ours;
}

enum class Ending { not_connected, not_complete, complete };

// Adds source, splitter, decoder and renderer, connects them in that order,
// runs the graph and waits for its end (at most ten minutes from `start`),
// calling `pump` between waits of `poll_ms` so that windows keep drawing.
// The graph is left running.
template <typename Pump>
Ending ConnectAndRunToTheEnd(graph::IFilterGraph2* graph_, const std::array<graph::IBaseFilter*, 4>& chain,
                             long poll_ms, Clock::time_point start, Pump pump) {
    const char* const names[4] = {"Source", "Splitter", "Decoder", "Renderer"};
    for (std::size_t i = 0; i < chain.size(); ++i)
        graph_->AddFilter(chain[i], names[i]);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        if (graph::FAILED(graph::DsConnectFilters(graph_, chain[i], chain[i + 1])))
            return Ending::not_connected;
    const ComPtr<graph::IFilterGraph2> held(graph_);
    held.As<graph::IMediaControl>()->Run();
    auto events = held.As<graph::IMediaEventEx>();
    while (Seconds(start) < 600) {
        long code = 0;
        graph::LONG_PTR p1, p2;
        if (events->GetEvent(&code, &p1, &p2, poll_ms) == graph::S_OK) {
            const bool complete = code == graph::EC_COMPLETE;
            events->FreeEventParams(code, p1, p2);
            if (complete) return Ending::complete;
        }
        pump();
    }
    return Ending::not_complete;
}

void PresentRate1080pBesideFfmpeg(benchmark::State& state) {
    const std::string clip = Folder() + "/hd.mp4";
    if (!Make("-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 10 -c:v libx264 -pix_fmt yuv420p", clip)) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    ui::test::Driver driver(0, false);
    ui::register_controls();
    ui::HWND canvas = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 1920, 1080, nullptr,
                                         nullptr, nullptr, nullptr);
    double ours = 0, peer = 0;
    int pictures = 0;
    for (auto _ : state) {
        auto graph_ = graph::CreateFilterGraph();
        auto source = ComPtr<graph::IBaseFilter>::Attach(new FileReader(clip));
        ComPtr<graph::IBaseFilter> splitter = graph::filters::CreateFfSplitter(false);
        auto decoder = graph::filters::CreateFfVideoDecoder();
        ComPtr<graph::IBaseFilter> renderer = graph::CreateVmr7Renderer();
        auto* vmr = static_cast<graph::Vmr7Renderer*>(static_cast<graph::BaseFilter*>(renderer.Get()));
        std::atomic<int> presented{0};
        vmr->on_present = [&](graph::REFERENCE_TIME) { ++presented; };
        vmr->SetVideoClippingWindow(canvas);
        const ui::RECT whole{0, 0, 1920, 1080};
        vmr->SetVideoPosition(nullptr, &whole);
        const auto start = Clock::now();
        const Ending ending =
            ConnectAndRunToTheEnd(graph_.Get(), {source.Get(), splitter.Get(), decoder.Get(), renderer.Get()},
                                  100, start, [&] { driver.pump(); });
        if (ending == Ending::not_connected) {
            state.SkipWithError("the graph did not connect");
            return;
        }
        const bool complete = ending == Ending::complete;
        ours += Seconds(start);
        pictures = presented;
        graph_.As<graph::IMediaControl>()->Stop();
        if (!complete) {
            state.SkipWithError("the graph did not reach the end");
            return;
        }
        const auto peer_start = Clock::now();
        if (std::system(("ffmpeg -nostdin -v error -i '" + clip + "' -f null -").c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        peer += Seconds(peer_start);
    }
    ui::DestroyWindow(canvas);
    state.counters["pictures"] = pictures;
    state.counters["speed_ratio_to_peer"] = peer / ours;
}

// --- the desktop rows

// What the run on the X server is told: the slot ("evr" or "vmr9"), the clip,
// and the file its times go to ("seconds presented drawn").
constexpr const char* kDesktopSlot = "TAM_GRAPH_BENCH_DESKTOP_SLOT";
constexpr const char* kDesktopClip = "TAM_GRAPH_BENCH_DESKTOP_CLIP";
constexpr const char* kDesktopResult = "TAM_GRAPH_BENCH_DESKTOP_RESULT";
constexpr const char* kServerArgs = "-screen 0 1920x1080x24 -dpi 96";
constexpr double kHdPictures = 250; // 10 s at 25 a second

void PumpDesktop() {
    ui::MSG m;
    while (ui::PeekMessage(&m, nullptr, 0, 0, ui::PM_REMOVE)) {
        ui::TranslateMessage(&m);
        ui::DispatchMessage(&m);
    }
}

// On the X server: the clip through the slot into a 1920x1080 canvas (a
// child of a top-level window that covers the screen), played to its end.
void DesktopPresent(benchmark::State& state) {
    const std::string slot = std::getenv(kDesktopSlot), clip = std::getenv(kDesktopClip);
    Folder();
    platform::message_loop loop;
    std::string error;
    std::unique_ptr<ui::backend> desktop = ui::gtk::open_backend(error);
    if (!desktop) {
        state.SkipWithError(("the desktop did not open: " + error).c_str());
        return;
    }
    ui::detail::install_state(std::move(desktop), std::make_unique<ui::monotonic_clock>());
    ui::register_controls();
    ui::HWND top = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 1920, 1080,
                                      nullptr, nullptr, nullptr, nullptr);
    ui::HWND window = ui::CreateWindowEx(0, "Static", "", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 1920, 1080,
                                         top, nullptr, nullptr, nullptr);
    zu::video::CCanvasWnd canvas;
    canvas.SubclassWindow(window);
    PumpDesktop();
    double seconds = 0;
    int pictures = 0, drawn_total = 0;
    for (auto _ : state) {
        auto graph_ = graph::CreateFilterGraph();
        auto source = ComPtr<graph::IBaseFilter>::Attach(new FileReader(clip));
        ComPtr<graph::IBaseFilter> splitter = graph::filters::CreateFfSplitter(false);
        auto decoder = graph::filters::CreateFfVideoDecoder();
        ComPtr<graph::IBaseFilter> renderer =
            slot == "evr" ? graph::CreateEvrRenderer() : graph::CreateVmr9Renderer();
        auto* base = static_cast<graph::Vmr7Renderer*>(static_cast<graph::BaseFilter*>(renderer.Get()));
        std::atomic<int> presented{0}, drawn{0};
        base->on_present = [&](graph::REFERENCE_TIME) { ++presented; };
        base->on_drawn = [&] { ++drawn; };
        const ui::RECT whole{0, 0, 1920, 1080};
        graph::HRESULT hr;
        if (slot == "evr") {
            auto* evr = static_cast<graph::EvrRenderer*>(base);
            hr = evr->SetVideoWindow(window);
            if (graph::SUCCEEDED(hr)) hr = evr->SetVideoPosition(&whole);
        } else {
            auto* vmr9 = static_cast<graph::Vmr9Renderer*>(base);
            hr = vmr9->SetVideoClippingWindow(window);
            if (graph::SUCCEEDED(hr)) hr = vmr9->SetVideoPosition(nullptr, &whole);
        }
        if (graph::FAILED(hr)) {
            state.SkipWithError(("the " + slot + " slot cannot draw on this server").c_str());
            return;
        }
        const auto start = Clock::now();
        const Ending ending =
            ConnectAndRunToTheEnd(graph_.Get(), {source.Get(), splitter.Get(), decoder.Get(), renderer.Get()},
                                  20, start, [&] { PumpDesktop(); });
        if (ending == Ending::not_connected) {
            state.SkipWithError("the graph did not connect");
            return;
        }
        const bool complete = ending == Ending::complete;
        seconds += Seconds(start);
        graph_.As<graph::IMediaControl>()->Stop();
        // The drawing thread ends before the canvas could go.
        if (slot == "evr")
            static_cast<graph::EvrRenderer*>(base)->SetVideoWindow(nullptr);
        else
            static_cast<graph::Vmr9Renderer*>(base)->SetVideoClippingWindow(nullptr);
        pictures = presented;
        drawn_total = drawn;
        if (!complete) {
            state.SkipWithError("the graph did not reach the end");
            return;
        }
    }
    ui::DestroyWindow(top);
    PumpDesktop();
    std::ofstream(std::getenv(kDesktopResult)) << seconds << ' ' << pictures << ' ' << drawn_total << '\n';
}

// Registered only in the run on the X server, which runs it alone.
[[maybe_unused]] const bool g_desktop_run = [] {
    if (!std::getenv(kDesktopSlot) || !std::getenv(kDesktopClip) || !std::getenv(kDesktopResult))
        return false;
    benchmark::RegisterBenchmark("DesktopPresent", DesktopPresent)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    return true;
}();

void DesktopPresentRate1080pBesideFfmpeg(benchmark::State& state, const std::string& slot) {
    const std::string clip = Folder() + "/hd.mp4";
    if (!Make("-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 10 -c:v libx264 -pix_fmt yuv420p", clip)) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const std::string xvfb_run = std::string(TAM_XVFB_RUN_SCRIPT) + " -s '" + kServerArgs + "' ";
    if (std::system((xvfb_run + "true >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("no X server could be started");
        return;
    }
    const std::string program = std::filesystem::read_symlink("/proc/self/exe");
    const std::string result = Folder() + "/desktop_" + slot + ".txt",
                      output = Folder() + "/desktop_" + slot + ".log";
    double ours = 0, peer = 0;
    int pictures = 0, drawn = 0;
    for (auto _ : state) {
        std::filesystem::remove(result);
        // No accessibility bus: the run has no session of its own.
        const std::string run = "env NO_AT_BRIDGE=1 GTK_A11Y=none " + std::string(kDesktopSlot) + "=" + slot +
                                " " + kDesktopClip + "='" + clip + "' " + kDesktopResult + "='" + result +
                                "' " + xvfb_run + "'" + program +
                                "' --benchmark_filter='^DesktopPresent/' >'" + output + "' 2>&1";
        double seconds = 0;
        if (std::system(run.c_str()) != 0 || !(std::ifstream(result) >> seconds >> pictures >> drawn)) {
            // Why, in the run's own words.
            std::cerr << std::ifstream(output).rdbuf();
            state.SkipWithError(("the " + slot + " slot did not play the clip on the X server").c_str());
            return;
        }
        ours += seconds;
        const auto peer_start = Clock::now();
        if (std::system(("ffmpeg -nostdin -v error -i '" + clip + "' -f null -").c_str()) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        peer += Seconds(peer_start);
    }
    // As the VMR-7 row: the clip played through to its end beside ffmpeg's
    // decoding of it; and the pictures drawn a second beside those ffmpeg
    // decodes a second.
    state.counters["pictures"] = pictures;
    state.counters["drawn"] = drawn;
    state.counters["speed_ratio_to_peer"] = peer / ours;
    state.counters["present_rate_ratio_to_peer"] = (drawn / ours) / (kHdPictures / peer);
}

void ClockTimeBesideClockGettime(benchmark::State& state) {
    graph::ReferenceClock clock(0);
    constexpr int kCalls = 1000000;
    double ours = 0, peer = 0;
    int64_t sink = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i) sink += clock.GetPrivateTime();
        ours += Seconds(start);
        start = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            sink += now.tv_nsec;
        }
        peer += Seconds(start);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["speed_ratio_to_peer"] = peer / ours;
}

} // namespace

BENCHMARK_CAPTURE(WindowOpenBesideFfmpeg, kind0_data_provider, provider::video_tam_deridod)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(WindowOpenBesideFfmpeg, kind1_player_file, provider::video_tamberlyne)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(WindowOpenBesideFfmpeg, kind2_splitter_url, provider::video_s2_splitter)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(PresentRate1080pBesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(DesktopPresentRate1080pBesideFfmpeg, evr_gl, std::string("evr"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(DesktopPresentRate1080pBesideFfmpeg, vmr9_shm, std::string("vmr9"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(ClockTimeBesideClockGettime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(FirstPictureBesideFfmpeg, splitter_url, Way::splitter_url)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstPictureBesideFfmpeg, data_provider, Way::data_provider)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(FirstPictureBesideFfmpeg, player_file, Way::player_file)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(DecodeRate1080pBesideFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
