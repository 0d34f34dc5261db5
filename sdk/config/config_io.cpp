#include "sdk/config/config_io.h"

#include "sdk/filesystem/filesystem.h"
#include "sdk/service/core_api.h"

namespace {

// The file system that holds the profile. None may claim it while the local
// file system is not registered; the core's own service works on local paths
// and takes none then.
tamberlyne_io::filesystem::ptr profile_filesystem() {
    return tamberlyne_io::filesystem::g_get_interface(core_api::get_profile_path());
}

} // namespace

void config_io_service_v3::write(bool reset) {
    const tamberlyne_io::filesystem::ptr fs = profile_filesystem();
    if (reset)
        reset_to(fs.get_ptr());
    else
        write_to(fs.get_ptr());
}

void config_io_service_v3::quicksave() {
    quicksave_to(profile_filesystem().get_ptr());
}

namespace config_io_ops {

void write(bool reset) {
    const tamberlyne_io::filesystem::ptr fs = profile_filesystem();
    service_enum_t<config_io_service> e;
    service_ptr_t<config_io_service> service;
    while (e.next(service)) {
        service_ptr_t<config_io_service_v3> v3;
        if (service->service_query_t(v3)) {
            if (reset)
                v3->reset_to(fs.get_ptr());
            else
                v3->write_to(fs.get_ptr());
        } else {
            service->write(reset);
        }
    }
}

void quicksave() {
    const tamberlyne_io::filesystem::ptr fs = profile_filesystem();
    service_enum_t<config_io_service> e;
    service_ptr_t<config_io_service> service;
    while (e.next(service)) {
        service_ptr_t<config_io_service_v3> v3;
        service_ptr_t<config_io_service_v2> v2;
        if (service->service_query_t(v3))
            v3->quicksave_to(fs.get_ptr());
        else if (service->service_query_t(v2))
            v2->quicksave();
    }
}

} // namespace config_io_ops
