// Holds a bridge in a process of its own: loads the library named on the
// command line, attaches with callbacks that do nothing, writes "attached"
// or "null" on a line, and lets the bridge go at SIGTERM.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>

#include "sdk/playback/media_controls_bridge.h"

namespace {

class silent_callbacks final : public KV::UVC::callback_t {
public:
    void onPlay() override {}
    void onPause() override {}
    void onStop() override {}
    void onNext() override {}
    void onPrevious() override {}
    void onFastForward() override {}
    void onRewind() override {}
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Blocked before the bus thread starts, so that only sigwait takes it.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 3;
    auto init = reinterpret_cast<KV_UVC_Init_v2_t>(::dlsym(library, media_controls_bridge::init_export));
    if (init == nullptr) return 4;
    static silent_callbacks callbacks;
    KV::UVC::API* bridge = init(&callbacks);
    std::printf("%s\n", bridge != nullptr ? "attached" : "null");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&terminate, &signal);
    delete bridge;
    return 0;
}
