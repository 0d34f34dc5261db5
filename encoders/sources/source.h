// The interfaces shared by every reader, filter stage and sink of the encoders.
// Optional capabilities (tags, chapters, tag storage, finishing) are separate
// interfaces found with dynamic_cast at the point of use: an object that does
// not implement one simply lacks that capability, and the step is skipped.
// Objects are held by std::shared_ptr; each is used by one thread at a time.
#pragma once

#include "encoders/sources/coreaudio_types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Tag names compare as plain bytes, so they are case-sensitive and unique.
using TagMap = std::map<std::string, std::string>;
// A chapter is a UTF-8 title and a duration in seconds; the start of chapter n
// is the sum of the durations before it.
using Chapter = std::pair<std::string, double>;
using ChannelLayout = std::vector<AudioChannelLabel>;

// The length of a source that cannot tell how long it is.
inline constexpr uint64_t kUnknownLength = ~uint64_t(0);

class ISource {
public:
    virtual ~ISource() = default;
    // Frames delivered from position 0, or kUnknownLength; fixed while reading.
    virtual uint64_t length() const = 0;
    // Layout of the frames readSamples delivers; valid while the object lives.
    virtual const AudioStreamBasicDescription& getSampleFormat() const = 0;
    // One label per channel in stream order, or nullptr when the source has no
    // layout (never an empty layout); callers then use the default for the
    // channel count.
    virtual const ChannelLayout* getChannels() const = 0;
    // Index of the next frame readSamples delivers.
    virtual uint64_t getPosition() = 0;
    // Copies up to count whole frames into buffer (sized by the caller for
    // count frames). A short count is not the end: only 0 is. Throws
    // std::runtime_error (or the codec's exception) on damaged input.
    virtual size_t readSamples(void* buffer, size_t count) = 0;
};

class ISeekableSource : public ISource {
public:
    // Positions the source so that the next readSamples delivers frame; frames
    // decoded before are discarded. Every job calls it before its first read.
    virtual void seekTo(int64_t frame) = 0;
};

class ITagParser {
public:
    virtual ~ITagParser() = default;
    // Empty when the source has no tags.
    virtual const TagMap& getTags() const = 0;
};

class IChapterParser {
public:
    virtual ~IChapterParser() = default;
    virtual const std::vector<Chapter>& getChapters() const = 0;
};

class ITagStore {
public:
    virtual ~ITagStore() = default;
    // Stores or replaces a tag; a sink may ignore names it cannot store.
    virtual void setTag(const std::string& name, const std::string& value) = 0;
};

class IFinishWriteSink {
public:
    virtual ~IFinishWriteSink() = default;
    // Called once after the last sample was written, to patch sizes and write
    // trailing structures.
    virtual void finishWrite(const AudioFilePacketTableInfo& info) = 0;
};
