// The AAC walk's fuzz harness: one input is a byte choosing the
// sampling-frequency index (modulo 12) and one access unit, walked with the
// standard tables. The same entry serves libFuzzer (LLVMFuzzerTestOneInput, in
// aac_walk_fuzz.cpp) and the unit test that runs damaged real units.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lossless_gain {

// Walks the bytes; returns normally for a unit walked or refused with
// exception_aacdec, and lets anything else escape (a fault). Also checks
// that a refused unit's bytes are unchanged by the all-or-none apply.
void aac_walk_fuzz_input(const uint8_t* data, std::size_t size);

} // namespace lossless_gain
