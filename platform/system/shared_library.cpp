// Opening a feature's library on first use, and the text kept when it fails.
#include "platform/system/shared_library.h"

#include <dlfcn.h>

namespace platform {

shared_library::shared_library(std::string soname, std::string feature)
    : soname_(std::move(soname)), feature_(std::move(feature)) {
    // dlerror's text is per thread and replaced by the next failure: it is
    // read at once, on the thread that failed.
    dlerror();
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error_ = feature_ + " needs " + soname_ + ": " + (why ? why : "the library could not be opened");
    }
}

void* shared_library::resolve(const char* name) {
    if (!handle_ || !error_.empty()) return nullptr;
    dlerror();
    void* address = ::dlsym(handle_, name);
    if (!address) {
        const char* why = dlerror();
        error_ = feature_ + " needs " + soname_ + ": " +
                 (why ? std::string(why) : std::string("no entry point ") + name);
    }
    return address;
}

} // namespace platform
