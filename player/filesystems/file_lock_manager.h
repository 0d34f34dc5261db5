// The program's file lock manager (sdk/filesystem/file_lock.h). One instance
// for the process; any thread may acquire and release. One lock guards all
// tables; it is never held while waiting or while an interrupt runs.
#pragma once

#include "sdk/filesystem/file_lock.h"

namespace tamberlyne_io {

class file_lock_manager_impl : public file_lock_manager_v2 {
public:
    file_lock::ptr acquire(const char* path, unsigned type, abort_callback& abort) override;
    service_ptr acquire_read_v2(const char* path, const file_lock_interrupt::ptr& interrupt,
                                abort_callback& abort) override;
};

file_lock_manager::ptr file_lock_manager_get();

} // namespace tamberlyne_io
