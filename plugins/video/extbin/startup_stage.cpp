// The start-up probes' threads: begun at init stage 30, waited for by
// whatever reads their findings and at the program's end.
#include "plugins/video/extbin/startup_stage.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/service/initquit.h"

namespace extbin {

namespace {

thread_local bool t_on_probe_thread = false;

struct Probes {
    std::mutex lock; // guards running and threads
    std::condition_variable ended;
    int running = 0;
    std::vector<std::thread> threads;

    ~Probes() {
        Wait();
        for (auto& thread : threads)
            if (thread.joinable()) thread.join();
    }
    void Wait() {
        std::unique_lock guard(lock);
        ended.wait(guard, [this] { return running == 0; });
    }
};

Probes& TheProbes() {
    static Probes probes;
    return probes;
}

// Shut-down waits for the probes while the plug-in's services still stand.
service_factory_single_t<initquit_from_functions> g_probes_quit(nullptr, [] { WaitForStartupProbes(); });

} // namespace

void BeginStartupProbe(void (*probe)()) {
    Probes& probes = TheProbes();
    std::lock_guard guard(probes.lock);
    ++probes.running;
    probes.threads.emplace_back([probe, &probes] {
        t_on_probe_thread = true;
        try {
            probe();
        } catch (...) {
            // A probe reports its own failures; nothing is left to tell here.
        }
        std::lock_guard ended_guard(probes.lock);
        --probes.running;
        probes.ended.notify_all();
    });
}

void WaitForStartupProbes() {
    if (t_on_probe_thread) return;
    TheProbes().Wait();
}

} // namespace extbin
