// Channel masks: one bit per speaker position, bit 0 front left, in the bit
// order of the WAVEFORMATEXTENSIBLE speaker flags that files and devices use.
#pragma once

#include <cstdint>

namespace zcl {
class string_base;
}

// The usual speaker layout for a channel count: 0 for 0 channels, the
// conventional layout for 1 to 8 and 10 channels, otherwise the lowest `count`
// bits. Throws tamberlyne_io::exception_io_data for more than 32 channels.
// Any thread.
uint32_t channel_config_from_count(unsigned count);

// Replaces out with the speaker names of the set bits from bit 0 upwards,
// separated by single spaces ("FL FR FC LFE BL BR"); bits without a name read
// "?". A mask of 0 gives an empty text. Any thread.
void channel_mask_to_text(uint32_t mask, zcl::string_base& out);
