// Byte streams of the general library and the helpers built on them. Streams
// are not thread-safe: one thread uses a stream at a time. Every loop checks
// the thread's abort object (KV::abortCheck) and ends in KV::user_abort.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV {

// A source of bytes. Operations keep this order; the defaults build on
// readSome.
class streamIn {
public:
    virtual ~streamIn() = default;
    // Reads until n bytes came or the stream ended; returns the count.
    virtual std::size_t read(void* buffer, std::size_t n);
    // read, throwing invalid_input unless all n bytes came.
    virtual void readExact(void* buffer, std::size_t n);
    // Skips up to n bytes through read; returns the count.
    virtual uint64_t skip(uint64_t n);
    // skip, throwing invalid_input unless all n were skipped.
    virtual void skipExact(uint64_t n);
    // waitForData, then readAvailable; 0 means the end of the stream.
    virtual std::size_t readSome(void* buffer, std::size_t n);
    // Reads what is available without waiting (default: read).
    virtual std::size_t readAvailable(void* buffer, std::size_t n);
    // Like skip, through readAvailable.
    virtual uint64_t skipAvailable(uint64_t n);
    virtual void waitForData() {}
    virtual bool isDataReady() { return true; }
};

// A stream that can seek.
class streamInSeekable : public streamIn {
public:
    virtual bool canSeek() = 0;
    virtual void seek(uint64_t position) = 0;
    virtual uint64_t tell() = 0;
    // The size, or unknownSize.
    virtual uint64_t size() = 0;
    // The first header of that name that came with the stream's data (an
    // HTTP reply's); false, value untouched, for a stream that has none.
    // Sends nothing.
    virtual bool getHeader(std::string& value, const std::string& name) const {
        (void)value;
        (void)name;
        return false;
    }
    virtual bool isRemote() { return false; }

    static constexpr uint64_t unknownSize = ~uint64_t(0);
};

// A sink of bytes.
class streamOut {
public:
    virtual ~streamOut() = default;
    // Writes all n bytes.
    virtual void write(const void* buffer, std::size_t n) = 0;
    // Writes some bytes and returns the count (default: all of them).
    virtual std::size_t writeSome(const void* buffer, std::size_t n);
    virtual void waitWritable() {}
    virtual bool isWritable() { return true; }
};

// A buffered reader in front of another stream, which it does not own.
class streamInCache : public streamIn {
public:
    explicit streamInCache(streamIn& inner, std::size_t bufferSize = 4096);
    std::size_t readSome(void* buffer, std::size_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override;
    void waitForData() override;
    bool isDataReady() override;

private:
    std::size_t handOut(void* buffer, std::size_t n);
    streamIn& inner_;
    std::vector<uint8_t> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
};

// Reads a memory block that the caller keeps alive.
class streamInMemory : public streamInSeekable {
public:
    streamInMemory(const void* data, std::size_t size);
    std::size_t read(void* buffer, std::size_t n) override;
    uint64_t skip(uint64_t n) override;
    std::size_t readSome(void* buffer, std::size_t n) override { return read(buffer, n); }
    std::size_t readAvailable(void* buffer, std::size_t n) override { return read(buffer, n); }
    bool canSeek() override { return true; }
    // Beyond the size throws invalid_input.
    void seek(uint64_t position) override;
    uint64_t tell() override { return position_; }
    uint64_t size() override { return size_; }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// Bytes already read (kept alive by the caller) replayed in front of a stream.
class streamInPrefixed : public streamIn {
public:
    streamInPrefixed(const void* prefix, std::size_t length, streamIn& inner);
    std::size_t readSome(void* buffer, std::size_t n) override;

private:
    const uint8_t* prefix_;
    std::size_t length_;
    streamIn& inner_;
};

// At most `limit` bytes of another stream.
class streamInLimited : public streamIn {
public:
    streamInLimited(streamIn& inner, uint64_t limit);
    std::size_t read(void* buffer, std::size_t n) override;
    void readExact(void* buffer, std::size_t n) override;
    uint64_t skip(uint64_t n) override;
    void skipExact(uint64_t n) override;
    std::size_t readSome(void* buffer, std::size_t n) override;
    uint64_t remaining() const { return remaining_; }

private:
    streamIn& inner_;
    uint64_t remaining_;
};

// Several streams read one after the other. An inner stream that delivers
// nothing while it reports itself readable has ended and is dropped.
class streamInConcat : public streamIn {
public:
    explicit streamInConcat(std::vector<std::shared_ptr<streamIn>> streams);
    std::size_t read(void* buffer, std::size_t n) override;
    uint64_t skip(uint64_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override;
    uint64_t skipAvailable(uint64_t n) override;
    // Never returns before the first stream with data or the end of all.
    void waitForData() override;
    // True with data to read and at the end of all streams.
    bool isDataReady() override;

private:
    bool probe(bool wait);
    std::vector<std::shared_ptr<streamIn>> streams_;
    uint8_t lookAhead_ = 0;
    bool haveLookAhead_ = false;
};

// Reverses the byte order of every whole unit of `unitSize` bytes of another
// stream, which it does not own: unit 2 turns 01 02 03 04 into 02 01 04 03. A
// trailing piece shorter than a unit is never delivered.
class streamInByteSwap : public streamIn {
public:
    streamInByteSwap(streamIn& inner, std::size_t unitSize);
    std::size_t read(void* buffer, std::size_t n) override { return swapRead(buffer, n, false); }
    std::size_t readAvailable(void* buffer, std::size_t n) override { return swapRead(buffer, n, true); }
    void waitForData() override { inner_.waitForData(); }
    bool isDataReady() override { return inner_.isDataReady(); }

private:
    std::size_t swapRead(void* buffer, std::size_t n, bool available);
    streamIn& inner_;
    std::vector<uint8_t> unit_; // one unit: being filled, or reversed and handed out
    std::size_t unitSize_;
    bool ready_ = false;       // unit_ holds a whole reversed unit
    std::size_t position_ = 0; // next byte of a ready unit to deliver
    std::size_t buffered_ = 0; // bytes of a unit being filled
};

// Everything up to the end of the stream or `limit` bytes, whichever is first.
std::vector<uint8_t> readAll(streamIn& stream, std::size_t limit);
// readAll as text; with stripBom a leading EF BB BF of the first read goes.
std::string readAllText(streamIn& stream, std::size_t limit, bool stripBom);
// One line ended by LF; every CR is dropped. More than `limit` bytes, or the
// end of the stream before an LF, throws invalid_input.
std::string readLine(streamIn& stream, std::size_t limit);
// The same, but the end of the stream before an LF leaves the partial line in
// `out` and returns false.
bool readLine(streamIn& stream, std::string& out, std::size_t limit);
// readAll as text, without touching a BOM.
std::string readText(streamIn& stream, std::size_t limit);
// The rest of the stream: for a seekable stream of known size exactly size
// minus position bytes (fewer throw invalid_input), otherwise readAll without
// a limit. For local and memory streams; network bodies go through readAll
// with a limit.
void readWhole(streamIn& stream, std::vector<uint8_t>& out);
// The longest text readZString takes: 16 MiB.
inline constexpr std::size_t maxZStringLength = 16777216;
// Bytes up to a NUL, which is read but not kept. The end of the stream before
// the NUL, or a text that already holds maxZStringLength bytes when another
// one comes, throws invalid_input.
std::string readZString(streamIn& stream);
// key NUL value NUL ... NUL: pairs of readZString texts up to an empty key. A
// repeated key keeps its last value.
std::map<std::string, std::string> readStringMap(streamIn& stream);

// Copies until the input ends; returns the bytes copied.
uint64_t copyStream(streamIn& from, streamOut& to);
// The size; an unknown size throws invalid_input.
uint64_t requireSize(streamInSeekable& stream);

// A zeroed scratch buffer.
using scratchBuffer = std::unique_ptr<uint8_t[]>;
inline scratchBuffer makeScratch(std::size_t length) {
    return std::make_unique<uint8_t[]>(length);
}

} // namespace KV
