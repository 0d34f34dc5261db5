// A column-UI host program for the panels' end-to-end test: loads the built
// tam_deridod.so through its entry with a test core over a profile folder,
// runs start-up as the player does, and lays out the plug-in's four panels
// side by side in a window of its own, on the headless window layer, with
// the fake host's window host and colour manager (testing/cui_host.h). The
// panels' factories are found in the module's own service list.
//
//   cui_layout_host <module> <profile> <settings.json> <layout file> store <url> <copy> <marker>
//   cui_layout_host <module> <profile> <settings.json> <layout file> restore
//
// store: changes one option of each panel through its options popup as a
// user does (Activity "Border", Analysis Cache "Hide scroll", Search
// "Search box border", Video "Theme-based colors for text and
// background"), then downloads url through the module's data provider as an
// outside caller: the reader's first 64 KiB go to the copy, the module's
// timers are fired until the Activity panel has drawn that download, the
// layout's snapshot is written, the marker file is made (the server holds
// the rest of the reply until it exists) and the rest is copied. Then it
// writes the layout file. restore: makes the panels again from the layout
// file. Both print per panel
//   panel<TAB>name<TAB>blob in hex
// and store prints the drawn activity, its bar and the copy:
//   activity<TAB>#id<TAB>information text<TAB>bytes received<TAB>size
//   activity bar<TAB>columns filled<TAB>columns of the bar
//   snapshot<TAB>path
//   copied<TAB>bytes
// A download that gives no first bytes copies nothing: the host prints
//   download failed<TAB>reason
// and the module's log, and ends with 1. Both modes print, after the
// module's services are shut down, the panel factories still linked in its
// list:
//   factories after quit<TAB>count
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/testing/cui_host.h"
#include "plugins/video/testing/module_host.h"
#include "plugins/video/testing/never_abort.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/main_thread_fakes.h"

namespace {

service_factory_single_t<tam_testing::held_queue> g_main_queue;
// The module's repeating timers (its activity registry's 100-ms tick),
// fired by the host.
service_factory_single_t<tam_testing::manual_timers> g_timers;

const video_testing::NeverAbort g_never;

// What the reader hands over before the server holds the rest.
constexpr int32_t kFirstBytes = 65536;

// The panels' colours from the fake colour manager, as the store's pixels.
constexpr uint32_t kBackgroundPixel = 0xECF4E4; // colour 3
constexpr uint32_t kAxisPixel = 0x3C6EC8;       // colour 4

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

void PrintPanels(const std::vector<uie::window_ptr>& panels) {
    for (const auto& p : panels) {
        std::string name;
        p->get_name(name);
        std::printf("panel\t%s\t%s\n", name.c_str(), Hex(cui_host::stored(p)).c_str());
    }
}

// The option each panel's user changes.
const char* OptionOf(const std::string& panel) {
    if (panel == "Activity") return "Border";
    if (panel == "Analysis Cache") return "Hide scroll";
    if (panel == "Search (Integrated)") return "Search box border";
    return "Theme-based colors for text and background";
}

// The module's log so far, for a failure's reader.
void PrintModuleLog() {
    service_ptr_t<util::log::Log> log;
    if (!std_api_try_get(log)) return;
    uint64_t cursor = 0;
    for (const auto& line : log->fetchNew(cursor))
        std::printf("log\t%s\n", line.c_str());
}

int64_t Received(const activity::Info& info) {
    int64_t total = 0;
    for (const auto& range : info.transfer.ranges)
        if (range.length) total += *range.length;
    return total;
}

// The Activity panel's bar as drawn in the frame's store: its columns (the
// extent of the row holding the most axis dots) and how many of them, one
// row above the axis, are drawn over the background from the bar's left.
std::pair<int, int> BarColumns(ui::test::Driver& drv, ui::HWND frame, const ui::RECT& panel) {
    auto store = drv.backend().store(frame);
    if (!store) return {-1, -1};
    auto at = [&](int x, int y) {
        return store->pixels[static_cast<std::size_t>(y) * store->width + x] & 0xFFFFFFu;
    };
    int axis = -1, most = 0;
    for (int y = panel.top; y < panel.bottom; ++y) {
        int dots = 0;
        for (int x = panel.left; x < panel.right; ++x)
            dots += at(x, y) == kAxisPixel;
        if (dots > most) most = dots, axis = y;
    }
    if (axis <= panel.top) return {-1, -1};
    int left = panel.right, right = panel.left - 1;
    for (int x = panel.left; x < panel.right; ++x)
        if (at(x, axis) == kAxisPixel) left = std::min(left, x), right = std::max(right, x);
    int filled = 0;
    for (int x = left; x <= right && at(x, axis - 1) != kBackgroundPixel; ++x)
        ++filled;
    return {filled, right - left + 1};
}

} // namespace

int main(int argc, char** argv) {
    const bool store = argc == 9 && std::string(argv[5]) == "store";
    if (!store && !(argc == 6 && std::string(argv[5]) == "restore")) {
        std::fprintf(stderr, "usage: cui_layout_host module profile settings layout store url copy marker\n"
                             "       cui_layout_host module profile settings layout restore\n");
        return 2;
    }
    const std::string layout_file = argv[4];
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api, true);
    if (!client) return 2;
    cui_host::factory_list() = client->get_service_list();
    int rc = 1;
    {
        ui::test::Driver drv;
        module_host::StartWithWindows(argv[3]);
        module_host::each<initquit>([](initquit& q) { q.on_init(); });
        cui_host::ColourManager colours;
        colours.colours = {{0, ui::RGB(20, 20, 90)}, {3, ui::RGB(236, 244, 228)}, {4, ui::RGB(60, 110, 200)}};
        cui_host::install(api, &colours, nullptr);
        cui_host::WindowHost host;
        ui::WNDCLASS wc;
        wc.lpfnWndProc = ui::DefWindowProc;
        wc.lpszClassName = "CuiLayoutHost";
        ui::RegisterClass(&wc);
        ui::HWND frame = ui::CreateWindowEx(0, "CuiLayoutHost", "Columns", ui::WS_POPUP | ui::WS_VISIBLE, 0,
                                            0, 840, 300, nullptr, nullptr, nullptr, nullptr);
        std::vector<uie::window_ptr> panels;
        if (store) {
            const GUID order[] = {
                {0x38C8D05C, 0x0796, 0x4BE1, {0x82, 0x7C, 0x4A, 0xF8, 0x7F, 0x0F, 0x4A, 0xC7}},
                {0xFFFB8E0A, 0xAB61, 0x4B12, {0x9F, 0xA9, 0x74, 0x9D, 0xEB, 0xC2, 0x21, 0x44}},
                {0x98215C2C, 0x68CB, 0x4F41, {0x80, 0xC1, 0xED, 0x10, 0x38, 0x62, 0xED, 0x4E}},
                {0x0DFF6390, 0xECBE, 0x4BF9, {0x94, 0x0E, 0x7E, 0x1F, 0xC4, 0x99, 0x98, 0x6F}}};
            for (const GUID& g : order)
                panels.push_back(cui_host::create(g));
        } else {
            std::ifstream in(layout_file, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            panels = cui_host::Layout::parse(bytes.str()).load();
        }
        bool ok = panels.size() == 4;
        for (std::size_t i = 0; ok && i < panels.size(); ++i) {
            ok = panels[i].is_valid();
            if (!ok) break;
            ui::HWND window = panels[i]->create_or_transfer_window(
                frame, &host, 10 + static_cast<int>(i) * 205, 10, 200, 280);
            ui::ShowWindow(window, ui::SW_SHOWNORMAL);
        }
        drv.pump();
        if (ok && store) {
            for (const auto& p : panels) {
                std::string name;
                p->get_name(name);
                const std::string option = OptionOf(name);
                drv.expect_menu([&](ui::test::Menu& menu) { menu.choose(option); });
                ok = p->show_config_popup(frame) && ok;
            }
            // The download, read as an outside caller reads it.
            const std::string url = argv[6], copy = argv[7], marker = argv[8];
            auto manager = std_api_get<activity::Manager>();
            data::provider::ProviderPtr provider =
                std_api_get<data::provider::Factory>()->Open(url, nullptr, nullptr, data::provider::Origin::Remote);
            data::ReaderPtr reader = provider ? provider->CreateReader(0, g_never, nullptr) : nullptr;
            std::string first;
            std::vector<char> buffer(1 << 16);
            while (reader && static_cast<int32_t>(first.size()) < kFirstBytes) {
                const int32_t got =
                    reader->Read(buffer.data(), kFirstBytes - static_cast<int32_t>(first.size()), g_never);
                if (got <= 0) break;
                first.append(buffer.data(), static_cast<std::size_t>(got));
            }
            if (static_cast<int32_t>(first.size()) < kFirstBytes) {
                // Nothing is copied of a download that did not start.
                std::printf("download failed\t%s\n",
                            !provider ? "no provider" : !reader ? "no reader" : "the first bytes did not come");
                PrintModuleLog();
                ok = false;
            }
            // The registry's notices reach the panel at its ticks, then at
            // the panel's repaint timer: ticks until the first bytes show.
            std::optional<std::pair<int64_t, activity::Info>> drawn;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (ok && !drawn && std::chrono::steady_clock::now() < deadline) {
                g_timers.get_static_instance().fire();
                g_main_queue.get_static_instance().run_all();
                drv.advance(100);
                if (manager->GetCount() > 0) {
                    auto entry = manager->GetAt(0);
                    if (Received(entry.second) == kFirstBytes && entry.second.size) drawn = entry;
                }
                if (!drawn) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (ok && !drawn) {
                std::printf("download failed\tthe activity never showed the first bytes\n");
                PrintModuleLog();
                ok = false;
            }
            if (ok) {
                // One more round: the panel's repaint timer has painted what
                // the registry holds now.
                g_timers.get_static_instance().fire();
                g_main_queue.get_static_instance().run_all();
                drv.advance(100);
                drv.pump();
                const auto [filled, columns] = BarColumns(drv, frame, ui::RECT{12, 12, 208, 288});
                std::printf("activity\t#%lld\t%s\t%lld\t%lld\n", static_cast<long long>(drawn->first),
                            drawn->second.info.c_str(), static_cast<long long>(Received(drawn->second)),
                            static_cast<long long>(*drawn->second.size));
                std::printf("activity bar\t%d\t%d\n", filled, columns);
                std::printf("snapshot\t%s\n", drv.snapshot(frame, "CuiLayoutHost.Columns").c_str());
                std::fflush(stdout);
                // The server sends the rest now.
                std::ofstream(marker) << "go";
                std::ofstream out(copy, std::ios::binary);
                out << first;
                int64_t copied = static_cast<int64_t>(first.size());
                int32_t got = 0;
                while ((got = reader->Read(buffer.data(), static_cast<int32_t>(buffer.size()), g_never)) > 0) {
                    out.write(buffer.data(), got);
                    copied += got;
                }
                std::printf("copied\t%lld\n", static_cast<long long>(copied));
                if (got < 0) {
                    std::printf("download failed\tread code %d\n", got);
                    PrintModuleLog();
                    ok = false;
                }
            }
            reader.reset();
            provider.reset();
            if (ok) {
                cui_host::Layout layout;
                layout.store(panels);
                std::ofstream(layout_file, std::ios::binary) << layout.serialize();
            }
        }
        if (ok) PrintPanels(panels);
        rc = ok ? 0 : 1;
        for (auto& p : panels)
            p->destroy_window();
        panels.clear();
        ui::DestroyWindow(frame);
        cui_host::install(api, nullptr, nullptr);
        g_timers.get_static_instance().fire();
        g_main_queue.get_static_instance().run_all();
        module_host::each<initquit>([](initquit& q) { q.on_quit(); });
        drv.pump();
        g_main_queue.get_static_instance().run_all();
    }
    client->services_init(false);
    // After the module's services are shut down its panel factories are
    // still linked in its list.
    std::printf("factories after quit\t%zu\n", cui_host::panel_factories().size());
    return rc;
}
