// Run-time binding of the optional libraries.
#include "encoders/frontend/library_modules.h"

#include "encoders/frontend/log.h"
#include "encoders/sources/libraries/tak_source.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>

// Finds optional codec and resampling libraries at run time and fills one process-wide record of
// function pointers for each. The first call of a record's instance() runs its constructor, which
// tries the candidate names through load(). load() opens a DynamicLibrary, binds the entry points
// by name and hands the handle to m_library only when the required ones are there. That handle is
// what loaded() reports, so callers test loaded() before they call through a pointer.
// printLibraryReport goes through the records in turn and logs the version of those that loaded.
DynamicLibrary DynamicLibrary::open(const std::string& name) {
    std::string path = name;
#ifdef ENCODERS_TEST_HOOKS
    // A name with a slash in it makes dlopen take it as a path, so the system's library search is
    // skipped entirely.
    if (const char* folder = std::getenv("ENCODERS_TEST_LIBRARY_DIR"))
        path = std::string(folder) + "/" + name;
#endif
    DynamicLibrary library;
    // RTLD_NOW resolves the library's own undefined symbols here, so a library with a missing
    // dependency fails to open instead of failing in the middle of a decode. RTLD_LOCAL keeps its
    // symbols from satisfying lookups of libraries loaded later. The handle enters the shared_ptr
    // only when it is not null, so dlclose never sees a null handle.
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        library.m_handle = std::shared_ptr<void>(handle, [](void* h) { dlclose(h); });
    return library;
}

void* DynamicLibrary::symbol(const char* name) const {
    return m_handle ? dlsym(m_handle.get(), name) : nullptr;
}

namespace {
// Function is deduced from the record's field, whose type comes from the library's header by
// decltype. Only the name is checked at run time: the cast takes it on trust that the library
// found has the signature of that header. The field is written even on failure, so a missing name
// leaves null there, whatever an earlier candidate had put in.
template <typename Function> bool bind(const DynamicLibrary& library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(library.symbol(name));
    return *function != nullptr;
}
} // namespace

SoxrModule& SoxrModule::instance() {
    // Never destroyed: the library stays loaded until the process is gone, so
    // what it allocated for itself stays reachable.
    static SoxrModule& module = *new SoxrModule;
    // The static is a reference to a heap object, so no destructor runs for it at exit. The
    // language runs the initialiser once, even with several threads arriving together, so a search
    // that found nothing is not repeated.
    return module;
}

SoxrModule::SoxrModule() {
    // The versioned name goes first because it pins the binary interface; the plain name is the
    // fallback. With only libsoxr.so present, the first load() returns false at the open, the
    // second binds it and the loop ends. If both fail, m_library stays empty.
    for (const char* name : {"libsoxr.so.0", "libsoxr.so"})
        if (load(name)) return;
}

bool SoxrModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    // The && chain stops at the first missing name, so the fields after it are not touched in this
    // attempt.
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
    // Set last, since this is what turns loaded() true. On the earlier returns the local library
    // goes out of scope holding the only handle, which closes it again before the next candidate
    // is tried.
    m_library = std::move(library);
    return true;
}

FLACModule& FLACModule::instance() {
    static FLACModule& module = *new FLACModule;
    return module;
}

// Same search as for soxr: the first candidate that loads completely wins, and one that opens but
// lacks an entry point does not stop the second from being tried.
FLACModule::FLACModule() {
    for (const char* name : {"libFLAC.so.12", "libFLAC.so"})
        if (load(name)) return;
}

bool FLACModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    // The library exports the variable that holds the version text.
    auto* version = static_cast<const char* const*>(library.symbol("FLAC__VERSION_STRING"));
    // The version symbol heads the chain: when it is null nothing is bound, and past the
    // completeness check it can be dereferenced without another test.
    bool complete =
        version && bind(library, "FLAC__stream_decoder_new", &stream_decoder_new) &&
        bind(library, "FLAC__stream_decoder_finish", &stream_decoder_finish) &&
        bind(library, "FLAC__stream_decoder_delete", &stream_decoder_delete) &&
        bind(library, "FLAC__stream_decoder_init_stream", &stream_decoder_init_stream) &&
        bind(library, "FLAC__stream_decoder_init_ogg_stream", &stream_decoder_init_ogg_stream) &&
        bind(library, "FLAC__stream_decoder_set_metadata_respond", &stream_decoder_set_metadata_respond) &&
        bind(library, "FLAC__stream_decoder_process_until_end_of_metadata",
             &stream_decoder_process_until_end_of_metadata) &&
        bind(library, "FLAC__stream_decoder_get_state", &stream_decoder_get_state) &&
        bind(library, "FLAC__stream_decoder_process_single", &stream_decoder_process_single) &&
        bind(library, "FLAC__stream_decoder_seek_absolute", &stream_decoder_seek_absolute) &&
        bind(library, "FLAC__stream_decoder_get_decode_position", &stream_decoder_get_decode_position) &&
        bind(library, "FLAC__stream_decoder_reset", &stream_decoder_reset);
    // Entry points bound before a missing one stay behind, unused: only a
    // loaded library makes the record usable.
    if (!complete) return false;
    // symbol() gives the address of the exported variable, not of the text, hence the one
    // dereference. The text belongs to the library and is valid only while the library stays open,
    // which the move into m_library ensures.
    VERSION_STRING = *version;
    m_library = std::move(library);
    return true;
}

// Wraps a raw decoder so that its owner cannot forget the two-step teardown. The deleter calls
// through this record's pointers, which works however late the last copy goes because the record
// is never destroyed.
std::shared_ptr<FLAC__StreamDecoder> FLACModule::newStreamDecoder() {
    FLAC__StreamDecoder* decoder = stream_decoder_new();
    // The library reports failed allocation by returning null; turning that into an exception
    // means callers never receive an empty pointer.
    if (!decoder) throw std::bad_alloc();
    return std::shared_ptr<FLAC__StreamDecoder>(decoder, [this](FLAC__StreamDecoder* d) {
        // Finish comes first: it ends the decoding and may still use the decoder, which delete
        // then frees.
        stream_decoder_finish(d);
        stream_decoder_delete(d);
    });
}

LibSndfileModule& LibSndfileModule::instance() {
    static LibSndfileModule& module = *new LibSndfileModule;
    return module;
}

LibSndfileModule::LibSndfileModule() {
    for (const char* name : {"libsndfile.so.1", "libsndfile.so"})
        if (load(name)) return;
}

// Works as FLACModule::load does: after a failure some fields may be non-null although their
// library has been closed again. Test loaded(), not a single pointer, to learn whether the record
// can be used.
bool LibSndfileModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    bool complete = bind(library, "sf_version_string", &version_string) &&
                    bind(library, "sf_open_virtual", &open_virtual) && bind(library, "sf_close", &close) &&
                    bind(library, "sf_strerror", &strerror) && bind(library, "sf_command", &command) &&
                    bind(library, "sf_seek", &seek) && bind(library, "sf_readf_int", &readf_int) &&
                    bind(library, "sf_readf_float", &readf_float) &&
                    bind(library, "sf_readf_double", &readf_double);
    if (!complete) return false;
    m_library = std::move(library);
    return true;
}

WavpackModule& WavpackModule::instance() {
    static WavpackModule& module = *new WavpackModule;
    return module;
}

WavpackModule::WavpackModule() {
    for (const char* name : {"libwavpack.so.1", "libwavpack.so"})
        if (load(name)) return;
}

bool WavpackModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    // These names are required, the 32-bit sample calls among them, so a library without the
    // 64-bit calls still loads.
    bool complete = bind(library, "WavpackGetLibraryVersionString", &GetLibraryVersionString) &&
                    bind(library, "WavpackOpenFileInputEx", &OpenFileInputEx) &&
                    bind(library, "WavpackCloseFile", &CloseFile) &&
                    bind(library, "WavpackGetBitsPerSample", &GetBitsPerSample) &&
                    bind(library, "WavpackGetChannelMask", &GetChannelMask) &&
                    bind(library, "WavpackGetMode", &GetMode) &&
                    bind(library, "WavpackGetNumChannels", &GetNumChannels) &&
                    bind(library, "WavpackGetNumSamples", &GetNumSamples) &&
                    bind(library, "WavpackGetNumTagItems", &GetNumTagItems) &&
                    bind(library, "WavpackGetNumBinaryTagItems", &GetNumBinaryTagItems) &&
                    bind(library, "WavpackGetSampleIndex", &GetSampleIndex) &&
                    bind(library, "WavpackGetSampleRate", &GetSampleRate) &&
                    bind(library, "WavpackGetTagItem", &GetTagItem) &&
                    bind(library, "WavpackGetBinaryTagItem", &GetBinaryTagItem) &&
                    bind(library, "WavpackGetTagItemIndexed", &GetTagItemIndexed) &&
                    bind(library, "WavpackGetBinaryTagItemIndexed", &GetBinaryTagItemIndexed) &&
                    bind(library, "WavpackGetWrapperLocation", &GetWrapperLocation) &&
                    bind(library, "WavpackSeekSample", &SeekSample) &&
                    bind(library, "WavpackUnpackSamples", &UnpackSamples);
    if (!complete) return false;
    // The results are ignored on purpose: each of these four fields is set or stays null on its
    // own, without affecting loaded(). Callers must therefore test the pointer itself before using
    // a 64-bit call. They are bound after the check so that a rejected library leaves nothing in
    // them.
    bind(library, "WavpackOpenFileInputEx64", &OpenFileInputEx64);
    bind(library, "WavpackGetNumSamples64", &GetNumSamples64);
    bind(library, "WavpackGetSampleIndex64", &GetSampleIndex64);
    bind(library, "WavpackSeekSample64", &SeekSample64);
    m_library = std::move(library);
    return true;
}

OpusModule& OpusModule::instance() {
    static OpusModule& module = *new OpusModule;
    return module;
}

OpusModule::OpusModule() {
    for (const char* name : {"libopus.so.0", "libopus.so"})
        if (load(name)) return;
}

bool OpusModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    // Both the multistream and the single-stream calls are required, so a caller may choose either
    // once the module is loaded. The two ctl functions are variadic, and their decltype fields
    // keep that; a hand-written fixed signature could pass arguments the wrong way.
    bool complete = bind(library, "opus_get_version_string", &get_version_string) &&
                    bind(library, "opus_strerror", &strerror) &&
                    bind(library, "opus_packet_get_nb_samples", &packet_get_nb_samples) &&
                    bind(library, "opus_multistream_decoder_create", &multistream_decoder_create) &&
                    bind(library, "opus_multistream_decode_float", &multistream_decode_float) &&
                    bind(library, "opus_multistream_decoder_ctl", &multistream_decoder_ctl) &&
                    bind(library, "opus_multistream_decoder_destroy", &multistream_decoder_destroy) &&
                    bind(library, "opus_decoder_ctl", &decoder_ctl) &&
                    bind(library, "opus_decoder_create", &decoder_create) &&
                    bind(library, "opus_decode_float", &decode_float) &&
                    bind(library, "opus_decoder_destroy", &decoder_destroy);
    // As with libFLAC, entry points bound before a missing one stay unused.
    if (!complete) return false;
    m_library = std::move(library);
    return true;
}

VorbisModule& VorbisModule::instance() {
    static VorbisModule& module = *new VorbisModule;
    return module;
}

VorbisModule::VorbisModule() {
    for (const char* name : {"libvorbis.so.0", "libvorbis.so"})
        if (load(name)) return;
}

bool VorbisModule::load(const std::string& name) {
    DynamicLibrary library = DynamicLibrary::open(name);
    if (!library) return false;
    // The init calls and their clear counterparts are required together, so code that can set up a
    // Vorbis structure can also release it.
    bool complete =
        bind(library, "vorbis_version_string", &version_string) &&
        bind(library, "vorbis_info_init", &info_init) && bind(library, "vorbis_info_clear", &info_clear) &&
        bind(library, "vorbis_comment_init", &comment_init) &&
        bind(library, "vorbis_comment_clear", &comment_clear) &&
        bind(library, "vorbis_synthesis_headerin", &synthesis_headerin) &&
        bind(library, "vorbis_synthesis_init", &synthesis_init) &&
        bind(library, "vorbis_synthesis_restart", &synthesis_restart) &&
        bind(library, "vorbis_synthesis", &synthesis) &&
        bind(library, "vorbis_synthesis_blockin", &synthesis_blockin) &&
        bind(library, "vorbis_synthesis_pcmout", &synthesis_pcmout) &&
        bind(library, "vorbis_synthesis_read", &synthesis_read) &&
        bind(library, "vorbis_block_init", &block_init) &&
        bind(library, "vorbis_block_clear", &block_clear) && bind(library, "vorbis_dsp_clear", &dsp_clear);
    if (!complete) return false;
    // Moving transfers the handle without closing it, so the pointers bound above stay valid.
    m_library = std::move(library);
    return true;
}

// Asking for a record loads its library if nothing has done so yet, so this call can open all of
// them. Each version is read only behind loaded(), as the pointers of an absent library may be
// null.
void printLibraryReport() {
    SoxrModule& soxr = SoxrModule::instance();
    if (soxr.loaded()) logMessage("%s\n", soxr.version());
    LibSndfileModule& sndfile = LibSndfileModule::instance();
    if (sndfile.loaded()) logMessage("%s\n", sndfile.version_string());
    FLACModule& flac = FLACModule::instance();
    // VERSION_STRING is a bare number, so the library's name is added here.
    if (flac.loaded()) logMessage("libFLAC %s\n", flac.VERSION_STRING);
    WavpackModule& wavpack = WavpackModule::instance();
    if (wavpack.loaded()) logMessage("wavpackdll %s\n", wavpack.GetLibraryVersionString());
    if (TakModule& tak = TakModule::instance(); tak.loaded()) logMessage("%s\n", tak.versionLine().c_str());
    OpusModule& opus = OpusModule::instance();
    if (opus.loaded()) logMessage("%s\n", opus.get_version_string());
    VorbisModule& vorbis = VorbisModule::instance();
    if (vorbis.loaded()) logMessage("%s\n", vorbis.version_string());
}
