// Rewriters of one file format's layout: format components offer them so
// that files can lose excess padding and carry their tags in front of the
// other content. Several may exist; they are asked in registration order.
#pragma once

#include "sdk/service/abort_callback.h"
#include "sdk/service/service.h"

class file_optimizer : public service_base {
    TAM_SERVICE_INTERFACE(file_optimizer, service_base,
                          {0x933DC1B8, 0xBCE8, 0x4A0A, {0xA4, 0x53, 0xBF, 0x4E, 0x6B, 0xCD, 0xB0, 0xF9}})
public:
    // Position 3. Whether the file may be one of this optimizer's format;
    // extension is the path's, without the dot. Any thread.
    virtual bool can_optimize(const char* path, const char* extension) = 0;
    // Position 4. Rewrites the file; minimize drops all padding rather than
    // only the excess. true: the file was handled; false: not this
    // optimizer's file. Throws I/O exceptions. Worker thread.
    virtual bool optimize(const char* path, bool minimize, tamberlyne_io::abort_callback& abort) = 0;
};
