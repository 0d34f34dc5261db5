// A member's start-up work, run once when the program reaches init stage 30
// (the stage at which the plug-in's settings are readable); and the probes
// that run a program to learn its version, which run on threads of their
// own so that the first window waits for none of them.
#pragma once

#include <cstdint>

#include "sdk/service/component.h"

namespace extbin {

// Starts probe on a thread of its own and returns at once. Any thread.
void BeginStartupProbe(void (*probe)());
// Returns once every probe begun has ended; at once on a probe's own thread
// and when none was begun. Whatever reads what a probe found calls it first;
// the program's end waits here too. Any thread; blocks for the probes'
// runs (each bounded by its own time limit).
void WaitForStartupProbes();

// Runs Startup at stage 30 on the main thread, or as a probe when OnProbeThread.
template <void (*Startup)(), bool OnProbeThread = false>
class StartupAtStage30 : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        static bool done = false;
        if (stage != 30 || done) return;
        done = true;
        if (OnProbeThread)
            BeginStartupProbe(Startup);
        else
            Startup();
    }
};

} // namespace extbin
