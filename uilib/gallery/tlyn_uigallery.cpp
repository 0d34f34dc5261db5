// tlyn-uigallery: opens the demonstration dialogs of the window layer and of
// the UI helper library on the desktop, painted with the fonts of the
// headless sessions. Without options every dialog stays open until the user
// has closed them all; with --png DIR each is shown in turn and the picture
// of its client area, taken from the screen once the screen shows what the
// layer painted, is written as DIR/<name>.png, and the system colours the
// desktop's theme gave them as DIR/system-colours (one 0xBBGGRR value a
// line, by COLOR_ index), so that a headless session can paint them alike.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "uilib/gallery/gallery_demos.h"

using namespace ui;

namespace {

void pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (uilib_gallery::dialog_message(&m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Waits until the screen shows the dialog's client area as the layer
// painted it, then writes the screen's picture; false after a generous wait.
bool write_picture(HWND dialog, const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    backing_store painted, seen;
    POINT at{};
    while (std::chrono::steady_clock::now() < end) {
        pump();
        if (uilib_gallery::client_pixels(dialog, painted, at) &&
            screen_pixels_read(at.x, at.y, painted.width, painted.height, seen.pixels) &&
            screen_pixels_differing(at.x, at.y, painted.width, painted.height, painted.pixels.data()) == 0) {
            seen.width = painted.width;
            seen.height = painted.height;
            return detail::write_png(seen, path.c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: tlyn-uigallery [--png DIR] [--only NAME]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string png_dir, only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0 && i + 1 < argc)
            png_dir = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else
            return usage();
    }
    test::use_dejavu_fonts();
    platform::message_loop loop;
    std::string error;
    std::unique_ptr<backend> desktop = gtk::open_backend(error);
    if (!desktop) {
        std::fprintf(stderr, "tlyn-uigallery: %s\n", error.c_str());
        return 1;
    }
    detail::install_state(std::move(desktop), std::make_unique<monotonic_clock>());
    register_controls();

    std::vector<const uilib_gallery::demo*> chosen;
    for (const uilib_gallery::demo& d : uilib_gallery::demos()) {
        if (only.empty() || only == d.name) chosen.push_back(&d);
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "tlyn-uigallery: no demonstration \"%s\"\n", only.c_str());
        return 2;
    }

    if (png_dir.empty()) {
        std::vector<uilib_gallery::opened> open;
        for (const uilib_gallery::demo* d : chosen)
            open.push_back(d->open());
        gtk::when_no_window_shown([] { PostQuitMessage(0); });
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) {
            if (uilib_gallery::dialog_message(&m)) continue;
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        for (uilib_gallery::opened& o : open)
            uilib_gallery::close(o);
        return 0;
    }

    std::error_code ec;
    std::filesystem::create_directories(png_dir, ec);
    int failed = 0;
    if (FILE* f = std::fopen((std::filesystem::path(png_dir) / "system-colours").c_str(), "w")) {
        for (int i = 0; i <= COLOR_MENUBAR; ++i)
            std::fprintf(f, "0x%06X\n", static_cast<unsigned>(GetSysColor(i)));
        std::fclose(f);
    } else {
        ++failed;
    }
    for (const uilib_gallery::demo* d : chosen) {
        uilib_gallery::opened o = d->open();
        const std::string path = (std::filesystem::path(png_dir) / (std::string(d->name) + ".png")).string();
        if (write_picture(o.dialog, path)) {
            std::printf("%s\n", path.c_str());
        } else {
            std::fprintf(stderr, "tlyn-uigallery: %s: the screen never showed it as painted\n", d->name);
            ++failed;
        }
        uilib_gallery::close(o);
        pump();
    }
    return failed ? 1 : 0;
}
