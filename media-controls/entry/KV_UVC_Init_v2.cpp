// The library's one export.
#include <memory>
#include <new>

#include "media-controls/APIImpl.h"

extern "C" __attribute__((visibility("default"))) KV::UVC::API*
KV_UVC_Init_v2(KV::UVC::callback_t* callbacks) {
    try {
        auto bridge = std::make_unique<KV::UVC::APIImpl>(callbacks);
        // A bridge that could not attach is deleted through its destructor.
        if (!bridge->attach()) return nullptr;
        return bridge.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
