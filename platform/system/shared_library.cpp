// Opening a feature's library on first use, and the text kept when it fails.
#include "platform/system/shared_library.h"

#include <dlfcn.h>

namespace platform {

namespace {

// dlerror's text is per thread and replaced by the next failure: it is read
// at once, on the thread that failed.
void* open_library(const std::string& soname, const std::string& feature, std::string& error) {
    dlerror();
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = feature + " needs " + soname + ": " + (why ? why : "the library could not be opened");
    }
    return handle;
}

} // namespace

shared_library::shared_library(std::string soname, std::string feature)
    : soname_(std::move(soname)), feature_(std::move(feature)) {
    handle_ = open_library(soname_, feature_, error_);
}

std::string shared_library::probe(const std::string& soname, const std::string& feature) {
    std::string error;
    if (void* handle = open_library(soname, feature, error)) ::dlclose(handle);
    return error;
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
