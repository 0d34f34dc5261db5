// The playback read-ahead hook: decides, for a file opened for playback,
// whether to read it through a read-ahead buffer, to load it into memory
// whole or to leave it as it is, by the buffering settings. One static
// service; stateless, any thread.
#pragma once

#include <cstddef>

#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {

class read_ahead_hook : public service_base {
    TAM_SERVICE_INTERFACE(read_ahead_hook, service_base,
                          {0x709671BF, 0x449A, 0x4DC8, {0x9F, 0xCF, 0x84, 0xB3, 0xBC, 0xEC, 0x98, 0x4D}})
public:
    using ptr = service_ptr_t<read_ahead_hook>;

    // Position 3. The file to read from instead of file: with bytes not 0 a
    // read-ahead reader of that size, otherwise what the settings ask for.
    // Deciding never fails (a failure leaves the file unbuffered); a failure
    // while making the read-ahead reader passes on. May block.
    virtual file_ptr wrap_file(const file_ptr& file, std::size_t bytes, abort_callback& abort) = 0;
    // Position 4. Replaces file (opening path for reading when file is
    // empty) by the buffered form the settings ask for; may leave it as it
    // is, and may leave an empty file empty (when nothing is to be buffered,
    // or no file system claims the path). Open failures pass on. May block.
    virtual void open_file(file_ptr& file, const char* path, abort_callback& abort) = 0;

    static ptr get() { return service_get_checked<read_ahead_hook>(); }
};

} // namespace tamberlyne_io
