// Lossless gain: changing the loudness of compressed files in whole steps of
// the codec's own quantiser, without decoding.
//
// Three layers meet here. A container editor (format_specific_scale_editor,
// supplied by the decoder component of a file type) walks the frames of a
// file and hands them to a callback (format_specific_scale_callback). The
// callback asks the scaler factories (format_specific_scaler_factory) for a
// codec-level scaler (format_specific_scaler) once the editor has named the
// codec, and lets that scaler rewrite each frame in place.
//
// Every object here is used by one thread at a time (the one processing one
// file); several files may be processed at once, each with its own callback
// and scaler. Reference counts are atomic.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "foundation/zcl/exceptions.h"
#include "sdk/filesystem/file.h"
#include "sdk/input/audio_frame_headers.h"
#include "sdk/service/service.h"

// What the setup data handed to select_codec describes.
// Layer III / Layer II audio: parameter and setup not used.
inline constexpr GUID codec_kind_mpeg_layer3 = {
    0x7B741A69, 0x1AC7, 0x440D, {0xA0, 0x1D, 0x88, 0x53, 0x6D, 0xD4, 0xDE, 0x1C}};
inline constexpr GUID codec_kind_mpeg_layer2 = {
    0x17B300A0, 0x3110, 0x4400, {0xA4, 0x34, 0xC1, 0x8F, 0xBE, 0xEA, 0xBA, 0x81}};
// An MP4 track: parameter is the object type indication, setup the
// decoder-specific information bytes.
inline constexpr GUID codec_kind_mp4 = aacSourceMP4;
// A Matroska track: setup is a matroska_aac_setup record (codec id first,
// codec private data last), exactly its size.
inline constexpr GUID codec_kind_matroska = aacSourceMatroska;
// An ADTS stream: setup is a frame header of at least 4 bytes.
inline constexpr GUID codec_kind_adts = aacSourceADTS;

// Whole quantiser steps and the size of one step in dB. The step travels with
// the count so that a frame editor can refuse steps computed for another
// quantiser.
struct gain_adjustment {
    int32_t steps = 0;
    float step = 0.0f;
};

// The step of Layer III and AAC global gain: 2^(1/4) in amplitude.
inline constexpr float gain_step_layer3 = 1.50515f;
// The step of a Layer II scale factor: 2^(1/3) in amplitude, 20 / (3 log2 10).
float gain_step_layer2();

// gain / step to the nearest whole number, halves away from zero.
inline int32_t gain_to_steps(double gain, double step) {
    return static_cast<int32_t>(std::round(gain / step));
}

// A frame handed to a scaler whose steps were computed for another quantiser
// (a file that mixes layers). Not an I/O failure: it ends the file, it is
// never counted as one failed frame.
class exception_bad_adjustment : public zcl::exception_invalid_params {
public:
    exception_bad_adjustment() : zcl::exception_invalid_params("Inconsistent gain adjustment") {}
};

// Rewrites one codec's frames. Created by a factory with one reference.
class format_specific_scaler : public service_base {
    TAM_SERVICE_INTERFACE(format_specific_scaler, service_base,
                          {0x4141712A, 0xCCD6, 0x45E4, {0x82, 0x70, 0x8C, 0xB2, 0x20, 0x26, 0x56, 0x8A}})
public:
    using ptr = service_ptr_t<format_specific_scaler>;
    // Position 3: the size of one step in dB.
    virtual float get_step_db() = 0;
    // Position 4: converts gain (dB) to whole steps, halves away from zero,
    // and holds them for the frames to come. May throw exception_io_data when
    // the codec set-up cannot be scaled.
    virtual void set_gain_db(float gain) = 0;
    // Position 5: lets the scaler learn from the first frame.
    virtual void on_first_frame(const void* frame, std::size_t size) = 0;
    // Position 6: rewrites one frame in place, all its gain fields or none.
    // exception_io_data (or its truncation form) for a frame that cannot be
    // parsed, exception_bad_adjustment for one of another quantiser.
    virtual void process_frame(void* frame, std::size_t size) = 0;
};

// Makes scalers for the codecs it knows. Static services; any thread.
class format_specific_scaler_factory : public service_base {
    TAM_SERVICE_INTERFACE(format_specific_scaler_factory, service_base,
                          {0x6E36B9CB, 0xB7D4, 0x4BDE, {0xA4, 0xD1, 0xCC, 0xD2, 0x58, 0xA4, 0x7A, 0xCD}})
public:
    using ptr = service_ptr_t<format_specific_scaler_factory>;
    // Position 3: a new scaler, or an empty pointer when the codec is not
    // one this factory handles.
    virtual format_specific_scaler::ptr create(const GUID& codec_kind, uint32_t parameter, const void* setup,
                                               std::size_t setup_size) = 0;
};

// What an editor talks to while it walks a file.
class format_specific_scale_callback : public service_base {
    TAM_SERVICE_INTERFACE(format_specific_scale_callback, service_base,
                          {0x88CE44B6, 0x8721, 0x440F, {0x9E, 0xAB, 0xBD, 0xC6, 0x63, 0xED, 0xE1, 0x73}})
public:
    using ptr = service_ptr_t<format_specific_scale_callback>;
    // Position 3: names the codec. Throws
    // tamberlyne_io::exception_io_unsupported_format when no factory takes it.
    virtual void select_codec(const GUID& codec_kind, uint32_t parameter, const void* setup,
                              std::size_t setup_size) = 0;
    // Position 4: the first audio frame, before any process_frame.
    virtual void on_first_frame(const void* frame, std::size_t size) = 0;
    // Position 5: progress of the walk, 0 to 1.
    virtual void on_progress(float fraction) = 0;
    // Position 6: true when the frame was changed, false when changing it
    // failed (the frame is then as it was). Exceptions other than data
    // errors end the walk.
    virtual bool process_frame(void* frame, std::size_t size) = 0;
};

// A container editor of one decoder component's files.
class format_specific_scale_editor : public service_base {
    TAM_SERVICE_INTERFACE(format_specific_scale_editor, service_base,
                          {0xC258AA65, 0x961A, 0x4E8E, {0x83, 0x98, 0xCC, 0x88, 0xD2, 0xBA, 0xE0, 0x5D}})
public:
    using ptr = service_ptr_t<format_specific_scale_editor>;
    enum : uint32_t { mode_query = 0, mode_apply = 2 };
    // Position 3: the GUID of the decoder entry whose files this editor
    // rewrites.
    virtual GUID get_input_guid() = 0;
    // Position 4: walks the file. mode_query: names the codec through
    // select_codec and may stop there. mode_apply: hands every audio frame to
    // process_frame and writes the frame back in place. Throws
    // tamberlyne_io::exception_io_unsupported_format for a file it cannot
    // rewrite (the caller then tries the next editor), I/O errors as they
    // come. Blocks; honours abort.
    virtual void run(const char* path, tamberlyne_io::file_ptr file,
                     format_specific_scale_callback::ptr callback, uint32_t mode,
                     tamberlyne_io::abort_callback& abort) = 0;
};
