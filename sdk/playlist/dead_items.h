// Finds the tracks whose location no longer exists: the file is gone, no
// decoder reads it, or it no longer holds that subsong. Each file is opened
// once however many tracks point into it; files on remote file systems are
// trusted (subsong 0 only) without network access.
#pragma once

#include "sdk/service/abort_callback.h"
#include "sdk/metadb/metadb.h"

#include <cstddef>
#include <functional>

// progress(done, total) is told before each file. receiver(index, dead) is
// called once per track, in list order, after every file was looked at; each
// dead one is also written to the console. False when aborted (then the
// receiver was never called).
bool metadb_check_dead_items(tamberlyne_io::abort_callback& abort,
                             const std::function<void(std::size_t done, std::size_t total)>& progress,
                             const metadb_handle_list_t& tracks,
                             const std::function<void(std::size_t index, bool dead)>& receiver);
