// The input manager's later operations (listing and matching the installed
// inputs, the open with flags) and the content recognition that inputs offer
// for files whose extension belongs to another format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/input/input.h"
#include "sdk/playback/stream_choice.h"

// Flag bits of input_manager_v3::open_with_flags.
namespace input_open_flags {
// Redirecting inputs (those that hand a path on to other tracks) are not asked.
inline constexpr uint32_t skip_redirects = 1;
// The result is not wrapped by the info filters, and the filters offer no
// substitute when the open fails.
inline constexpr uint32_t no_info_filters = 2;
} // namespace input_open_flags

// Bits of input_entry::get_flags that the manager looks at.
namespace input_entry_flags {
inline constexpr uint32_t redirect = 1;
inline constexpr uint32_t flag2 = 2;
} // namespace input_entry_flags

// Any thread; every operation may block on the decoder list lock briefly.
class input_manager_v3 : public input_manager_v2 {
    TAM_SERVICE_INTERFACE(input_manager_v3, input_manager_v2,
                          {0xC1C414BE, 0x074F, 0x41F0, {0xB8, 0x7F, 0x29, 0x2E, 0xAD, 0x50, 0xC0, 0x76}})
public:
    // Position 5: every installed input (non-decoders included), disabled
    // decoders left out, in the user's priority order.
    virtual void enum_inputs(input_entry_list& out) = 0;
    // Position 6: the bits of mask for which an enabled input whose flags
    // share them claims the path; 0 for a mask of 0.
    virtual uint32_t match_path(const char* path, uint32_t mask) = 0;
    // Position 7: the same for a content type.
    virtual uint32_t match_content_type(const char* type, uint32_t mask) = 0;
    // Position 8: the full open (input_open_flags bits). cls is one of the six
    // classes the manager opens; any other throws
    // zcl::exception_not_implemented before anything is touched. Failures are
    // the I/O exceptions; exception_aborted when abort is set.
    virtual void open_with_flags(service_ptr& out, const GUID& cls, file_ptr hint, const char* path,
                                 uint32_t flags, const service_ptr_t<event_logger>& logger,
                                 abort_callback& abort, GUID* out_guid) = 0;
};

// Inputs that recognise their format from the first bytes of a file. Asked
// only when the plain open failed and the user lets the manager look at the
// content. Any thread.
class input_entry_content_claim : public service_base {
    TAM_SERVICE_INTERFACE(input_entry_content_claim, service_base,
                          {0x23EF3CEF, 0x20AF, 0x493E, {0x8B, 0xC9, 0x4D, 0xCB, 0x24, 0xF3, 0x5A, 0xF6}})
public:
    // Position 3: head holds the first head_size bytes of the file (at most
    // 64 KiB); file_size is filesize_invalid when unknown. Must not block.
    virtual bool claims_content(const void* head, std::size_t head_size, uint64_t file_size) = 0;
};

// The interface class GUID of the stream-information reader the manager opens
// for the audio stream choice.
inline constexpr GUID input_stream_info_reader_guid = input_stream_info_reader::class_guid;
