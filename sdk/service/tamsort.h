// Parallel in-place quicksort through a compare-and-swap callback, with
// randomised median-of-three pivots and equal keys spread over both sides.
// The halves of a partition run on the CPU thread pool while threads remain.
#pragma once

#include <cstddef>

#include "foundation/zcl/containers/sort.h"
#include "sdk/service/random_generator.h"

namespace tamberlyne_io {
class abort_callback;
}

namespace tamsort {

// A generator of its own: a new random_generator_service instance seeded
// from the time-stamp counter when the program has the service, else the
// same generator kept here. One user at a time.
class random_source {
public:
    random_source();
    // A number in 0 .. n - 1 (0 for 0).
    uint32_t below(uint32_t n);

private:
    service_ptr_t<random_generator_service> m_service;
    mersenne_twister_state m_state;
};

// Sorts positions 0 .. count - 1 with up to `threads` threads. compare and
// swap are called concurrently only for disjoint positions. Throws
// exception_aborted when abort is set (the items are then in some order).
// Blocks until done.
void newsort(zcl::sort_callback& callback, std::size_t count, std::size_t threads,
             tamberlyne_io::abort_callback& abort);

} // namespace tamsort
