// The session's commands, the buffer switch and the pending-frame count.
#include "asio-host/session.h"

#include "asio-host/command_error.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <time.h>

namespace asiohost {
namespace {

// Serves the host's commands against one open driver and moves queued samples into that driver's
// buffers. A driver is opened first, startOutput or startNoise then creates the buffers, and start
// lets bufferSwitch serve them; closeSession undoes this by stopping, disposing and clearing, in
// that order. writeSamples adds interleaved doubles at the tail of a ring and bufferSwitch takes
// whole frames from its head, so the two share readPosition_ and queued_. A non-empty channels_ is
// the sign that driver buffers exist. Numbers in payloads and replies are little-endian.
uint32_t readU32(bytes payload, std::size_t at) {
    return uint32_t(payload[at]) | uint32_t(payload[at + 1]) << 8 | uint32_t(payload[at + 2]) << 16 |
           uint32_t(payload[at + 3]) << 24;
}

// Emits the lowest byte first and drops what lies above `bytes`: 0x0102 written as 4 bytes becomes
// 02 01 00 00.
void appendLE(std::vector<uint8_t>& out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Collects one index per whole 4 bytes, in payload order and with duplicates kept. One to three
// bytes left over at the end are ignored, and a payload no longer than `from` gives an empty list.
std::vector<uint32_t> readIndices(bytes payload, std::size_t from) {
    std::vector<uint32_t> indices;
    for (std::size_t at = from; at + 4 <= payload.size(); at += 4)
        indices.push_back(readU32(payload, at));
    return indices;
}

clsid readClsid(bytes payload) {
    // The exact size is checked before the copy, which would otherwise run past the fixed array.
    // The bytes are taken in memory order, with no swapping of groups.
    if (payload.size() != 16) throw command_error("Invalid argument");
    clsid id;
    std::copy(payload.begin(), payload.end(), id.begin());
    return id;
}

// The output channels of a driver: count, then per channel its type and the
// 32 name bytes exactly as the driver left them.
void appendChannelList(asio::driver& driver, std::vector<uint8_t>& reply) {
    int32_t inputs = 0, outputs = 0;
    // A failed query or a negative count turns into an empty list, so the reply keeps its shape.
    if (driver.getChannels(&inputs, &outputs) != asio::ASE_OK || outputs < 0) outputs = 0;
    appendLE(reply, static_cast<uint32_t>(outputs), 4);
    for (int32_t i = 0; i < outputs; ++i) {
        asio::ASIOChannelInfo info{};
        info.channel = i;
        info.isInput = 0;
        if (driver.getChannelInfo(&info) != asio::ASE_OK) {
            // The type travels as FF FF FF FF. The name is zeroed first because the failed call
            // may have left part of a name behind.
            info.type = -1;
            std::memset(info.name, 0, sizeof info.name);
            std::memcpy(info.name, "error", 5);
        }
        appendLE(reply, static_cast<uint32_t>(info.type), 4);
        reply.insert(reply.end(), info.name, info.name + sizeof info.name);
    }
}

// The protocol thread feeds the driver's clock; it runs above ordinary work
// when the system allows it, and at its old priority otherwise.
void raisePriority() {
    sched_param param{};
    // Halfway through the allowed range: limits of 1 and 99, as on Linux, give 50.
    param.sched_priority = (sched_get_priority_min(SCHED_FIFO) + sched_get_priority_max(SCHED_FIFO)) / 2;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

uint32_t tickCountMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast keeps the low 32 bits, so the count wraps after about 49.7 days. It only seeds the
    // noise, where a wrap does no harm.
    return static_cast<uint32_t>(uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000);
}

// createBuffers hands the driver this table's address, hence its static lifetime. The lambdas
// capture nothing, so they convert to plain function pointers and reach the session through
// instance().
const asio::ASIOCallbacks callbacks = {
    [](int32_t half, asio::ASIOBool) { session::instance().bufferSwitch(half); },
    [](double rate) { session::instance().sampleRateChanged(rate); },
    // No message and no time-info mode is supported.
    [](int32_t, int32_t, void*, double*) -> int32_t { return 0; },
    [](void*, int32_t, asio::ASIOBool) -> void* { return nullptr; },
};

} // namespace

session& session::instance() {
    static session one;
    return one;
}

void session::listDrivers(bytes payload, std::vector<uint8_t>& reply) {
    if (payload.size() != 4) throw command_error("Invalid argument");
    const bool probe = readU32(payload, 0) != 0;
    // The qualified name is needed: inside this method a bare listDrivers would find the member
    // itself.
    const auto entries = asiohost::listDrivers();
    appendLE(reply, entries.size(), 4);
    for (const auto& entry : entries) {
        reply.insert(reply.end(), entry.id16.begin(), entry.id16.end());
        // The length counts UTF-16 units, not bytes; each unit then takes two bytes.
        appendLE(reply, entry.name.size(), 4);
        for (char16_t unit : entry.name)
            appendLE(reply, unit, 2);
        // A probed instance never has buffers, so it is released here under the lock.
        auto probed = probe ? tryOpenDriver(entry) : nullptr;
        // A driver that was not probed and one that could not be opened both report 0 channels.
        if (probed)
            appendChannelList(probed->get(), reply);
        else
            appendLE(reply, 0, 4);
    }
}

void session::showControlPanel(bytes payload) {
    // The panel gets an instance of its own, which ends with this function; driver_ and its
    // buffers are not touched.
    auto panel = asiohost::openDriver(readClsid(payload));
    panel->get().controlPanel();
}

void session::openDriver(bytes payload) {
    // The old driver goes before the payload is read, so a malformed id or a failed open leaves no
    // driver open.
    releaseUnlocked(closeAndTakeDriver());
    driver_ = asiohost::openDriver(readClsid(payload));
    requestedRate_ = 0;
    double rate = 0;
    currentRate_ = drv().getSampleRate(&rate) == asio::ASE_OK ? rate : 0;
}

void session::listChannels(std::vector<uint8_t>& reply) {
    if (!driver_) throw command_error("Driver not open");
    appendChannelList(drv(), reply);
}

void session::setGain(bytes payload) {
    if (payload.size() != 4) throw command_error("Invalid argument");
    uint32_t bits = readU32(payload, 0);
    // The four bytes are the bits of a float, so 0x3F000000 sets 0.5. The gain applies from the
    // next switch on and outlives a change of driver, since neither openDriver nor clearSession
    // resets it.
    std::memcpy(&gain_, &bits, 4);
}

// Prepares playback without starting it. The payload holds the rate in Hz, the queue length in
// frames and then one index per channel; a failure on the way leaves the driver open but without
// buffers.
void session::startOutput(bytes payload) {
    if (!driver_) throw command_error("Driver not open");
    closeSession();
    raisePriority();
    try {
        // 12 bytes are the rate, the queue length and at least one channel index.
        if (payload.size() < 12) throw command_error("Invalid argument");
        const uint32_t rateHz = readU32(payload, 0);
        const uint32_t queueFrames = readU32(payload, 4);
        const double rate = rateHz;
        if (drv().canSampleRate(rate) != asio::ASE_OK)
            throw command_error("Sample rate of " + std::to_string(rateHz) +
                                " Hz not supported by this device");
        int32_t inputs = 0, outputs = 0;
        if (drv().getChannels(&inputs, &outputs) != asio::ASE_OK)
            throw command_error("Could not query channel counts");
        drv().setSampleRate(rate);
        double actual = 0;
        if (drv().getSampleRate(&actual) != asio::ASE_OK) throw command_error("Could not query sample rate");
        // The rate read back decides, not the result of setSampleRate. A whole number of Hz is
        // exact in a double, so plain comparison works.
        if (actual != rate)
            throw command_error("Could not set sample rate to " + std::to_string(rateHz) + " Hz");
        createBuffers(readIndices(payload, 8), outputs);
        // bufferSwitch takes from the queue only while these two are equal.
        requestedRate_ = currentRate_ = rate;
        // The ring holds at least two driver buffers, however little was asked for. With 2
        // channels and 16-frame buffers, 64 frames give 128 samples, while 8 frames are raised to
        // 32 and give 64.
        const std::size_t samples =
            channels_.size() * std::max<std::size_t>(queueFrames, 2 * std::size_t(bufferFrames_));
        if (samples > queueSampleLimit) throw command_error("Invalid argument");
        queue_.assign(samples, 0.0);
        readPosition_ = queued_ = 0;
    } catch (...) {
        // createBuffers fills channels_ only after the driver has made its buffers, so this
        // disposes of them exactly when there are some.
        if (!channels_.empty()) drv().disposeBuffers();
        clearSession();
        throw;
    }
}

// The payload is channel indices alone. No queue is allocated, so queryFree answers 0 and
// writeSamples accepts nothing but an empty write.
void session::startNoise(bytes payload) {
    if (!driver_) throw command_error("Driver not open");
    closeSession();
    try {
        if (payload.size() < 4) throw command_error("Invalid argument");
        int32_t inputs = 0, outputs = 0;
        if (drv().getChannels(&inputs, &outputs) != asio::ASE_OK)
            throw command_error("Could not query channel counts");
        createBuffers(readIndices(payload, 0), outputs);
        noiseMode_ = true;
    } catch (...) {
        if (!channels_.empty()) drv().disposeBuffers();
        clearSession();
        throw;
    }
}

// Builds everything in locals and changes the session only after the driver has accepted the
// buffers, so an exception leaves the members as they were.
void session::createBuffers(const std::vector<uint32_t>& indices, int32_t outputs) {
    std::vector<channel> created;
    std::vector<asio::ASIOBufferInfo> infos;
    for (uint32_t index : indices) {
        asio::ASIOBufferInfo info{0, static_cast<int32_t>(index), {nullptr, nullptr}};
        // Compared as unsigned: with 2 outputs, 0xFFFFFFFF is refused here instead of reaching the
        // driver as channel -1.
        if (index >= static_cast<uint32_t>(outputs)) throw command_error("Device channel index out of range");
        asio::ASIOChannelInfo channelInfo{};
        channelInfo.channel = static_cast<int32_t>(index);
        channelInfo.isInput = 0;
        if (drv().getChannelInfo(&channelInfo) != asio::ASE_OK)
            throw command_error("Could not query channel information");
        const sampleFormat* format = findSampleFormat(channelInfo.type);
        if (!format) throw command_error("Unsupported sample type");
        created.push_back({info, format});
        infos.push_back(info);
    }
    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = 0;
    if (drv().getBufferSize(&minSize, &maxSize, &preferred, &granularity) != asio::ASE_OK)
        throw command_error("Could not query ASIO buffer sizes");
    if (drv().createBuffers(infos.data(), static_cast<int32_t>(infos.size()), preferred, &callbacks) !=
        asio::ASE_OK)
        throw command_error("Could not create ASIO buffers");
    // The copies in `created` date from before the call; the buffer pointers the driver filled in
    // are in `infos` and are brought over here.
    for (std::size_t i = 0; i < created.size(); ++i)
        created[i].info = infos[i];
    channels_ = std::move(created);
    bufferFrames_ = static_cast<uint32_t>(preferred);
    // Sized now so that bufferSwitch need not allocate on the driver's thread.
    scratch_.assign(bufferFrames_, 0.0);
}

void session::queryFree(std::vector<uint8_t>& reply) {
    if (channels_.empty()) throw command_error("Playback not active");
    // The answer is in frames: a ring of 128 samples with 32 queued and 2 channels has 48 free.
    appendLE(reply, (queue_.size() - queued_) / channels_.size(), 4);
}

void session::writeSamples(bytes payload) {
    if (channels_.empty()) throw command_error("Playback not active");
    const std::size_t count = payload.size() / 8;
    // A write is all or nothing: it must be whole frames and fit the free space, or no sample is
    // taken.
    if (count % channels_.size() != 0 || count > queue_.size() - queued_)
        throw command_error("Invalid argument");
    // Nothing to copy also covers the queue of noise mode, which has no room at all.
    if (count == 0) return;
    // The tail of the ring. With 8 slots, readPosition_ 6 and 1 sample queued, writing begins at
    // slot 7 and goes on at slot 0.
    std::size_t at = (readPosition_ + queued_) % queue_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Copied bytewise because the payload need not be aligned for a double.
        std::memcpy(&queue_[at], payload.data() + i * 8, 8);
        if (++at == queue_.size()) at = 0;
    }
    queued_ += count;
}

void session::start() {
    if (!driver_) throw command_error("Driver not open");
    // A driver may wait in start for the callback thread of its last run,
    // and that thread may be waiting for the lock to deliver one last
    // callback: the lock is let go while the driver starts. Commands come
    // from this thread only, and a callback meanwhile finds playback stopped.
    lock_.unlock();
    asio::ASIOError started;
    try {
        started = drv().start();
    } catch (...) {
        // The caller counts on still holding the lock, also when an exception passes through.
        lock_.lock();
        throw;
    }
    lock_.lock();
    if (started != asio::ASE_OK) throw command_error("Could not start ASIO playback");
    // Switches that arrived before this point returned early, uncounted and with the queue intact,
    // so counting begins at zero here.
    bufferCount_ = silentFrames_ = 0;
    isRunning_ = true;
}

void session::stop() {
    if (driver_) stopIfRunning();
}

// Keeps the buffers and the queue, so a later start goes on with the frames still queued.
void session::stopIfRunning() {
    if (!isRunning_) return;
    drv().stop();
    isRunning_ = false;
    bufferCount_ = silentFrames_ = 0;
}

// Reports the frames still to be heard: those in the queue plus those handed to the driver but not
// yet played, leaving out the silence at the end. With 16-frame buffers, 10 switches and no
// silence, handed and upper are 160 and lower is 128; a driver position of 150 adds 10.
void session::queryPosition(std::vector<uint8_t>& reply) {
    if (!driver_) throw command_error("Driver not open");
    uint64_t pending = 0;
    if (!channels_.empty()) {
        pending = queuedFrames();
        if (isRunning_) {
            const uint64_t frames = bufferFrames_;
            const uint64_t handed = frames * bufferCount_;
            const uint64_t upper = handed - silentFrames_;
            // At most two buffers are taken to be unplayed. The test keeps the unsigned
            // subtraction from wrapping during the first switches.
            const uint64_t lower = handed > 2 * frames ? handed - 2 * frames : 0;
            asio::ASIOSamples position{};
            asio::ASIOTimeStamp stamp{};
            uint64_t played = upper;
            if (drv().getSamplePosition(&position, &stamp) == asio::ASE_OK) {
                played = uint64_t(position.hi) << 32 | position.lo;
                // A position too far back is replaced by the time stamp, read as nanoseconds, if
                // that lands in the window: 3,000,000 ns at 48000 Hz is frame 144, which fits 128
                // to 160.
                if (played < lower) {
                    const double nanoseconds = double(uint64_t(stamp.hi) << 32 | stamp.lo);
                    const double atStamp = std::floor(nanoseconds * 1e-9 * currentRate_ + 0.5);
                    if (atStamp >= double(lower) && atStamp <= double(upper)) played = uint64_t(atStamp);
                }
            }
            // The upper limit is applied last because long silence can push it below lower: 160
            // handed with 48 silent gives 112 against 128. The result is then 112, and the
            // subtraction below cannot wrap.
            played = std::min(std::max(played, lower), upper);
            pending += upper - played;
        }
    }
    appendLE(reply, pending, 8);
}

void session::reset() {
    readPosition_ = queued_ = 0;
    if (driver_) closeSession();
}

std::unique_ptr<driverHandle> session::closeAndTakeDriver() {
    closeSession();
    // Moving leaves driver_ empty, so later commands see no open driver.
    return std::move(driver_);
}

void session::closeSession() {
    if (!driver_ || channels_.empty()) return;
    stopIfRunning();
    drv().disposeBuffers();
    clearSession();
}

// Emptying channels_ is what marks playback as inactive. The driver, the gain and the rates stay.
void session::clearSession() {
    channels_.clear();
    bufferFrames_ = 0;
    queue_.clear();
    queue_.shrink_to_fit();
    readPosition_ = queued_ = 0;
    scratch_.clear();
    scratch_.shrink_to_fit();
}

void session::releaseUnlocked(std::unique_ptr<driverHandle> old) {
    if (!old) return;
    // A driver thread may be waiting for the lock to deliver one last
    // callback; release waits for that thread, so the lock is let go. The
    // session is already cleared: such a callback finds nothing to do.
    lock_.unlock();
    // The handle was moved into the parameter, so driver_ is already empty while the lock is free.
    old.reset();
    lock_.lock();
}

void session::bufferSwitch(int32_t half) {
    std::lock_guard hold(lock_);
    if (channels_.empty() || !isRunning_) return;
    const std::size_t n = channels_.size();
    const std::size_t frames = bufferFrames_;
    // The number of frames with real content in this switch. If the driver's rate has moved away
    // from the requested one, it stays 0: silence is written and the queue waits.
    std::size_t taken = 0;
    if (noiseMode_)
        taken = frames;
    else if (requestedRate_ == currentRate_)
        taken = std::min(queued_ / n, frames);
    // Reset before adding, so a partly filled buffer counts just its tail: 10 of 16 frames leave
    // 6, and an empty switch after it makes 22.
    if (taken > 0) silentFrames_ = 0;
    silentFrames_ += frames - taken;
    for (std::size_t c = 0; c < n; ++c) {
        if (noiseMode_) {
            fillNoise(taken);
        } else {
            // Channel c starts c samples into the first frame and steps by n. With 2 channels and
            // readPosition_ 126 of 128, channel 1 reads slots 127, 1, 3. The minimum of 1 keeps
            // the remainder defined for an empty ring.
            std::size_t at = (readPosition_ + c) % std::max<std::size_t>(queue_.size(), 1);
            for (std::size_t k = 0; k < taken; ++k) {
                scratch_[k] = queue_[at];
                at = (at + n) % queue_.size();
            }
        }
        std::fill(scratch_.begin() + taken, scratch_.end(), 0.0);
        convertSamples(*channels_[c].format, scratch_.data(), frames, gain_, channels_[c].info.buffers[half]);
    }
    // The head moves once, after the loop, because each channel reads from the same frames.
    if (!noiseMode_ && taken > 0) {
        queued_ -= n * taken;
        readPosition_ = (readPosition_ + n * taken) % queue_.size();
    }
    drv().outputReady();
    ++bufferCount_;
}

void session::fillNoise(std::size_t frames) {
    // Seeding from the millisecond tick gives every channel filled within
    // one tick the same noise.
    std::srand(tickCountMs());
    const float step = 1.0f / 32767.0f;
    for (std::size_t k = 0; k < frames; ++k) {
        const int r = std::rand() % 32768;
        // Maps 0 to -1 and 32767 to about 1.
        scratch_[k] = (static_cast<float>(r) * step - 0.5) * 2;
    }
}

void session::sampleRateChanged(double rate) {
    std::lock_guard hold(lock_);
    // A rate other than requestedRate_ silences the queue until the requested one returns;
    // queryPosition also converts time stamps with this value.
    currentRate_ = rate;
}

} // namespace asiohost
