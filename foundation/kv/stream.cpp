#include "foundation/kv/stream.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"

#include <algorithm>
#include <cstring>

namespace KV {

std::size_t streamIn::read(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        abortCheck();
        const std::size_t got = readSome(out + done, n - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

void streamIn::readExact(void* buffer, std::size_t n) {
    if (read(buffer, n) != n) throw invalid_input();
}

uint64_t streamIn::skip(uint64_t n) {
    uint8_t scratch[256];
    uint64_t done = 0;
    while (done < n) {
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(n - done, sizeof scratch));
        const std::size_t got = read(scratch, piece);
        done += got;
        if (got < piece) break;
    }
    return done;
}

void streamIn::skipExact(uint64_t n) {
    if (skip(n) != n) throw invalid_input();
}

std::size_t streamIn::readSome(void* buffer, std::size_t n) {
    waitForData();
    return readAvailable(buffer, n);
}

std::size_t streamIn::readAvailable(void* buffer, std::size_t n) {
    return read(buffer, n);
}

uint64_t streamIn::skipAvailable(uint64_t n) {
    uint8_t scratch[256];
    uint64_t done = 0;
    while (done < n) {
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(n - done, sizeof scratch));
        const std::size_t got = readAvailable(scratch, piece);
        done += got;
        if (got < piece) break;
    }
    return done;
}

std::size_t streamOut::writeSome(const void* buffer, std::size_t n) {
    write(buffer, n);
    return n;
}

streamInCache::streamInCache(streamIn& inner, std::size_t bufferSize)
    : inner_(inner), buffer_(std::max<std::size_t>(bufferSize, 1)) {}

std::size_t streamInCache::handOut(void* buffer, std::size_t n) {
    const std::size_t count = std::min(n, end_ - position_);
    std::memcpy(buffer, buffer_.data() + position_, count);
    position_ += count;
    return count;
}

std::size_t streamInCache::readSome(void* buffer, std::size_t n) {
    if (n == 0) return 0;
    if (position_ == end_) {
        position_ = 0;
        end_ = inner_.readSome(buffer_.data(), buffer_.size());
    }
    return handOut(buffer, n);
}

std::size_t streamInCache::readAvailable(void* buffer, std::size_t n) {
    if (n == 0) return 0;
    if (position_ == end_) {
        position_ = 0;
        end_ = inner_.readAvailable(buffer_.data(), buffer_.size());
    }
    return handOut(buffer, n);
}

void streamInCache::waitForData() {
    if (position_ == end_) inner_.waitForData();
}

bool streamInCache::isDataReady() {
    return position_ != end_ || inner_.isDataReady();
}

streamInMemory::streamInMemory(const void* data, std::size_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(size) {}

std::size_t streamInMemory::read(void* buffer, std::size_t n) {
    const std::size_t count = std::min(n, size_ - position_);
    if (count) std::memcpy(buffer, data_ + position_, count);
    position_ += count;
    return count;
}

uint64_t streamInMemory::skip(uint64_t n) {
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(n, size_ - position_));
    position_ += count;
    return count;
}

void streamInMemory::seek(uint64_t position) {
    if (position > size_) throw invalid_input();
    position_ = static_cast<std::size_t>(position);
}

streamInPrefixed::streamInPrefixed(const void* prefix, std::size_t length, streamIn& inner)
    : prefix_(static_cast<const uint8_t*>(prefix)), length_(length), inner_(inner) {}

std::size_t streamInPrefixed::readSome(void* buffer, std::size_t n) {
    if (length_ > 0) {
        const std::size_t count = std::min(n, length_);
        std::memcpy(buffer, prefix_, count);
        prefix_ += count;
        length_ -= count;
        return count;
    }
    return inner_.readSome(buffer, n);
}

streamInLimited::streamInLimited(streamIn& inner, uint64_t limit) : inner_(inner), remaining_(limit) {}

std::size_t streamInLimited::read(void* buffer, std::size_t n) {
    const std::size_t got = inner_.read(buffer, static_cast<std::size_t>(std::min<uint64_t>(n, remaining_)));
    remaining_ -= got;
    return got;
}

void streamInLimited::readExact(void* buffer, std::size_t n) {
    if (n > remaining_) throw invalid_input();
    inner_.readExact(buffer, n);
    remaining_ -= n;
}

uint64_t streamInLimited::skip(uint64_t n) {
    const uint64_t done = inner_.skip(std::min(n, remaining_));
    remaining_ -= done;
    return done;
}

void streamInLimited::skipExact(uint64_t n) {
    if (n > remaining_) throw invalid_input();
    inner_.skipExact(n);
    remaining_ -= n;
}

std::size_t streamInLimited::readSome(void* buffer, std::size_t n) {
    const std::size_t got =
        inner_.readSome(buffer, static_cast<std::size_t>(std::min<uint64_t>(n, remaining_)));
    remaining_ -= got;
    return got;
}

std::vector<uint8_t> readAll(streamIn& stream, std::size_t limit) {
    std::vector<uint8_t> data;
    std::size_t capacity = std::min<std::size_t>(limit, 1024);
    while (data.size() < limit) {
        const std::size_t held = data.size();
        if (held == capacity) capacity = std::min(capacity * 2, limit);
        data.resize(capacity);
        const std::size_t got = stream.read(data.data() + held, capacity - held);
        data.resize(held + got);
        if (got < capacity - held) break;
    }
    return data;
}

std::string readAllText(streamIn& stream, std::size_t limit, bool stripBom) {
    const std::vector<uint8_t> data = readAll(stream, limit);
    std::size_t skip = 0;
    if (stripBom && data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) skip = 3;
    return std::string(data.begin() + static_cast<std::ptrdiff_t>(skip), data.end());
}

bool readLine(streamIn& stream, std::string& out, std::size_t limit) {
    out.clear();
    for (;;) {
        char c;
        if (stream.read(&c, 1) == 0) return false;
        if (c == '\n') return true;
        if (c == '\r') continue;
        if (out.size() >= limit) throw invalid_input();
        out += c;
    }
}

std::string readLine(streamIn& stream, std::size_t limit) {
    std::string line;
    if (!readLine(stream, line, limit)) throw invalid_input();
    return line;
}

std::string readText(streamIn& stream, std::size_t limit) {
    return readAllText(stream, limit, false);
}

void readWhole(streamIn& stream, std::vector<uint8_t>& out) {
    if (auto* seekable = dynamic_cast<streamInSeekable*>(&stream)) {
        const uint64_t size = seekable->size();
        if (size != streamInSeekable::unknownSize) {
            const uint64_t position = seekable->tell();
            if (position > size) throw invalid_input();
            out.resize(static_cast<std::size_t>(size - position));
            stream.readExact(out.data(), out.size());
            return;
        }
    }
    out = readAll(stream, SIZE_MAX);
}

std::string readZString(streamIn& stream) {
    std::string text;
    for (;;) {
        char c;
        stream.readExact(&c, 1);
        if (c == 0) return text;
        if (text.size() >= maxZStringLength) throw invalid_input();
        text += c;
    }
}

std::map<std::string, std::string> readStringMap(streamIn& stream) {
    std::map<std::string, std::string> map;
    for (;;) {
        std::string key = readZString(stream);
        if (key.empty()) return map;
        map[std::move(key)] = readZString(stream);
    }
}

streamInConcat::streamInConcat(std::vector<std::shared_ptr<streamIn>> streams)
    : streams_(std::move(streams)) {}

bool streamInConcat::probe(bool wait) {
    if (haveLookAhead_) return true;
    while (!streams_.empty()) {
        streamIn& first = *streams_.front();
        if (wait) {
            first.waitForData();
        } else if (!first.isDataReady()) {
            return false;
        }
        if (first.readAvailable(&lookAhead_, 1) == 1) {
            haveLookAhead_ = true;
            return true;
        }
        streams_.erase(streams_.begin());
    }
    return true; // the end of every stream
}

bool streamInConcat::isDataReady() {
    return probe(false);
}

void streamInConcat::waitForData() {
    probe(true);
}

std::size_t streamInConcat::readAvailable(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    if (n > 0 && haveLookAhead_) {
        out[done++] = lookAhead_;
        haveLookAhead_ = false;
    }
    while (done < n && !streams_.empty()) {
        streamIn& first = *streams_.front();
        if (!first.isDataReady()) break;
        const std::size_t got = first.readAvailable(out + done, n - done);
        if (got == 0) {
            streams_.erase(streams_.begin());
            continue;
        }
        done += got;
    }
    return done;
}

std::size_t streamInConcat::read(void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        abortCheck();
        waitForData();
        if (!haveLookAhead_ && streams_.empty()) break;
        done += readAvailable(out + done, n - done);
    }
    return done;
}

uint64_t streamInConcat::skipAvailable(uint64_t n) {
    uint8_t scratch[256];
    uint64_t done = 0;
    while (done < n) {
        const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(n - done, sizeof scratch));
        const std::size_t got = readAvailable(scratch, piece);
        if (got == 0) break;
        done += got;
    }
    return done;
}

uint64_t streamInConcat::skip(uint64_t n) {
    uint64_t done = 0;
    while (done < n) {
        abortCheck();
        waitForData();
        const uint64_t got = skipAvailable(n - done);
        if (got == 0) break;
        done += got;
    }
    return done;
}

streamInByteSwap::streamInByteSwap(streamIn& inner, std::size_t unitSize)
    : inner_(inner), unit_(unitSize == 0 ? 1 : unitSize), unitSize_(unitSize == 0 ? 1 : unitSize) {}

std::size_t streamInByteSwap::swapRead(void* buffer, std::size_t n, bool available) {
    auto* out = static_cast<uint8_t*>(buffer);
    const auto pull = [&](uint8_t* to, std::size_t count) {
        return available ? inner_.readAvailable(to, count) : inner_.read(to, count);
    };
    std::size_t done = 0;
    while (done < n) {
        if (ready_) {
            // A whole unit, already reversed: hand out what is left of it.
            const std::size_t piece = std::min(n - done, unitSize_ - position_);
            std::memcpy(out + done, unit_.data() + position_, piece);
            position_ += piece;
            done += piece;
            if (position_ == unitSize_) ready_ = false, position_ = 0, buffered_ = 0;
            continue;
        }
        if (buffered_ == 0 && n - done >= unitSize_) {
            const std::size_t whole = (n - done) / unitSize_ * unitSize_;
            const std::size_t got = pull(out + done, whole);
            const std::size_t units = got / unitSize_;
            for (std::size_t u = 0; u < units; ++u)
                std::reverse(out + done + u * unitSize_, out + done + (u + 1) * unitSize_);
            // The bytes of a unit cut short wait in the unit buffer for the
            // rest of it.
            buffered_ = got - units * unitSize_;
            std::memcpy(unit_.data(), out + done + units * unitSize_, buffered_);
            done += units * unitSize_;
            if (got < whole) break; // the inner stream has no more for now, or ended
            continue;
        }
        buffered_ += pull(unit_.data() + buffered_, unitSize_ - buffered_);
        if (buffered_ < unitSize_) break;
        std::reverse(unit_.begin(), unit_.end());
        ready_ = true;
        position_ = 0;
    }
    return done;
}

uint64_t copyStream(streamIn& from, streamOut& to) {
    std::vector<uint8_t> buffer(0x20000);
    uint64_t total = 0;
    for (;;) {
        from.waitForData();
        const std::size_t got = from.readSome(buffer.data(), buffer.size());
        if (got == 0) return total;
        to.write(buffer.data(), got);
        total += got;
    }
}

uint64_t requireSize(streamInSeekable& stream) {
    const uint64_t size = stream.size();
    if (size == streamInSeekable::unknownSize) throw invalid_input();
    return size;
}

} // namespace KV
