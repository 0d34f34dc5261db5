// Silence, windows and joined sources.
#include "encoders/sources/composite_source.h"

#include <cstring>
#include <stdexcept>

// Produces audio on demand by passing reads on to other sources, or writes zeros where there is
// nothing behind. A window turns its own frame numbers into those of the inner source and counts
// what it has delivered; a joined source keeps the index of the part being read and moves on when
// that part runs dry. Both need a seekTo before the first read, since that call moves the source
// underneath to the right frame.
size_t NullSource::readSamples(void* buffer, size_t count) {
    std::memset(buffer, 0, count * m_format.mBytesPerFrame);
    m_position += count;
    return count;
}

TrimmedSource::TrimmedSource(std::shared_ptr<ISeekableSource> inner, uint64_t start, uint64_t duration)
    : m_inner(std::move(inner)), m_start(start), m_duration(duration) {
    uint64_t length = m_inner->length();
    // Without a known length the window cannot be checked, so it is kept as given and the inner
    // source may end before it does.
    if (length == kUnknownLength) return;
    // Written as a difference so that a huge duration cannot wrap past the
    // check.
    if (start > length || (duration != kUnknownLength && duration > length - start))
        throw std::runtime_error("Start/end offset exceeds length of input file");
    if (duration == kUnknownLength) m_duration = length - start;
}

size_t TrimmedSource::readSamples(void* buffer, size_t count) {
    uint64_t remaining = m_duration - m_delivered;
    size_t n = remaining < count ? static_cast<size_t>(remaining) : count;
    if (n == 0) return 0;
    size_t got = m_inner->readSamples(buffer, n);
    // Counts what really arrived, not what was asked for, so a short read does not shorten the
    // window.
    m_delivered += got;
    return got;
}

void TrimmedSource::seekTo(int64_t frame) {
    // With start 200, frame 50 lands on inner frame 250, and 50 frames of the window then count as
    // delivered.
    m_inner->seekTo(static_cast<int64_t>(m_start + static_cast<uint64_t>(frame)));
    m_delivered = static_cast<uint64_t>(frame);
}

const TagMap& TrimmedSource::getTags() const {
    if (auto* parser = dynamic_cast<ITagParser*>(m_inner.get())) return parser->getTags();
    return m_noTags;
}

void CompositeSource::addSource(std::shared_ptr<ISeekableSource> part) {
    const AudioStreamBasicDescription& format = part->getSampleFormat();
    if (m_parts.empty())
        m_format = format;
    else if (std::memcmp(&format, &m_format, sizeof format) != 0)
        throw std::runtime_error(
            "Concatenation of multiple inputs with different sample format is not supported");
    uint64_t partLength = part->length();
    // One part of unknown length, or a sum too large, makes the whole length unknown, and it stays
    // so.
    m_length = (m_length == kUnknownLength || partLength > kUnknownLength - m_length) ? kUnknownLength
                                                                                      : m_length + partLength;
    if (auto* parser = dynamic_cast<ITagParser*>(part.get())) {
        const TagMap& tags = parser->getTags();
        if (m_tags.empty()) {
            m_tags = tags;
        } else {
            for (const auto& [name, value] : tags) {
                auto found = m_tags.find(name);
                if (found != m_tags.end() && found->second != value) m_tags.erase(found);
            }
        }
    }
    m_parts.push_back(std::move(part));
}

void CompositeSource::addSourceWithTitle(std::shared_ptr<ISeekableSource> part, const std::string& title) {
    // Passed as a copy, because the part is still needed below for its chapters and tags.
    addSource(part);
    if (auto* chapters = dynamic_cast<IChapterParser*>(part.get());
        chapters && !chapters->getChapters().empty()) {
        const auto& list = chapters->getChapters();
        m_chapters.insert(m_chapters.end(), list.begin(), list.end());
        return;
    }
    std::string name = title;
    if (auto* parser = dynamic_cast<ITagParser*>(part.get())) {
        const TagMap& tags = parser->getTags();
        if (auto found = tags.find("title"); found != tags.end()) name = found->second;
    }
    m_chapters.emplace_back(name, static_cast<double>(part->length()) / m_format.mSampleRate);
}

const ChannelLayout* CompositeSource::getChannels() const {
    return m_parts.empty() ? nullptr : m_parts.front()->getChannels();
}

size_t CompositeSource::readSamples(void* buffer, size_t count) {
    while (m_current < m_parts.size()) {
        size_t n = m_parts[m_current]->readSamples(buffer, count);
        if (n > 0) {
            m_position += n;
            return n;
        }
        // Places the next part's window at its first frame; without this a TrimmedSource would
        // read from wherever its inner source stands.
        if (++m_current < m_parts.size()) m_parts[m_current]->seekTo(0);
    }
    return 0;
}

void CompositeSource::seekTo(int64_t frame) {
    uint64_t target = static_cast<uint64_t>(frame);
    uint64_t offset = 0;
    for (uint32_t index = 0; index < m_parts.size(); ++index) {
        uint64_t partLength = m_parts[index]->length();
        // For parts of 100 and 50 frames, frame 120 fails the first test and becomes frame 20 of
        // the second part; frame 150 is in neither and throws.
        if (target >= offset && (partLength == kUnknownLength || target - offset < partLength)) {
            m_parts[index]->seekTo(static_cast<int64_t>(target - offset));
            m_current = index;
            m_position = target;
            return;
        }
        offset += partLength;
    }
    throw std::runtime_error("Invalid seek offset");
}

const TagMap& CompositeSource::getTags() const {
    if (m_tags.empty() && !m_parts.empty())
        if (auto* parser = dynamic_cast<ITagParser*>(m_parts.front().get())) return parser->getTags();
    return m_tags;
}
