#include "sdk/filesystem/archive/unpacker.h"

namespace tamberlyne_io {

void probe_file_with_services(file_ptr& out, const file_ptr& source, abort_callback& abort) {
    service_enum_t<unpacker> services;
    service_ptr_t<unpacker> service;
    while (services.next(service)) {
        source->reopen(abort);
        try {
            service->open(out, source, abort);
            return;
        } catch (const exception_io_data&) {
            // Not this service's kind of file: the next one may know it.
        }
    }
    throw exception_io_data();
}

} // namespace tamberlyne_io
