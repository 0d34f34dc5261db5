// The base of every chain stage: it holds the stage before it and, unless it
// says otherwise, reports that stage's length, format, layout and position.
#pragma once

#include "encoders/sources/source.h"

#include <memory>

class FilterBase : public ISource {
public:
    explicit FilterBase(std::shared_ptr<ISource> upstream) : m_upstream(std::move(upstream)) {}
    uint64_t length() const override { return m_upstream->length(); }
    const AudioStreamBasicDescription& getSampleFormat() const override {
        return m_upstream->getSampleFormat();
    }
    const ChannelLayout* getChannels() const override { return m_upstream->getChannels(); }
    uint64_t getPosition() override { return m_upstream->getPosition(); }

protected:
    std::shared_ptr<ISource> m_upstream;
};
