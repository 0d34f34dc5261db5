// Run-time binding of the optional libraries.
#include "encoders/frontend/library_modules.h"

#include "encoders/frontend/log.h"

#include <cstdlib>
#include <dlfcn.h>

DynamicLibrary DynamicLibrary::open(const std::string& name) {
    std::string path = name;
#ifdef ENCODERS_TEST_HOOKS
    if (const char* folder = std::getenv("ENCODERS_TEST_LIBRARY_DIR"))
        path = std::string(folder) + "/" + name;
#endif
    DynamicLibrary library;
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        library.m_handle = std::shared_ptr<void>(handle, [](void* h) { dlclose(h); });
    return library;
}

void* DynamicLibrary::symbol(const char* name) const {
    return m_handle ? dlsym(m_handle.get(), name) : nullptr;
}

namespace {
template <typename Function> bool bind(const DynamicLibrary& library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(library.symbol(name));
    return *function != nullptr;
}
} // namespace

SoxrModule& SoxrModule::instance() {
    // Never destroyed: the library stays loaded until the process is gone, so
    // what it allocated for itself stays reachable.
    static SoxrModule& module = *new SoxrModule;
    return module;
}

SoxrModule::SoxrModule() {
    for (const char* name : {"libsoxr.so.0", "libsoxr.so"})
        if (load(name)) return;
}

bool SoxrModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    bool complete =
        bind(library, "soxr_version", &version) && bind(library, "soxr_create", &create) &&
        bind(library, "soxr_engine", &engine) && bind(library, "soxr_set_input_fn", &set_input_fn) &&
        bind(library, "soxr_output", &output) && bind(library, "soxr_delete", &destroy) &&
        bind(library, "soxr_quality_spec", &quality_spec) &&
        bind(library, "soxr_runtime_spec", &runtime_spec) && bind(library, "soxr_io_spec", &io_spec);
    if (!complete) {
        // All or nothing: a partly bound record would look usable.
        version = nullptr;
        create = nullptr;
        engine = nullptr;
        set_input_fn = nullptr;
        output = nullptr;
        destroy = nullptr;
        quality_spec = nullptr;
        runtime_spec = nullptr;
        io_spec = nullptr;
        return false;
    }
    m_library = std::move(library);
    return true;
}

void printLibraryReport() {
    SoxrModule& soxr = SoxrModule::instance();
    if (soxr.loaded()) logMessage("%s\n", soxr.version());
    // Created here so that the report shows what a run would find; none of
    // them binds a library yet.
    LibSndfileModule::instance();
    FLACModule::instance();
    WavpackModule::instance();
    TakModule::instance();
    OpusModule::instance();
    VorbisModule::instance();
}
