// The buffer between the renderer stream, which writes the player's PCM once,
// and any number of readers, one per HTTP request of the stream server. Every
// reader has its own absolute byte position; the writer appends and,
// separately, discards old data. Marks (shared objects such as track info)
// are tied to the write position at which they were added.
#pragma once

#include "foundation/kv/stream.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace KV {

class waitable;

class multiReadPipeImpl {
public:
    // Writes above this size are stored as blocks of at most writePiece bytes.
    static constexpr std::size_t largeWrite = 0x100000;
    static constexpr std::size_t writePiece = 0x80000;
    // "Open the oldest retained data" for client_open.
    static constexpr uint64_t oldest = ~uint64_t(0);

    // keepDistance -1: readers never make the pipe drop data by themselves.
    explicit multiReadPipeImpl(int64_t keepDistance = -1) : keepDistance_(keepDistance) {}

    // Writer side.
    void write(const void* bytes, std::size_t length);
    void close();
    void addMark(std::shared_ptr<void> mark);
    // Drops data before position, never data an open reader has still to
    // read; with partial the block holding the position is cut there. Returns
    // the start of the oldest remaining block, -1 when none remains.
    int64_t discardBefore(uint64_t position, bool partial);
    // Write position minus the furthest reader's position; with no reader,
    // minus the oldest block's start; 0 with neither.
    uint64_t lag() const;
    uint64_t writePosition() const;
    // The marks from `from` on, in position order, with their positions.
    std::vector<std::pair<uint64_t, std::shared_ptr<void>>> marksFrom(uint64_t from) const;

    // Reader side.
    uint64_t client_open(uint64_t position);
    // What is there now, without waiting; advances position. Data already
    // discarded throws std::runtime_error.
    std::size_t client_readNow(uint64_t& position, void* buffer, std::size_t count);
    // Until data past position exists or the pipe is closed; KV::user_abort
    // when the thread is asked to stop.
    void client_wait(uint64_t position);
    bool client_dataAvailable(uint64_t position) const;
    void client_close(uint64_t position);

private:
    void writeLocked(const uint8_t* bytes, std::size_t length);
    void wakeLocked();
    int64_t discardLocked(uint64_t position, bool partial);
    void keepDistanceDiscardLocked();

    mutable std::mutex lock_;
    std::map<uint64_t, std::vector<uint8_t>> blocks_;
    std::multimap<uint64_t, std::shared_ptr<void>> marks_;
    std::vector<std::shared_ptr<waitable>> waiters_;
    std::multiset<uint64_t> readers_;
    const int64_t keepDistance_;
    uint64_t writePosition_ = 0;
    bool closed_ = false;
};

// One reader of a pipe, as a stream: reads wait for the writer, and the end
// of the stream comes when the pipe is closed and drained.
class multiReadPipeReader : public streamIn {
public:
    multiReadPipeReader(std::shared_ptr<multiReadPipeImpl> pipe, uint64_t position);
    ~multiReadPipeReader() override;
    multiReadPipeReader(const multiReadPipeReader&) = delete;
    multiReadPipeReader& operator=(const multiReadPipeReader&) = delete;

    uint64_t position() const { return position_; }
    const std::shared_ptr<multiReadPipeImpl>& pipe() const { return pipe_; }
    std::size_t readAvailable(void* buffer, std::size_t n) override;
    void waitForData() override;
    bool isDataReady() override;

private:
    std::shared_ptr<multiReadPipeImpl> pipe_;
    uint64_t position_;
};

} // namespace KV
