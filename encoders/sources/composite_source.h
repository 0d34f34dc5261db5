// Sources that decode nothing themselves: endless silence, a window of
// another source, and several sources of one sample format played one after
// another. Delays, --start/--end windows and joined inputs are built from
// them, and the job loop reads them like any other seekable source.
#pragma once

#include "encoders/sources/source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Zeros in the given format, without end: a finite silence is a TrimmedSource
// over it.
class NullSource : public ISeekableSource {
public:
    explicit NullSource(const AudioStreamBasicDescription& format) : m_format(format) {}
    uint64_t length() const override { return kUnknownLength; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    const ChannelLayout* getChannels() const override { return nullptr; }
    uint64_t getPosition() override { return m_position; }
    size_t readSamples(void* buffer, size_t count) override;
    void seekTo(int64_t frame) override { m_position = static_cast<uint64_t>(frame); }

private:
    AudioStreamBasicDescription m_format;
    uint64_t m_position = 0;
};

// Frames [start, start + duration) of the inner source. The window is placed
// by the first seekTo; the inner source is not moved before that.
class TrimmedSource : public ISeekableSource, public ITagParser {
public:
    // duration kUnknownLength: to the end of the inner source. Throws "Start/end
    // offset exceeds length of input file" for a window beyond a known length.
    TrimmedSource(std::shared_ptr<ISeekableSource> inner, uint64_t start, uint64_t duration);
    uint64_t length() const override { return m_duration; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_inner->getSampleFormat(); }
    const ChannelLayout* getChannels() const override { return m_inner->getChannels(); }
    uint64_t getPosition() override { return m_inner->getPosition() - m_start; }
    size_t readSamples(void* buffer, size_t count) override;
    void seekTo(int64_t frame) override;
    // The inner source's tags, or none.
    const TagMap& getTags() const override;

    uint64_t start() const { return m_start; }

private:
    std::shared_ptr<ISeekableSource> m_inner;
    uint64_t m_start;
    uint64_t m_duration;
    uint64_t m_delivered = 0;
    TagMap m_noTags;
};

// Parts of one identical sample format, one after another. The tags are those
// on which the tagged parts agree; the chapters one per part added with a
// title (or the part's own chapters).
class CompositeSource : public ISeekableSource, public ITagParser, public IChapterParser {
public:
    // Throws "Concatenation of multiple inputs with different sample format is
    // not supported" and leaves the composite as it was.
    void addSource(std::shared_ptr<ISeekableSource> part);
    // Also records a chapter: the part's own chapters, else its "title" tag,
    // else title, lasting the part's length.
    void addSourceWithTitle(std::shared_ptr<ISeekableSource> part, const std::string& title);
    // Replaces the merged tags (tracks built from cue sheets carry their own).
    void setTags(TagMap tags) { m_tags = std::move(tags); }

    uint64_t length() const override { return m_length; }
    const AudioStreamBasicDescription& getSampleFormat() const override { return m_format; }
    // The first part's layout; none while there is no part.
    const ChannelLayout* getChannels() const override;
    uint64_t getPosition() override { return m_position; }
    // One call never spans two parts; a part that gives nothing is passed over.
    size_t readSamples(void* buffer, size_t count) override;
    // Throws "Invalid seek offset" for a frame no part holds (the end too).
    void seekTo(int64_t frame) override;
    const TagMap& getTags() const override;
    const std::vector<Chapter>& getChapters() const override { return m_chapters; }

    size_t partCount() const { return m_parts.size(); }

private:
    uint32_t m_current = 0;
    uint64_t m_position = 0;
    uint64_t m_length = 0;
    std::vector<std::shared_ptr<ISeekableSource>> m_parts;
    TagMap m_tags;
    std::vector<Chapter> m_chapters;
    AudioStreamBasicDescription m_format{};
};
