// The AAC walk's fuzz harness. Built into the gain tests, and alone with
// libFuzzer: clang++ -fsanitize=fuzzer,address -DTAM_AAC_LIBFUZZER -I. this
// file player/tools/gain/aac_walk.cpp player/tools/gain/aac_tables.cpp.
#include "player/tools/gain/tests/support/aac_walk_fuzz.h"

#include <cstdlib>
#include <vector>

#include "player/tools/gain/aac_walk.h"

namespace lossless_gain {

void aac_walk_fuzz_input(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    // The first byte chooses the band tables; the walk reads only a copy of
    // the rest, exactly as long as the unit, so a read past it is one past
    // an allocation.
    const aac_stream_format format{2, uint32_t(data[0] % 12)};
    const std::vector<uint8_t> unit(data + 1, data + size);
    std::vector<uint8_t> copy = unit;
    try {
        aac_standard_walker().gain_positions(copy.data(), copy.size(), format);
    } catch (const exception_aacdec&) {
    }
    try {
        aac_standard_walker().apply(copy.data(), copy.size(), format, 5);
    } catch (const exception_aacdec&) {
        // All or none: a refused unit is as it came.
        if (copy != unit) std::abort();
    }
}

} // namespace lossless_gain

#ifdef TAM_AAC_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lossless_gain::aac_walk_fuzz_input(data, size);
    return 0;
}
#endif
