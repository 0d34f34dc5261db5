/*
 * Holds a byte stream, written once, for several readers that each move at their own pace. Data
 * sits in blocks keyed by absolute stream position, and marks are keyed the same way. Each open
 * reader has its position in readers_, and the slowest one limits what may be discarded. One mutex
 * guards this state; methods ending in Locked expect it held, and waiting happens outside it.
 */
#include "plugins/upnp/output/multi_read_pipe.h"

#include "foundation/kv/abort.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace KV {

void multiReadPipeImpl::write(const void* bytes, std::size_t length) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    if (length > largeWrite) {
        // Splits before locking, since each inner call takes the mutex itself; other threads can
        // get in between pieces. writePiece must not exceed largeWrite, or the splitting would
        // never end.
        for (std::size_t done = 0; done < length; done += writePiece)
            write(data + done, std::min(writePiece, length - done));
        return;
    }
    // An empty block would occupy the key of the next write, whose emplace would then store
    // nothing.
    if (length == 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    writeLocked(data, length);
}

void multiReadPipeImpl::writeLocked(const uint8_t* bytes, std::size_t length) {
    blocks_.emplace(writePosition_, std::vector<uint8_t>(bytes, bytes + length));
    writePosition_ += length;
    wakeLocked();
}

// Each waiter is woken once and forgotten; a reader that waits again registers a new object.
void multiReadPipeImpl::wakeLocked() {
    for (const auto& waiter : waiters_)
        waiter->set();
    waiters_.clear();
}

void multiReadPipeImpl::close() {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    closed_ = true;
    wakeLocked();
}

void multiReadPipeImpl::addMark(std::shared_ptr<void> mark) {
    std::lock_guard<std::mutex> hold(lock_);
    // The upper bound as hint keeps marks at one position in the order they were added.
    marks_.emplace_hint(marks_.upper_bound(writePosition_), writePosition_, std::move(mark));
}

int64_t multiReadPipeImpl::discardBefore(uint64_t position, bool partial) {
    std::lock_guard<std::mutex> hold(lock_);
    return discardLocked(position, partial);
}

// Returns the position of the oldest byte still held, or -1 for none. With blocks at 0 (100 bytes)
// and 100 (50 bytes), a cut at 120 drops the first; partial also trims the second to 30 bytes at
// 120.
int64_t multiReadPipeImpl::discardLocked(uint64_t position, bool partial) {
    if (!readers_.empty()) position = std::min(position, *readers_.begin());
    for (auto block = blocks_.begin(); block != blocks_.end();) {
        const uint64_t end = block->first + block->second.size();
        if (end <= position) {
            block = blocks_.erase(block);
            continue;
        }
        if (partial && block->first < position) {
            std::vector<uint8_t> rest(block->second.begin() + std::ptrdiff_t(position - block->first),
                                      block->second.end());
            blocks_.erase(block);
            blocks_.emplace(position, std::move(rest));
        }
        break;
    }
    // The marks at the last marked position at or before the cut stay.
    auto after = marks_.upper_bound(position);
    if (after != marks_.begin()) {
        // With marks at 0, 500 and 900 and a cut at 700, those at 500 stay, so a reader at 700 can
        // still find the mark in force.
        const uint64_t kept = std::prev(after)->first;
        marks_.erase(marks_.begin(), marks_.lower_bound(kept));
    }
    return blocks_.empty() ? -1 : int64_t(blocks_.begin()->first);
}

void multiReadPipeImpl::keepDistanceDiscardLocked() {
    if (keepDistance_ < 0 || readers_.empty()) return;
    const uint64_t furthest = *readers_.rbegin();
    // The comparison keeps the unsigned subtraction from wrapping. Slower readers still hold the
    // cut back.
    if (furthest > uint64_t(keepDistance_)) discardLocked(furthest - uint64_t(keepDistance_), false);
}

// Measured from the foremost reader; without readers, it is the amount of data held.
uint64_t multiReadPipeImpl::lag() const {
    std::lock_guard<std::mutex> hold(lock_);
    if (!readers_.empty()) return writePosition_ - *readers_.rbegin();
    if (!blocks_.empty()) return writePosition_ - blocks_.begin()->first;
    return 0;
}

uint64_t multiReadPipeImpl::writePosition() const {
    std::lock_guard<std::mutex> hold(lock_);
    return writePosition_;
}

std::vector<std::pair<uint64_t, std::shared_ptr<void>>> multiReadPipeImpl::marksFrom(uint64_t from) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::pair<uint64_t, std::shared_ptr<void>>> out;
    for (auto mark = marks_.lower_bound(from); mark != marks_.end(); ++mark)
        out.emplace_back(*mark);
    return out;
}

uint64_t multiReadPipeImpl::client_open(uint64_t position) {
    std::lock_guard<std::mutex> hold(lock_);
    // Resolved and registered under one lock, so no discard can remove the chosen block in
    // between.
    if (position == oldest) position = blocks_.empty() ? writePosition_ : blocks_.begin()->first;
    readers_.insert(position);
    return position;
}

std::size_t multiReadPipeImpl::client_readNow(uint64_t& position, void* buffer, std::size_t count) {
    if (count == 0) return 0;
    std::lock_guard<std::mutex> hold(lock_);
    // The reader's entry follows its position, also when the read fails.
    const auto entry = readers_.find(position);
    const bool open = entry != readers_.end();
    if (open) readers_.erase(entry);
    bool blockFinished = false;
    // Declared after the lock, so it runs while the mutex is still held, on return and on throw.
    // The entry goes back before the discard, which then respects this reader too.
    struct restore {
        multiReadPipeImpl& pipe;
        uint64_t& position;
        bool open;
        bool& blockFinished;
        ~restore() {
            if (open) pipe.readers_.insert(position);
            if (blockFinished) pipe.keepDistanceDiscardLocked();
        }
    } guard{*this, position, open, blockFinished};
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t copied = 0;
    while (copied < count && position < writePosition_) {
        // The block holding a position is the one before the first that starts after it: with
        // blocks at 0 and 100, position 120 gives the second at offset 20.
        auto block = blocks_.upper_bound(position);
        if (block == blocks_.begin())
            throw std::runtime_error("multiReadPipe: read outside of allowed range (client stall)");
        --block;
        const uint64_t offset = position - block->first;
        if (offset >= block->second.size())
            throw std::runtime_error("multiReadPipe: read outside of allowed range (client stall)");
        const std::size_t piece =
            std::min<std::size_t>(count - copied, block->second.size() - std::size_t(offset));
        std::memcpy(out + copied, block->second.data() + offset, piece);
        copied += piece;
        position += piece;
        if (offset + piece == block->second.size()) blockFinished = true;
    }
    return copied;
}

void multiReadPipeImpl::client_wait(uint64_t position) {
    std::shared_ptr<waitable> wake;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Checking and registering under one lock means a write in between cannot be missed. The
        // object is shared, so it stays valid in waiters_ even if the wait ends early.
        if (position < writePosition_ || closed_) return;
        wake = std::make_shared<waitable>();
        waiters_.push_back(wake);
    }
    waitable* const objects[] = {wake.get()};
    zcl::wait_handles_abortable(objects, 1, -1);
}

bool multiReadPipeImpl::client_dataAvailable(uint64_t position) const {
    std::lock_guard<std::mutex> hold(lock_);
    // A closed pipe counts as ready because a read then returns at once, with 0 when drained.
    return position < writePosition_ || closed_;
}

void multiReadPipeImpl::client_close(uint64_t position) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = readers_.find(position);
    if (found != readers_.end()) readers_.erase(found);
    // The reader leaving may have been the slowest, so blocks it held back can go now.
    keepDistanceDiscardLocked();
}

// position_ is initialised through pipe_, so pipe_ must be declared before it in the class.
multiReadPipeReader::multiReadPipeReader(std::shared_ptr<multiReadPipeImpl> pipe, uint64_t position)
    : pipe_(std::move(pipe)), position_(pipe_->client_open(position)) {}

multiReadPipeReader::~multiReadPipeReader() {
    pipe_->client_close(position_);
}

std::size_t multiReadPipeReader::readAvailable(void* buffer, std::size_t n) {
    return pipe_->client_readNow(position_, buffer, n);
}

void multiReadPipeReader::waitForData() {
    pipe_->client_wait(position_);
}

bool multiReadPipeReader::isDataReady() {
    return pipe_->client_dataAvailable(position_);
}

} // namespace KV
