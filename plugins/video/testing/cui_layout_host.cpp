// A column-UI host program for the panels' end-to-end test: loads the built
// tam_deridod.so through its entry with a test core over a profile folder,
// runs start-up as the player does, and lays out the plug-in's four panels
// side by side in a window of its own, on the headless window layer, with
// the fake host's window host and colour manager (testing/cui_host.h). The
// panels' factories are found in the module's own service list.
//
//   cui_layout_host <module> <profile> <settings.json> <layout file> store|restore
//
// store: changes one option of each panel through its options popup as a
// user does (Activity "Border", Analysis Cache "Hide scroll", Search
// "Search box border", Video "Theme-based colors for text and
// background"), registers an open stream in the module's activity
// registry, fires the module's timers until the Activity panel has drawn
// its block, prints how many of the panel's pixels are not its background
// and writes a snapshot of the layout, then writes the layout file. restore: makes the panels again from the
// layout file. Both print per panel
//   panel<TAB>name<TAB>blob in hex
// and store prints the snapshot's path as
//   snapshot<TAB>path
//   activity pixels<TAB>count
// and both, after the module's services are shut down, the panel
// factories still linked in its list:
//   factories after quit<TAB>count
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/testing/cui_host.h"
#include "plugins/video/testing/module_host.h"
#include "sdk/service/initquit.h"
#include "sdk/testing/main_thread_fakes.h"

namespace {

service_factory_single_t<tam_testing::held_queue> g_main_queue;
// The module's repeating timers (its activity registry's 100-ms tick),
// fired by the host.
service_factory_single_t<tam_testing::manual_timers> g_timers;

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

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: cui_layout_host module profile settings layout store|restore\n");
        return 2;
    }
    const std::string layout_file = argv[4], script = argv[5];
    tam_testing::test_core_api api;
    component_client* client = module_host::Load(argv[1], argv[2], api, true);
    if (!client) return 2;
    cui_host::factory_list() = client->get_service_list();
    int rc = 1;
    {
        ui::test::Driver drv;
        ui::register_controls();
        module_host::each<init_stage_callback>([](init_stage_callback& c) { c.on_init_stage(0); });
        module_host::Start(argv[3]);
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
        if (script == "store") {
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
        if (ok && script == "store") {
            for (const auto& p : panels) {
                std::string name;
                p->get_name(name);
                const std::string option = OptionOf(name);
                drv.expect_menu([&](ui::test::Menu& menu) { menu.choose(option); });
                ok = p->show_config_popup(frame) && ok;
            }
            // An open stream of the module's registry, as a download is; its
            // notices reach the panel at the registry's ticks, then at the
            // panel's repaint timer.
            activity::Handle stream;
            if (service_ptr_t<activity::Manager> manager; std_api_try_get(manager)) {
                stream = manager->Add("http://127.0.0.1/tone.m4a", activity::Audio, "tone.m4a", nullptr);
                manager->SetSize(*stream, 100000);
            }
            for (int i = 0; i < 5; ++i) {
                g_timers.get_static_instance().fire();
                g_main_queue.get_static_instance().run_all();
                drv.advance(100);
            }
            // What the Activity panel drew over its background colour.
            int drawn = 0;
            if (auto store = drv.backend().store(frame)) {
                for (int y = 12; y < 288; ++y)
                    for (int x = 12; x < 208; ++x)
                        drawn += (store->pixels[static_cast<std::size_t>(y) * store->width + x] & 0xFFFFFF) !=
                                 0xECF4E4u;
            }
            std::printf("activity pixels\t%d\n", drawn);
            std::printf("snapshot\t%s\n", drv.snapshot(frame, "CuiLayoutHost.Columns").c_str());
            cui_host::Layout layout;
            layout.store(panels);
            std::ofstream(layout_file, std::ios::binary) << layout.serialize();
        }
        if (ok) PrintPanels(panels);
        rc = ok ? 0 : 1;
        for (auto& p : panels)
            p->destroy_window();
        panels.clear();
        ui::DestroyWindow(frame);
        cui_host::install(api, nullptr, nullptr);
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
