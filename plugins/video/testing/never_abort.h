// A cancellation token that never fires, for the hosts that call the
// module's blocking operations (the module's own tokens are not linked into
// a host). Header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

#include "plugins/video/core/abort.h"

namespace video_testing {

class NeverAbort final : public util::abort::Abort {
public:
    bool IsAborted() const override { return false; }
    // The whole time passes.
    bool Sleep(int32_t ms) const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    }
    int GetHandle() const override { return -1; }
};

} // namespace video_testing
