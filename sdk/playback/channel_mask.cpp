#include "sdk/playback/channel_mask.h"

#include "foundation/zcl/stringLite.h"
#include "sdk/service/exceptions.h"

#include <iterator>
#include <string>

namespace {

const char* const speaker_names[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FCL", "FCR", "BC",
                                     "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

// Index = channel count. Counts 3 and 5 are 2.1 and 4.1 (no centre), the
// layouts that decoders give those counts. 9 channels have no conventional
// layout; their 0 falls through to the lowest nine bits.
const uint32_t default_masks[] = {0, 4, 3, 11, 51, 59, 63, 1807, 1599, 0, 1791};

} // namespace

uint32_t channel_config_from_count(unsigned count) {
    if (count == 0) return 0;
    if (count > 32) throw tamberlyne_io::exception_io_data();
    if (count < std::size(default_masks) && default_masks[count] != 0) return default_masks[count];
    return count == 32 ? 0xFFFFFFFFu : (uint32_t(1) << count) - 1;
}

void channel_mask_to_text(uint32_t mask, zcl::string_base& out) {
    std::string text;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(mask & (uint32_t(1) << bit))) continue;
        if (!text.empty()) text += ' ';
        text += bit < std::size(speaker_names) ? speaker_names[bit] : "?";
    }
    out.set_bounded(text.c_str(), text.size());
}
