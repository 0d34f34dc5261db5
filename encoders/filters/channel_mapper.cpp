// Channel reordering and relabelling.
#include "encoders/filters/channel_mapper.h"

#include "encoders/sources/channel_layout.h"

#include <cstring>
#include <stdexcept>

ChannelMapper::ChannelMapper(std::shared_ptr<ISource> upstream, const std::vector<uint32_t>& order,
                             uint32_t channelMask, uint32_t layoutTag)
    : FilterBase(std::move(upstream)) {
    // Read through m_upstream, because the parameter was moved into the base class and is empty by
    // now.
    const uint32_t channels = m_upstream->getSampleFormat().mChannelsPerFrame;
    if (order.size() != channels) throw std::runtime_error("ChannelMapper: invalid channel order");
    m_passThrough = true;
    for (size_t i = 0; i < order.size(); ++i) {
        // Zero is refused before the step to 0-based indices, where it would wrap. An input may be
        // used twice: {1, 1} copies channel 1 to both outputs.
        if (order[i] < 1 || order[i] > channels)
            throw std::runtime_error("ChannelMapper: invalid channel order");
        m_order.push_back(order[i] - 1);
        // As many strictly rising entries as there are channels can only be 1, 2, 3 and so on, so
        // no sample has to move.
        if (i > 0 && order[i - 1] >= order[i]) m_passThrough = false;
    }
    if (channelMask) {
        m_labels = channelLabelsFromBitmap(channelMask);
    } else if (layoutTag) {
        AudioChannelLayout layout{};
        layout.mChannelLayoutTag = layoutTag;
        m_labels = channelLabelsForLayout(layout);
    } else if (const ChannelLayout* labels = m_upstream->getChannels()) {
        // The labels travel with their channels: order {2, 1} turns L R into R L.
        for (uint32_t index : m_order)
            m_labels.push_back(labels->at(index));
    }
}

size_t ChannelMapper::readSamples(void* buffer, size_t count) {
    size_t n = m_upstream->readSamples(buffer, count);
    if (m_passThrough) return n;
    const size_t frameBytes = m_upstream->getSampleFormat().mBytesPerFrame;
    const size_t width = frameBytes / m_order.size();
    // Each frame is reordered from a copy. In place, order {2, 1} would overwrite input channel 1
    // before output 2 had read it.
    m_frame.resize(frameBytes);
    auto* frame = static_cast<uint8_t*>(buffer);
    for (size_t f = 0; f < n; ++f, frame += frameBytes) {
        std::memcpy(m_frame.data(), frame, frameBytes);
        for (size_t c = 0; c < m_order.size(); ++c)
            std::memcpy(frame + c * width, m_frame.data() + m_order[c] * width, width);
    }
    return n;
}
