// Reorders the channels of every frame and/or gives the stream new channel
// labels; sample values and format stay as they are.
#pragma once

#include "encoders/filters/filter_base.h"

#include <cstdint>
#include <vector>

class ChannelMapper : public FilterBase {
public:
    // order: for each output channel the 1-based input channel it takes. The
    // labels come from channelMask when it is not 0, else from layoutTag when
    // it is not 0, else from the upstream's labels in the new order. Throws
    // "ChannelMapper: invalid channel order" for an entry outside the
    // upstream's channels or an order of another length.
    ChannelMapper(std::shared_ptr<ISource> upstream, const std::vector<uint32_t>& order, uint32_t channelMask,
                  uint32_t layoutTag);
    const ChannelLayout* getChannels() const override { return m_labels.empty() ? nullptr : &m_labels; }
    size_t readSamples(void* buffer, size_t count) override;

private:
    std::vector<uint32_t> m_order; // 0-based
    ChannelLayout m_labels;
    bool m_passThrough;
    std::vector<uint8_t> m_frame;
};
