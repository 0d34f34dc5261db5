// The input manager: turns a path (and perhaps a file already open) into a
// decoder, info reader, info writer, album-art instance or stream-information
// reader, asking the installed inputs in the user's priority order, with
// recovery of files whose extension belongs to another format and the info
// filters around the result.
#pragma once

#include "player/playback/input/decoder_priority.h"
#include "player/playback/input/info_filters.h"
#include "sdk/input/input_manager_v3.h"

namespace tlyn {

// Any thread; opens from several threads run side by side (the decoder lists
// serialise their own work).
class input_manager_impl : public input_manager_v3 {
public:
    input_manager_impl(decoder_priority& decoders, info_filter_manager& filters);

    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                     GUID* out_guid) override;
    // pass_through skips redirecting inputs.
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool pass_through,
                 const service_ptr_t<event_logger>& logger, abort_callback& abort, GUID* out_guid) override;
    void enum_inputs(input_entry_list& out) override;
    uint32_t match_path(const char* path, uint32_t mask) override;
    uint32_t match_content_type(const char* type, uint32_t mask) override;
    void open_with_flags(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, uint32_t flags,
                         const service_ptr_t<event_logger>& logger, abort_callback& abort,
                         GUID* out_guid) override;

    // 2 when an enabled input whose flags have bit 1 claims the path of any
    // track, else 0.
    uint32_t tracks_claimed_by_flag2(const std::vector<const char*>& paths);

    // The plain open, without recovery and filters. Throws what the Parts of
    // the open throw; never returns empty.
    service_ptr open_nohook(const GUID& cls, file_ptr& file, const char* path, bool skip_redirects,
                            const service_ptr_t<event_logger>& logger, abort_callback& abort, GUID* out_guid);
    // The wrong-extension recovery: an object opened by the input that
    // recognises the content, or empty when there is none to try.
    service_ptr open_checked(const GUID& cls, file_ptr& file, const char* path, bool skip_redirects,
                             const service_ptr_t<event_logger>& logger, abort_callback& abort,
                             GUID* out_guid);

private:
    bool skip_candidate(input_entry& entry, bool skip_redirects);
    // The enabled inputs in priority order (decoders and non-decoders alike).
    input_entry_list enabled_inputs();

    decoder_priority& m_decoders;
    info_filter_manager& m_filters;
};

// The program's input manager (the registered service object).
input_manager_impl& input_manager_get_impl();

// The manager's functions for the other parts of playback, the media library
// and the ReplayGain scanner; any thread.
inline void sort_inputs_by_priority(input_entry_list& list) {
    decoder_priority_get().sort_inputs(list);
}
inline std::set<GUID, zcl::guid_less> list_all_input_guids() {
    return decoder_priority_get().list_all_input_guids();
}
inline void decoder_order_sync() {
    decoder_priority_get().sync();
}
inline uint32_t tracks_claimed_by_flag2(const std::vector<const char*>& paths) {
    return input_manager_get_impl().tracks_claimed_by_flag2(paths);
}

// Whether the class is one of the six the manager opens.
bool input_manager_opens_class(const GUID& cls);

// Size of the head of a file that content recognition looks at.
inline constexpr std::size_t input_content_probe_size = 65536;

} // namespace tlyn
