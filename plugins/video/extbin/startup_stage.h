// A member's start-up work, run once when the program reaches init stage 30
// (the stage at which the plug-in's settings are readable).
#pragma once

#include <cstdint>

#include "sdk/service/component.h"

namespace extbin {

template <void (*Startup)()>
class StartupAtStage30 : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        static bool done = false;
        if (stage != 30 || done) return;
        done = true;
        Startup();
    }
};

} // namespace extbin
