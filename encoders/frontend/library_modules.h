// Libraries the encoders use when they are installed but do not link: each is
// looked up by its candidate names in order the first time its record is
// asked for, and every entry point is bound by name. A library that is
// missing, or lacks one entry point, leaves its record empty ("not loaded")
// and only disables what needs it. Records live until the process ends.
#pragma once

#include <FLAC/stream_decoder.h>
#include <memory>
#include <opus/opus.h>
#include <opus/opus_multistream.h>
#include <sndfile.h>
#include <soxr.h>
#include <string>
#include <vector>
#include <vorbis/codec.h>
#include <wavpack/wavpack.h>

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

// libopus's multistream decoder, for Opus in Ogg and MP4.
class OpusModule : public LibraryModule {
public:
    // Candidates "libopus.so.0", then "libopus.so".
    static OpusModule& instance();

    decltype(&opus_get_version_string) get_version_string = nullptr;
    decltype(&opus_strerror) strerror = nullptr;
    decltype(&opus_packet_get_nb_samples) packet_get_nb_samples = nullptr;
    decltype(&opus_multistream_decoder_create) multistream_decoder_create = nullptr;
    decltype(&opus_multistream_decode_float) multistream_decode_float = nullptr;
    decltype(&opus_multistream_decoder_ctl) multistream_decoder_ctl = nullptr;
    decltype(&opus_multistream_decoder_destroy) multistream_decoder_destroy = nullptr;
    decltype(&opus_decoder_ctl) decoder_ctl = nullptr;
    // The single-stream decoder, for mono and stereo streams.
    decltype(&opus_decoder_create) decoder_create = nullptr;
    decltype(&opus_decode_float) decode_float = nullptr;
    decltype(&opus_decoder_destroy) decoder_destroy = nullptr;

private:
    OpusModule();
    bool load(const std::string& name);
};

// libvorbis's synthesis layer, for Vorbis in Ogg.
class VorbisModule : public LibraryModule {
public:
    // Candidates "libvorbis.so.0", then "libvorbis.so".
    static VorbisModule& instance();

    decltype(&vorbis_version_string) version_string = nullptr;
    decltype(&vorbis_info_init) info_init = nullptr;
    decltype(&vorbis_info_clear) info_clear = nullptr;
    decltype(&vorbis_comment_init) comment_init = nullptr;
    decltype(&vorbis_comment_clear) comment_clear = nullptr;
    decltype(&vorbis_synthesis_headerin) synthesis_headerin = nullptr;
    decltype(&vorbis_synthesis_init) synthesis_init = nullptr;
    decltype(&vorbis_synthesis_restart) synthesis_restart = nullptr;
    decltype(&vorbis_synthesis) synthesis = nullptr;
    decltype(&vorbis_synthesis_blockin) synthesis_blockin = nullptr;
    decltype(&vorbis_synthesis_pcmout) synthesis_pcmout = nullptr;
    decltype(&vorbis_synthesis_read) synthesis_read = nullptr;
    decltype(&vorbis_block_init) block_init = nullptr;
    decltype(&vorbis_block_clear) block_clear = nullptr;
    decltype(&vorbis_dsp_clear) dsp_clear = nullptr;

private:
    VorbisModule();
    bool load(const std::string& name);
};

// libsndfile's virtual-I/O reading, for AIFF, CAF, Ogg and the library's
// other containers.
class LibSndfileModule : public LibraryModule {
public:
    // Candidates "libsndfile.so.1", then "libsndfile.so".
    static LibSndfileModule& instance();

    decltype(&sf_version_string) version_string = nullptr;
    decltype(&sf_open_virtual) open_virtual = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
    decltype(&sf_command) command = nullptr;
    decltype(&sf_seek) seek = nullptr;
    decltype(&sf_readf_int) readf_int = nullptr;
    decltype(&sf_readf_float) readf_float = nullptr;
    decltype(&sf_readf_double) readf_double = nullptr;

private:
    LibSndfileModule();
    bool load(const std::string& name);
};

// WavPack's stream-reader decoding. The 64-bit entry points are optional:
// where a library has them they replace their 32-bit twins.
class WavpackModule : public LibraryModule {
public:
    // Candidates "libwavpack.so.1", then "libwavpack.so".
    static WavpackModule& instance();

    decltype(&WavpackGetLibraryVersionString) GetLibraryVersionString = nullptr;
    decltype(&WavpackOpenFileInputEx) OpenFileInputEx = nullptr;
    decltype(&WavpackOpenFileInputEx64) OpenFileInputEx64 = nullptr;
    decltype(&WavpackCloseFile) CloseFile = nullptr;
    decltype(&WavpackGetBitsPerSample) GetBitsPerSample = nullptr;
    decltype(&WavpackGetChannelMask) GetChannelMask = nullptr;
    decltype(&WavpackGetMode) GetMode = nullptr;
    decltype(&WavpackGetNumChannels) GetNumChannels = nullptr;
    decltype(&WavpackGetNumSamples) GetNumSamples = nullptr;
    decltype(&WavpackGetNumSamples64) GetNumSamples64 = nullptr;
    decltype(&WavpackGetNumTagItems) GetNumTagItems = nullptr;
    decltype(&WavpackGetNumBinaryTagItems) GetNumBinaryTagItems = nullptr;
    decltype(&WavpackGetSampleIndex) GetSampleIndex = nullptr;
    decltype(&WavpackGetSampleIndex64) GetSampleIndex64 = nullptr;
    decltype(&WavpackGetSampleRate) GetSampleRate = nullptr;
    decltype(&WavpackGetTagItem) GetTagItem = nullptr;
    decltype(&WavpackGetBinaryTagItem) GetBinaryTagItem = nullptr;
    decltype(&WavpackGetTagItemIndexed) GetTagItemIndexed = nullptr;
    decltype(&WavpackGetBinaryTagItemIndexed) GetBinaryTagItemIndexed = nullptr;
    decltype(&WavpackGetWrapperLocation) GetWrapperLocation = nullptr;
    decltype(&WavpackSeekSample) SeekSample = nullptr;
    decltype(&WavpackSeekSample64) SeekSample64 = nullptr;
    decltype(&WavpackUnpackSamples) UnpackSamples = nullptr;

private:
    WavpackModule();
    bool load(const std::string& name);
};
// TakModule and AvisynthModule stand beside their readers (tak_source.h,
// avisynth_source.h).

// The --check report: one line through the log for every library found.
void printLibraryReport();
