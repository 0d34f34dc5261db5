// Decoders: the input interfaces every decoder component implements, the
// registered input_entry services that claim paths, and the static opens
// that go through the playback engine's input manager.
//
// Every operation that may block takes an abort_callback and ends with
// exception_aborted when it is set; failures are the exception_io kinds.
// One decoder object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sdk/playback/audio_chunk.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {
class abort_callback;
}
using tamberlyne_io::abort_callback;
using tamberlyne_io::file_ptr;
using tamberlyne_io::t_filestats;
using tamberlyne_io::t_filestats2;

namespace tlyn {
class memBlock;
}

// Collects diagnostics of decoder opens for the playback engine.
class event_logger : public service_base {
    TAM_SERVICE_INTERFACE(event_logger, service_base,
                          {0x2B1C7A43, 0x5E60, 0x4F0D, {0x9A, 0x3B, 0x17, 0x8C, 0x44, 0xE2, 0x0F, 0x61}})
public:
    enum severity : unsigned { severity_status = 0, severity_warning = 1, severity_error = 2 };
    // Position 3. Any thread.
    virtual void log_entry(const char* line, unsigned severity) = 0;
};

// Reads the info of the subsongs of one file.
class input_info_reader : public service_base {
    TAM_SERVICE_INTERFACE(input_info_reader, service_base,
                          {0x8E9BB1D4, 0xA52B, 0x4DF6, {0xA9, 0x29, 0x1A, 0xAE, 0x40, 0x75, 0x38, 0x8A}})
public:
    // Position 3.
    virtual uint32_t get_subsong_count() = 0;
    // Position 4: the identifier of the subsong at index.
    virtual uint32_t get_subsong(uint32_t index) = 0;
    // Position 5.
    virtual void get_info(uint32_t subsong, file_info& info, abort_callback& abort) = 0;
    // Position 6.
    virtual t_filestats get_file_stats(abort_callback& abort) = 0;
};

class input_info_reader_v2 : public input_info_reader {
    TAM_SERVICE_INTERFACE(input_info_reader_v2, input_info_reader,
                          {0x42486BCA, 0x0D37, 0x4E02, {0xB7, 0x72, 0x4D, 0x30, 0xD6, 0xF8, 0x50, 0xBE}})
public:
    // Position 7: the statistics asked for by flags (stats2_*).
    virtual t_filestats2 get_file_stats_ex(uint32_t flags, abort_callback& abort) = 0;
};

class input_info_writer : public input_info_reader {
    TAM_SERVICE_INTERFACE(input_info_writer, input_info_reader,
                          {0xFE40FF66, 0x64C9, 0x4234, {0xB6, 0x39, 0x02, 0x8D, 0xC8, 0x06, 0x0C, 0xF7}})
public:
    // Position 7.
    virtual void update_info(uint32_t subsong, const file_info& info, abort_callback& abort) = 0;
    // Position 8: writes the updates to the file.
    virtual void commit(abort_callback& abort) = 0;
};

class input_info_writer_v2 : public input_info_writer {
    TAM_SERVICE_INTERFACE(input_info_writer_v2, input_info_writer,
                          {0x601C0B4C, 0xF915, 0x486C, {0xA3, 0x77, 0x00, 0xE3, 0x9C, 0x4D, 0xB7, 0xE4}})
public:
    // Position 9: removes the file's tags.
    virtual void strip_tags(abort_callback& abort) = 0;
};

// Open flags of input_decoder::initialize.
enum : uint32_t {
    input_flag_no_seeking = 0x1,
    input_flag_no_looping = 0x2,
    input_flag_playback = 0x4,
    input_flag_simpledecode = input_flag_no_seeking | input_flag_no_looping,
};

class input_decoder : public input_info_reader {
    TAM_SERVICE_INTERFACE(input_decoder, input_info_reader,
                          {0x7EB442CD, 0xFAD7, 0x4A26, {0xAD, 0x7E, 0x16, 0xF6, 0xFC, 0x89, 0x20, 0x7B}})
public:
    // Position 7: prepares decoding of the subsong from its start.
    virtual void initialize(uint32_t subsong, uint32_t flags, abort_callback& abort) = 0;
    // Position 8: the next block into chunk; false at the end of the stream.
    virtual bool run(audio_chunk& chunk, abort_callback& abort) = 0;
    // Position 9.
    virtual void seek(double seconds, abort_callback& abort) = 0;
    // Position 10.
    virtual bool can_seek() = 0;
    // Position 11: true when the stream info changed; offset receives the
    // time from the start of the last chunk to the change.
    virtual bool get_dynamic_info(file_info& info, double& offset) = 0;
    // Position 12: the same for the track's own info.
    virtual bool get_dynamic_info_track(file_info& info, double& offset) = 0;
    // Position 13: called while the decoder is idle.
    virtual void on_idle(abort_callback& abort) = 0;
};

class input_decoder_v2 : public input_decoder {
    TAM_SERVICE_INTERFACE(input_decoder_v2, input_decoder,
                          {0x2C5489EB, 0xD3C1, 0x4AD4, {0xBE, 0xA3, 0xCF, 0x40, 0x8E, 0x16, 0x1B, 0x9B}})
public:
    // Position 14: run, also giving the undecoded bytes of the block.
    virtual bool run_raw(audio_chunk& chunk, tamberlyne_io::mem_block_container& raw,
                         abort_callback& abort) = 0;
    // Position 15.
    virtual void set_logger(const service_ptr_t<event_logger>& logger) = 0;
};

class input_decoder_v3 : public input_decoder_v2 {
    TAM_SERVICE_INTERFACE(input_decoder_v3, input_decoder_v2,
                          {0x953C71ED, 0xD3A2, 0x43F4, {0xA3, 0x3A, 0x55, 0x94, 0xD6, 0x73, 0x96, 0xE5}})
public:
    // Position 16.
    virtual void set_pause(bool paused) = 0;
    // Position 17.
    virtual bool flush_on_pause() = 0;
};

class input_decoder_v4 : public input_decoder_v3 {
    TAM_SERVICE_INTERFACE(input_decoder_v4, input_decoder_v3,
                          {0x7BBF10B5, 0x2064, 0x4DA2, {0x8A, 0x72, 0xEB, 0x4C, 0xE9, 0xB3, 0xA0, 0xB4}})
public:
    // Position 18: a request the decoder may know; 0 when it does not.
    virtual std::size_t extended_param(const GUID& type, std::size_t arg1, void* arg2,
                                       std::size_t arg2_size) = 0;
};

// The extended request by which a decoder says that it does not keep its
// file open between calls (it read the file whole, or streams from
// elsewhere): answered with a non-zero value, the file is not held for it.
inline constexpr GUID input_decoder_query_no_file_hold = {
    0x9F44A346, 0x73F0, 0x459B, {0x98, 0x47, 0xF4, 0x86, 0x9B, 0x29, 0xBC, 0x93}};

struct input_live_info_t;
class input_live_info_list;

class input_decoder_v5 : public input_decoder_v4 {
    TAM_SERVICE_INTERFACE(input_decoder_v5, input_decoder_v4,
                          {0xD07A8EF4, 0x41C5, 0x45AD, {0x88, 0x8E, 0xDB, 0x37, 0x6D, 0x6C, 0x9B, 0xF0}})
public:
    // Position 19: appends what changed since the last call.
    virtual void get_live_info(input_live_info_list& out, abort_callback& abort) = 0;
};

class input_entry;
// Candidates in the order in which they are to be tried.
using input_entry_list = std::vector<service_ptr_t<input_entry>>;

// The registered service of one decoder component. Any thread.
class input_entry : public service_base {
    TAM_SERVICE_INTERFACE(input_entry, service_base,
                          {0x436547FC, 0xC4EF, 0x4322, {0xB5, 0x9E, 0xE6, 0x96, 0xA2, 0x5F, 0xAB, 0x2C}})
public:
    // Position 3.
    virtual bool is_our_content_type(const char* type) = 0;
    // Position 4: path and its file-name extension (without the dot).
    virtual bool is_our_path(const char* path, const char* extension) = 0;
    // Position 5. hint may be empty.
    virtual void open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr hint, const char* path,
                                   abort_callback& abort) = 0;
    // Position 6.
    virtual void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr hint, const char* path,
                                    abort_callback& abort) = 0;
    // Position 7.
    virtual void open_for_info_write(service_ptr_t<input_info_writer>& out, file_ptr hint, const char* path,
                                     abort_callback& abort) = 0;
    // Position 8: an extended data query (not used by the SDK).
    virtual void get_extended_data(service_ptr source, const GUID& what,
                                   tamberlyne_io::mem_block_container& out, abort_callback& abort) = 0;
    // Position 9.
    virtual uint32_t get_flags() = 0;

    // Appends the entries (in registry order) that the filter accepts and that
    // claim the path; true when any was appended.
    static bool g_find_inputs_by_path(input_entry_list& out, const char* path,
                                      const std::function<bool(input_entry*)>& filter = nullptr);
    static bool g_find_inputs_by_content_type(input_entry_list& out, const char* content_type,
                                              const std::function<bool(input_entry*)>& filter = nullptr);

    // Opens through the input manager. An empty result of the manager gives
    // an empty out (no exception); its I/O exceptions pass unchanged.
    static void g_open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr hint, const char* path,
                                    abort_callback& abort);
    static void g_open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr hint, const char* path,
                                     abort_callback& abort);
    static void g_open_for_info_write(service_ptr_t<input_info_writer>& out, file_ptr hint, const char* path,
                                      abort_callback& abort);
};

class input_entry_v2 : public input_entry {
    TAM_SERVICE_INTERFACE(input_entry_v2, input_entry,
                          {0x7037DF35, 0xD246, 0x4CDD, {0xB2, 0x24, 0x08, 0xCF, 0x44, 0x4C, 0xE4, 0xCE}})
public:
    // Position 10: the GUID that identifies this input; companion services
    // (album art and the like) report the same one.
    virtual GUID get_guid() = 0;
    // Position 11.
    virtual const char* get_name() = 0;
    // Position 12.
    virtual GUID get_preferences_guid() = 0;
    // Position 13.
    virtual bool is_low_merit() = 0;
};

class input_entry_v3 : public input_entry_v2 {
    TAM_SERVICE_INTERFACE(input_entry_v3, input_entry_v2,
                          {0x7099FAC8, 0x10EE, 0x4906, {0xA3, 0x13, 0xB9, 0x8C, 0x69, 0x74, 0xE7, 0xB9}})
public:
    // Position 14: opens the interface of class cls (decoder, info reader or
    // info writer); any other class throws zcl::exception_not_implemented.
    virtual void open_v3(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                         const service_ptr_t<event_logger>& logger, abort_callback& abort) = 0;
};

class input_entry_v4 : public input_entry_v3 {
    TAM_SERVICE_INTERFACE(input_entry_v4, input_entry_v3,
                          {0x09630C70, 0x03C7, 0x4A66, {0xA9, 0x36, 0x21, 0x7D, 0x80, 0x4E, 0xC9, 0xD4}})
public:
    // Position 15.
    virtual bool reserved_15() = 0;
};

// The playback engine's chooser of inputs. One process-wide instance; any
// thread.
class input_manager : public service_base {
    TAM_SERVICE_INTERFACE(input_manager, service_base,
                          {0x291FCCFD, 0xE7DE, 0x4E08, {0x8D, 0xEF, 0x6B, 0xE5, 0xF8, 0x23, 0xC4, 0x9A}})
public:
    // Position 3: the older open, without logger and pass-through flag.
    virtual service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                             GUID* out_guid) = 0;
};

class input_manager_v2 : public input_manager {
    TAM_SERVICE_INTERFACE(input_manager_v2, input_manager,
                          {0x81B36D9E, 0x4FB6, 0x4788, {0xA1, 0x2C, 0x40, 0xC0, 0x64, 0x82, 0xE5, 0xC6}})
public:
    // Position 4: an object of class cls for the path, or empty. Throws the
    // I/O exceptions (no input for the path, unsupported format, file errors).
    virtual void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                         bool pass_through, const service_ptr_t<event_logger>& logger, abort_callback& abort,
                         GUID* out_guid) = 0;
};

// Static open for info writing, retried for half a second while another
// process holds the file (exception_io_sharing_violation), 0.01 s apart.
void input_entry_open_info_write_retry(service_ptr_t<input_info_writer>& out, file_ptr hint, const char* path,
                                       abort_callback& abort);
// Whether any registered entry claims the path.
bool input_entry_any_claims_path(const char* path);
// The entry's input GUID; the null GUID for an empty entry or one older than
// version 2.
GUID input_entry_get_input_guid(const service_ptr_t<input_entry>& entry);
// The reader's file statistics in the 32-byte form; see the definition for
// where each part comes from.
void input_info_reader_get_stats2(input_info_reader& reader, t_filestats2& out, const char* path,
                                  uint32_t flags, abort_callback& abort);
