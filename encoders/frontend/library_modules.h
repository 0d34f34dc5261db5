// Libraries the encoders use when they are installed but do not link: each is
// looked up by its candidate names in order the first time its record is
// asked for, and every entry point is bound by name. A library that is
// missing, or lacks one entry point, leaves its record empty ("not loaded")
// and only disables what needs it. Records live until the process ends.
#pragma once

#include <FLAC/stream_decoder.h>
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
    // Sets function to the entry point name; false when there is none.
    template <typename Function> bool bind(const char* name, Function* function) const {
        *function = reinterpret_cast<Function>(symbol(name));
        return *function != nullptr;
    }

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

// libFLAC's stream decoder, for FLAC and Ogg FLAC files and for FLAC packets
// inside other containers.
class FLACModule : public LibraryModule {
public:
    // Candidates "libFLAC.so.12", then "libFLAC.so".
    static FLACModule& instance();

    const char* VERSION_STRING = nullptr;
    decltype(&FLAC__stream_decoder_new) stream_decoder_new = nullptr;
    decltype(&FLAC__stream_decoder_finish) stream_decoder_finish = nullptr;
    decltype(&FLAC__stream_decoder_delete) stream_decoder_delete = nullptr;
    decltype(&FLAC__stream_decoder_init_stream) stream_decoder_init_stream = nullptr;
    decltype(&FLAC__stream_decoder_init_ogg_stream) stream_decoder_init_ogg_stream = nullptr;
    decltype(&FLAC__stream_decoder_set_metadata_respond) stream_decoder_set_metadata_respond = nullptr;
    decltype(&FLAC__stream_decoder_process_until_end_of_metadata)
        stream_decoder_process_until_end_of_metadata = nullptr;
    decltype(&FLAC__stream_decoder_get_state) stream_decoder_get_state = nullptr;
    decltype(&FLAC__stream_decoder_process_single) stream_decoder_process_single = nullptr;
    decltype(&FLAC__stream_decoder_seek_absolute) stream_decoder_seek_absolute = nullptr;
    decltype(&FLAC__stream_decoder_get_decode_position) stream_decoder_get_decode_position = nullptr;
    decltype(&FLAC__stream_decoder_reset) stream_decoder_reset = nullptr;

    // A new stream decoder that is finished and deleted when the last copy
    // goes. Only for a loaded module.
    std::shared_ptr<FLAC__StreamDecoder> newStreamDecoder();

private:
    FLACModule();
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
class OpusModule : public ReaderLibraryModule<OpusModule> {};
class VorbisModule : public ReaderLibraryModule<VorbisModule> {};
class LibSndfileModule : public ReaderLibraryModule<LibSndfileModule> {};
class WavpackModule : public ReaderLibraryModule<WavpackModule> {};
// TakModule and AvisynthModule stand beside their readers (tak_source.h,
// avisynth_source.h).

// The --check report: one line through the log for every library found.
void printLibraryReport();
