// Which audio stream of a multi-stream file the user chose to hear. Decoders
// that can decode any one stream of a file ask the choice store while they
// open it; the choice is kept per decoder and path.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/filesystem/file.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

// The audio streams of one opened file. The input manager opens it like a
// decoder, through the input_stream_selector of the entry that claims the
// path. Any one thread at a time.
class input_stream_info_reader : public service_base {
    TAM_SERVICE_INTERFACE(input_stream_info_reader, service_base,
                          {0x934F1361, 0x9C18, 0x497A, {0xB6, 0xEF, 0xC0, 0x4E, 0xA1, 0x66, 0x3E, 0xAB}})
public:
    // Position 3. At least 1.
    virtual uint32_t stream_count() = 0;
    // Position 4. Fills info with stream index's technical fields; an index
    // at or past stream_count throws an I/O exception.
    virtual void get_stream_info(uint32_t index, file_info& info, tamberlyne_io::abort_callback& abort) = 0;
    // Position 5. The stream decoded when no choice is stored.
    virtual uint32_t default_stream() = 0;
};

// Names the input entry (by its GUID) whose files may hold several audio
// streams, so that the user is offered a choice for them, and opens the
// stream reader of a path for that entry.
class input_stream_selector : public service_base {
    TAM_SERVICE_INTERFACE(input_stream_selector, service_base,
                          {0xB53B66F2, 0x7CD3, 0x4CE2, {0xBF, 0x63, 0x7B, 0xCF, 0xCF, 0xA1, 0xB2, 0x8F}})
public:
    // Position 3.
    virtual GUID get_guid() = 0;
    // Position 4. hint may be empty. Failures are the I/O exceptions.
    virtual service_ptr_t<input_stream_info_reader> open(tamberlyne_io::file_ptr hint, const char* path,
                                                         tamberlyne_io::abort_callback& abort) = 0;
};

// The stored choices. One object; any thread.
class stream_choice_store : public service_base {
    TAM_SERVICE_INTERFACE(stream_choice_store, service_base,
                          {0x2A511979, 0x2E57, 0x438A, {0x9A, 0x6E, 0x37, 0x3C, 0x25, 0x02, 0xD7, 0x63}})
public:
    // The older class the same object answers.
    static constexpr GUID legacy_class_guid = {
        0x99EFD9DE, 0x06B2, 0x49B2, {0x8C, 0x49, 0xE2, 0x7F, 0xA3, 0x55, 0x49, 0xF1}};

    // Position 3. The chosen zero-based stream index; -1 when none is stored.
    virtual int32_t get_choice(const GUID& decoder, const char* path) = 0;
    // Position 4. Stores the choice and has the track database read the
    // file's info again.
    virtual void set_choice(const GUID& decoder, const char* path, int32_t index) = 0;
};

// The configuration setting that holds the choice for the decoder and path:
// "streamChoice." and the decimal of the two 64-bit little-endian halves of
// the MD5 of "<decoder GUID>:<path>", combined by exclusive or.
std::string stream_choice_setting_name(const GUID& decoder, const char* path);

// The stream a decoder opens: the stored choice when it is an index below
// count, else default_stream. Without a store the default. Any thread.
uint32_t stream_choice_pick(const GUID& decoder, const char* path, uint32_t count, uint32_t default_stream);
