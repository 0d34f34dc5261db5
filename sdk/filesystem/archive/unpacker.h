// Services that open what a file holds inside it (a packed file, a playlist
// wrapped in a container), and the probe that tries each of them in turn.
#pragma once

#include "sdk/filesystem/file.h"

namespace tamberlyne_io {

class unpacker : public service_base {
    TAM_SERVICE_INTERFACE(unpacker, service_base,
                          {0x9098AF12, 0x61A3, 0x4CAA, {0x8A, 0xA9, 0xBB, 0x95, 0xC2, 0xEF, 0x83, 0x46}})
public:
    // Position 3. Opens the content of source (positioned at its start) into
    // out; throws exception_io_data when the file is not one of its kind. May
    // block.
    virtual void open(file_ptr& out, const file_ptr& source, abort_callback& abort) = 0;
};

// Asks every unpacker in turn, rewinding the file (reopen) before each; one
// that throws exception_io_data is passed over, the first that succeeds
// fills out. When none does: exception_io_data. Other failures pass on.
void probe_file_with_services(file_ptr& out, const file_ptr& source, abort_callback& abort);

} // namespace tamberlyne_io
