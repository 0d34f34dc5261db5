// A media-controls bridge for the binding tests: instead of the desktop's
// controls it writes down every call, and it presses buttons on request.
// Built three ways: working, with an entry that fails, and without the entry.
// In a program started by a test, the calls also go, a line each, to the
// file that FAKE_BRIDGE_LOG names.
#include "player/core/system/tests/media_bridge/fake_bridge.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

fake_bridge_record g_record;

std::string utf8_of(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        const char16_t c = *text;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Under g_record.lock.
void add_call(const std::string& call) {
    g_record.calls.push_back(call);
    if (const char* log = std::getenv("FAKE_BRIDGE_LOG")) std::ofstream(log, std::ios::app) << call << "\n";
}

void record(const std::string& call) {
    std::lock_guard<std::mutex> guard(g_record.lock);
    add_call(call);
}

class fake_api final : public KV::UVC::API {
public:
    void setStopped() override { record("stopped"); }
    void setMetadata(const KV::UVC::metadata_t* m) override {
        std::lock_guard<std::mutex> guard(g_record.lock);
        g_record.picture.assign(static_cast<const char*>(m->pictureData),
                                m->pictureData ? m->pictureSize : 0);
        std::string call =
            "metadata " + utf8_of(m->title) + "|" + utf8_of(m->artist) + "|" + std::to_string(m->pictureSize);
        // The core fills only title, artist and the picture.
        if (m->albumArtist || m->album || m->trackNumber || m->trackCount) call += "|extra fields";
        add_call(call);
        // The picture's bytes, named by their size and FNV-1a hash, for tests
        // that follow the program from outside (the log only).
        const char* log = std::getenv("FAKE_BRIDGE_LOG");
        if (log && !g_record.picture.empty()) {
            uint64_t hash = 1469598103934665603ull;
            for (unsigned char c : g_record.picture)
                hash = (hash ^ c) * 1099511628211ull;
            char line[64];
            std::snprintf(line, sizeof line, "picture %zu %016llx", g_record.picture.size(),
                          static_cast<unsigned long long>(hash));
            std::ofstream(log, std::ios::app) << line << "\n";
        }
    }
    void setPaused(bool paused) override { record(paused ? "paused" : "playing"); }
    ~fake_api() override {
        std::lock_guard<std::mutex> guard(g_record.lock);
        add_call("released");
        g_record.callbacks = nullptr;
    }
};

} // namespace

extern "C" {

#ifndef FAKE_BRIDGE_NO_EXPORT
__attribute__((visibility("default"))) KV::UVC::API* KV_UVC_Init_v2(KV::UVC::callback_t* callbacks) {
    std::lock_guard<std::mutex> guard(g_record.lock);
    ++g_record.inits;
    add_call("init");
#ifdef FAKE_BRIDGE_INIT_FAILS
    (void)callbacks;
    return nullptr;
#else
    g_record.callbacks = callbacks;
    return new fake_api();
#endif
}
#endif

__attribute__((visibility("default"))) fake_bridge_record* fake_bridge_record_get() {
    return &g_record;
}

__attribute__((visibility("default"))) void fake_bridge_press(fake_bridge_button button) {
    KV::UVC::callback_t* callbacks;
    {
        std::lock_guard<std::mutex> guard(g_record.lock);
        callbacks = g_record.callbacks;
    }
    if (!callbacks) return;
    std::thread desktop([callbacks, button] {
        switch (button) {
        case fake_bridge_button::play:
            callbacks->onPlay();
            break;
        case fake_bridge_button::pause:
            callbacks->onPause();
            break;
        case fake_bridge_button::stop:
            callbacks->onStop();
            break;
        case fake_bridge_button::next:
            callbacks->onNext();
            break;
        case fake_bridge_button::previous:
            callbacks->onPrevious();
            break;
        case fake_bridge_button::fast_forward:
            callbacks->onFastForward();
            break;
        case fake_bridge_button::rewind:
            callbacks->onRewind();
            break;
        }
    });
    desktop.join();
}

} // extern "C"
