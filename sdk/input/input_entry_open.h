// Choosing among input entries: opening an interface through one given entry
// (including the companion services that share its input GUID) and through
// the first of several candidates that succeeds.
#pragma once

#include "sdk/input/input.h"

// Opens the interface of class cls through entry: decoder, info reader and
// info writer through the entry itself; album-art extractor and editor
// instances (and the other companion class) through the companion service
// whose GUID is the entry's input GUID. No companion, or an entry older than
// version 2: exception_io_unsupported_format. Any other class:
// zcl::exception_not_implemented.
void input_entry_open_interface(service_ptr& out, input_entry& entry, const GUID& cls, file_ptr hint,
                                const char* path, const service_ptr_t<event_logger>& logger,
                                abort_callback& abort);

// Opens through the first candidate that succeeds. Candidates that do not
// handle the path are skipped; when all fail, the first data error wins over
// the first unsupported-format error. Anything else (an abort, access
// denied, not found) ends the search at once. One candidate's failure passes
// unchanged; none at all is exception_io_unsupported_format. out_guid, when
// given, receives the input GUID of the entry that succeeded.
void input_entry_open_first(service_ptr& out, const input_entry_list& candidates, const GUID& cls,
                            file_ptr hint, const char* path, const service_ptr_t<event_logger>& logger,
                            abort_callback& abort, GUID* out_guid = nullptr);

// The input GUID of entry; null when it is older than version 2.
GUID input_entry_guid(input_entry& entry);

// The three opens of an input entry, each through its open_v3 (with no
// logger); Base is input_entry_v3 or a later version.
template <typename Base> class input_entry_opens_through_v3 : public Base {
public:
    void open_for_decoding(service_ptr_t<input_decoder>& out, file_ptr hint, const char* path,
                           abort_callback& abort) override {
        openAs(out, input_decoder::class_guid, hint, path, abort);
    }
    void open_for_info_read(service_ptr_t<input_info_reader>& out, file_ptr hint, const char* path,
                            abort_callback& abort) override {
        openAs(out, input_info_reader::class_guid, hint, path, abort);
    }
    void open_for_info_write(service_ptr_t<input_info_writer>& out, file_ptr hint, const char* path,
                             abort_callback& abort) override {
        openAs(out, input_info_writer::class_guid, hint, path, abort);
    }

private:
    template <typename T>
    void openAs(service_ptr_t<T>& out, const GUID& cls, file_ptr hint, const char* path,
                abort_callback& abort) {
        service_ptr made;
        this->open_v3(made, cls, hint, path, nullptr, abort);
        service_query_forced(out, made);
    }
};
