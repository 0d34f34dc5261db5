// Libraries the encoders use when they are installed but do not link: each is
// looked up by its candidate names in order the first time its record is
// asked for, and every entry point is bound by name. A library that is
// missing, or lacks one entry point, leaves its record empty ("not loaded")
// and only disables what needs it. Records live until the process ends.
#pragma once

#include <memory>
#include <soxr.h>
#include <string>
#include <vector>

// A shared library opened with dlopen(RTLD_NOW | RTLD_LOCAL); closed when the
// last copy goes. Empty when it could not be opened.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // name is a soname searched the system's usual way. In test builds the
    // environment variable ENCODERS_TEST_LIBRARY_DIR, when set, replaces that
    // search by the one folder it names.
    static DynamicLibrary open(const std::string& name);
    explicit operator bool() const { return static_cast<bool>(m_handle); }
    // Null when the library does not export name.
    void* symbol(const char* name) const;

private:
    std::shared_ptr<void> m_handle;
};

class LibraryModule {
public:
    bool loaded() const { return static_cast<bool>(m_library); }

protected:
    DynamicLibrary m_library;
};

class SoxrModule : public LibraryModule {
public:
    // Candidates "libsoxr.so.0", then "libsoxr.so".
    static SoxrModule& instance();

    decltype(&soxr_version) version = nullptr;
    decltype(&soxr_create) create = nullptr;
    decltype(&soxr_engine) engine = nullptr;
    decltype(&soxr_set_input_fn) set_input_fn = nullptr;
    decltype(&soxr_output) output = nullptr;
    decltype(&soxr_delete) destroy = nullptr;
    decltype(&soxr_quality_spec) quality_spec = nullptr;
    decltype(&soxr_runtime_spec) runtime_spec = nullptr;
    decltype(&soxr_io_spec) io_spec = nullptr;

private:
    SoxrModule();
    // Binds every entry point of the library, or keeps nothing of it.
    bool load(const std::string& name);
};

// The records of the reader libraries. Their entry points are bound by the
// readers that use them; until a reader does, its record stays not loaded.
template <typename Module> class ReaderLibraryModule : public LibraryModule {
public:
    static Module& instance() {
        static Module module;
        return module;
    }
};
class FLACModule : public ReaderLibraryModule<FLACModule> {};
class OpusModule : public ReaderLibraryModule<OpusModule> {};
class VorbisModule : public ReaderLibraryModule<VorbisModule> {};
class LibSndfileModule : public ReaderLibraryModule<LibSndfileModule> {};
class WavpackModule : public ReaderLibraryModule<WavpackModule> {};
class TakModule : public ReaderLibraryModule<TakModule> {};
class AvisynthModule : public ReaderLibraryModule<AvisynthModule> {};

// The --check report: one line through the log for every library found.
void printLibraryReport();
