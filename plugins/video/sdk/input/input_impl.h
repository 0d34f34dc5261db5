// The input templates of the plug-in's SDK layer: an input class written
// once (open, info, decoding, tag writing) is turned into the registered
// input_entry service and, per open, into the decoder, info reader or info
// writer object the player asked for.
//
// What the input class I provides:
//   static bool g_is_our_content_type(const char* type);
//   static bool g_is_our_path(const char* path, const char* extension);
//   static GUID g_get_guid();
//   static const char* g_get_name();
//   static GUID g_get_preferences_guid();
//   static bool g_is_low_merit();
//   void set_logger(const service_ptr_t<event_logger>& logger);
//   void open(file_ptr hint, const char* path, input_open_reason reason, abort_callback& abort);
//   the reader calls (get_subsong_count, get_subsong, get_info, get_file_stats),
//   the decoder calls (decode_initialize_subsong, decode_run, decode_run_raw,
//   decode_seek, decode_can_seek, decode_get_dynamic_info,
//   decode_get_dynamic_info_track, decode_on_idle),
//   the writer calls (retag_set_info, retag_commit, remove_tags).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/zcl/exceptions.h"
#include "sdk/input/input.h"
#include "sdk/service/service.h"

namespace deridod_sdk {

enum class input_open_reason : int { info_read = 0, decode = 1, info_write = 2 };

inline const char* input_open_reason_name(input_open_reason reason) {
    switch (reason) {
    case input_open_reason::info_read: return "info_read";
    case input_open_reason::decode: return "decode";
    case input_open_reason::info_write: return "info_write";
    }
    return "?";
}

// The reader calls every role shares.
template <typename I, typename Base> class input_reader_calls_t : public Base {
public:
    I& input() { return m_input; }

    uint32_t get_subsong_count() override { return m_input.get_subsong_count(); }
    uint32_t get_subsong(uint32_t index) override { return m_input.get_subsong(index); }
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort) override {
        m_input.get_info(subsong, info, abort);
    }
    t_filestats get_file_stats(abort_callback& abort) override { return m_input.get_file_stats(abort); }

protected:
    I m_input;
};

template <typename I> class input_impl_decoder_t : public input_reader_calls_t<I, input_decoder_v4> {
public:
    void initialize(uint32_t subsong, uint32_t flags, abort_callback& abort) override {
        this->m_input.decode_initialize_subsong(subsong, flags, abort);
    }
    bool run(audio_chunk& chunk, abort_callback& abort) override { return this->m_input.decode_run(chunk, abort); }
    void seek(double seconds, abort_callback& abort) override { this->m_input.decode_seek(seconds, abort); }
    bool can_seek() override { return this->m_input.decode_can_seek(); }
    bool get_dynamic_info(file_info& info, double& offset) override {
        return this->m_input.decode_get_dynamic_info(info, offset);
    }
    bool get_dynamic_info_track(file_info& info, double& offset) override {
        return this->m_input.decode_get_dynamic_info_track(info, offset);
    }
    void on_idle(abort_callback& abort) override { this->m_input.decode_on_idle(abort); }
    bool run_raw(audio_chunk& chunk, tamberlyne_io::mem_block_container& raw, abort_callback& abort) override {
        return this->m_input.decode_run_raw(chunk, raw, abort);
    }
    void set_logger(const service_ptr_t<event_logger>& logger) override { this->m_input.set_logger(logger); }
    void set_pause(bool) override {}
    bool flush_on_pause() override { return false; }
    std::size_t extended_param(const GUID&, std::size_t, void*, std::size_t) override { return 0; }
};

template <typename I> class input_impl_reader_t : public input_reader_calls_t<I, input_info_reader_v2> {
public:
    t_filestats2 get_file_stats_ex(uint32_t, abort_callback& abort) override {
        return t_filestats2::from_legacy(this->m_input.get_file_stats(abort));
    }
};

template <typename I> class input_impl_writer_t : public input_reader_calls_t<I, input_info_writer_v2> {
public:
    void update_info(uint32_t subsong, const file_info& info, abort_callback& abort) override {
        this->m_input.retag_set_info(subsong, info, abort);
    }
    void commit(abort_callback& abort) override { this->m_input.retag_commit(abort); }
    void strip_tags(abort_callback& abort) override { this->m_input.remove_tags(abort); }
};

// The object of one role over a fresh input; opened before it is handed out.
template <typename I> struct input_impl_interface_wrapper_t {
    static service_ptr open(const GUID& cls, file_ptr hint, const char* path,
                            const service_ptr_t<event_logger>& logger, abort_callback& abort) {
        if (cls == input_decoder::class_guid || cls == input_decoder_v2::class_guid ||
            cls == input_decoder_v3::class_guid || cls == input_decoder_v4::class_guid) {
            service_ptr_t<input_impl_decoder_t<I>> made = new service_impl_t<input_impl_decoder_t<I>>();
            // The object takes the logger and drops it.
            made->input().set_logger(logger);
            made->input().open(hint, path, input_open_reason::decode, abort);
            return service_ptr(static_cast<input_decoder*>(made.get_ptr()));
        }
        if (cls == input_info_reader::class_guid || cls == input_info_reader_v2::class_guid) {
            service_ptr_t<input_impl_reader_t<I>> made = new service_impl_t<input_impl_reader_t<I>>();
            made->input().open(hint, path, input_open_reason::info_read, abort);
            return service_ptr(static_cast<input_info_reader*>(made.get_ptr()));
        }
        if (cls == input_info_writer::class_guid || cls == input_info_writer_v2::class_guid) {
            service_ptr_t<input_impl_writer_t<I>> made = new service_impl_t<input_impl_writer_t<I>>();
            made->input().open(hint, path, input_open_reason::info_write, abort);
            return service_ptr(static_cast<input_info_writer*>(made.get_ptr()));
        }
        throw zcl::exception_not_implemented();
    }
};

// The input_entry of I: its answers come from I's static calls, every open
// makes one object of input_impl_interface_wrapper_t over a fresh I.
template <typename I> class input_entry_impl_t : public input_entry_v4 {
public:
    bool is_our_content_type(const char* type) override { return I::g_is_our_content_type(type); }
    bool is_our_path(const char* path, const char* extension) override { return I::g_is_our_path(path, extension); }
    void open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr hint, const char* path,
                           abort_callback& abort) override {
        service_query_forced(out, input_impl_interface_wrapper_t<I>::open(input_decoder::class_guid, hint, path,
                                                                           nullptr, abort));
    }
    void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr hint, const char* path,
                            abort_callback& abort) override {
        service_query_forced(out, input_impl_interface_wrapper_t<I>::open(input_info_reader::class_guid, hint, path,
                                                                           nullptr, abort));
    }
    void open_for_info_write(service_ptr_t<input_info_writer>& out, file_ptr hint, const char* path,
                             abort_callback& abort) override {
        service_query_forced(out, input_impl_interface_wrapper_t<I>::open(input_info_writer::class_guid, hint, path,
                                                                           nullptr, abort));
    }
    void get_extended_data(service_ptr, const GUID&, tamberlyne_io::mem_block_container&, abort_callback&) override {}
    uint32_t get_flags() override { return 0; }
    GUID get_guid() override { return I::g_get_guid(); }
    const char* get_name() override { return I::g_get_name(); }
    GUID get_preferences_guid() override { return I::g_get_preferences_guid(); }
    bool is_low_merit() override { return I::g_is_low_merit(); }
    void open_v3(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                 const service_ptr_t<event_logger>& logger, abort_callback& abort) override {
        out = input_impl_interface_wrapper_t<I>::open(cls, hint, path, logger, abort);
    }
    bool reserved_15() override { return false; }
};

// Registers the input_entry of I.
template <typename I>
class input_factory_ex_t : public service_factory_single_t<input_entry_impl_t<I>, input_entry> {};

} // namespace deridod_sdk
