// The AAC walk's fuzz harness. Built into the gain tests, and alone with
// libFuzzer: clang++ -fsanitize=fuzzer,address -DTAM_AAC_LIBFUZZER -I. this
// file player/tools/gain/aac_walk.cpp player/tools/gain/aac_tables.cpp.
#include "player/tools/gain/tests/support/aac_walk_fuzz.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/tools/gain/aac_walk.h"

namespace lossless_gain {

void aac_walk_fuzz_input(const uint8_t* data, std::size_t size) {
    // The first byte chooses the rate's band tables; the walk reads only the
    // copy, exactly as long as the unit, so a read past it is one past an
    // allocation.
    const uint32_t index = size > 0 ? data[0] % 12 : 4;
    std::vector<uint8_t> unit(data, data + size);
    const aac_stream_format format{2, index};
    try {
        aac_standard_walker().gain_positions(unit.data(), unit.size(), format);
    } catch (const exception_aacdec&) {
    }
    try {
        aac_standard_walker().apply(unit.data(), unit.size(), format, 5);
    } catch (const exception_aacdec&) {
        // All or none: a refused unit is as it came.
        if (size > 0 && std::memcmp(unit.data(), data, size) != 0) std::abort();
    }
}

} // namespace lossless_gain

#ifdef TAM_AAC_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lossless_gain::aac_walk_fuzz_input(data, size);
    return 0;
}
#endif
