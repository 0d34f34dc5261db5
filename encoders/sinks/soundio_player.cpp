// The libsoundio player of --play.
#include "encoders/sinks/soundio_player.h"

#include "encoders/frontend/log.h"
#include "encoders/sources/strutil.h"
#include "platform/audio/soundio_connect.h"

#include <soundio/soundio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

void PlayQueue::push(const std::string& name, int64_t start, int64_t frames, int64_t played) {
    // m_retired is the played-frame count at which the front segment begins. Segments are dropped
    // only once played in full: with 100 and 200 frames queued and 150 played, the first goes and
    // m_retired becomes 100.
    while (!m_segments.empty() && played - m_retired >= m_segments.front().frames) {
        m_retired += m_segments.front().frames;
        m_segments.pop_front();
    }
    m_segments.push_back({name, start, frames});
}

bool PlayQueue::audible(int64_t played, std::string* name, int64_t* position) const {
    // Walks the queue with the frames played since its front began. For segments of 100 and 200
    // frames and 150 played, 50 remain after the first, so the second is heard at its start + 50.
    // The strict comparison gives an exact boundary to the next segment and skips empty ones. When
    // everything has played, the outputs are left unset.
    int64_t a = played - m_retired;
    for (const Segment& segment : m_segments) {
        if (segment.frames > a) {
            *name = segment.name;
            *position = segment.start + a;
            return true;
        }
        a -= segment.frames;
    }
    return false;
}

void PlayQueue::clear(int64_t played) {
    m_segments.clear();
    // The next segment pushed then begins at the current played count instead of inheriting the
    // dropped frames.
    m_retired = played;
}

int toSoundioFormat(const AudioStreamBasicDescription& format) {
    const uint32_t channels = format.mChannelsPerFrame;
    // The container size decides, not the bit depth, so 24-bit samples held in 4 bytes play as
    // 32-bit. Zero channels gives 0 bytes, which ends in the exception below rather than in a
    // division by zero.
    const uint32_t bytes = channels ? format.mBytesPerFrame / channels : 0;
    const bool big = format.mFormatFlags & kAudioFormatFlagIsBigEndian;
    const bool isSigned = format.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    if (format.mFormatFlags & kAudioFormatFlagIsFloat) {
        if (bytes == 4) return big ? SoundIoFormatFloat32BE : SoundIoFormatFloat32LE;
        if (bytes == 8) return big ? SoundIoFormatFloat64BE : SoundIoFormatFloat64LE;
    } else {
        if (bytes == 1) return isSigned ? SoundIoFormatS8 : SoundIoFormatU8;
        if (bytes == 2)
            return isSigned ? (big ? SoundIoFormatS16BE : SoundIoFormatS16LE)
                            : (big ? SoundIoFormatU16BE : SoundIoFormatU16LE);
        if (bytes == 4)
            return isSigned ? (big ? SoundIoFormatS32BE : SoundIoFormatS32LE)
                            : (big ? SoundIoFormatU32BE : SoundIoFormatU32LE);
    }
    throw std::runtime_error(
        formatString("libsoundio playback: unsupported sample container (%s, %u bytes per channel)",
                     (format.mFormatFlags & kAudioFormatFlagIsFloat) ? "float" : "int", bytes));
}

SoundioPlayer& SoundioPlayer::instance() {
    // Built on first use and destroyed at normal program exit, where the destructor's close() also
    // restores the terminal.
    static SoundioPlayer player;
    return player;
}

SoundioPlayer::SoundioPlayer() = default;

SoundioPlayer::~SoundioPlayer() {
    close();
}

double SoundioPlayer::softwareLatency() const {
    return m_outStream ? m_outStream->software_latency : 0.0;
}

namespace {
int connect(SoundIo* context) {
    const char* forced = std::getenv("TAMBERLYNE_SOUNDIO_BACKEND");
    // An empty variable counts as unset. A name that is not recognized throws instead of falling
    // back to another backend.
    if (!forced || !*forced) return platform::soundio_connect_first_backend(context);
    SoundIoBackend backend;
    if (!platform::soundio_backend_from_name(forced, backend))
        throw std::runtime_error(
            std::string("libsoundio connect: unknown backend in TAMBERLYNE_SOUNDIO_BACKEND: ") + forced);
    return platform::soundio_connect_backend_safely(context, backend);
}

[[noreturn]] void fail(const char* what, int error) {
    throw std::runtime_error(formatString("%s: %s", what, soundio_strerror(error)));
}
} // namespace

void SoundioPlayer::open(const AudioStreamBasicDescription& format, uint32_t channelMask) {
    if (m_outStream) {
        // An unchanged format keeps the running stream, so consecutive tracks follow each other
        // without a gap. A change closes the old stream first, which drops whatever is still
        // buffered.
        if (std::memcmp(&format, &m_openFormat, sizeof format) == 0 && channelMask == m_openChannelMask)
            return;
        close();
    }
    // Done before the terminal or the device is touched, so an unsupported format throws without
    // having opened anything.
    const auto sampleFormat = static_cast<SoundIoFormat>(toSoundioFormat(format));
    m_keyWatcher.enterKeyMode();

    SoundIo* context = soundio_create();
    if (!context) throw std::runtime_error("soundio_create: out of memory");
    // Each handle goes to its owner as soon as it exists, so a throw further down leaks nothing.
    m_context.reset(context, soundio_destroy);
    if (int error = connect(context)) fail("libsoundio connect", error);
    // libsoundio fills its device list while flushing events; without this the default device
    // could not be found.
    soundio_flush_events(context);

    const int index = soundio_default_output_device_index(context);
    if (index < 0) throw std::runtime_error("libsoundio: no output device found");
    SoundIoDevice* device = soundio_get_output_device(context, index);
    if (!device) throw std::runtime_error("soundio_get_output_device: out of memory");
    m_device.reset(device, soundio_device_unref);
    if (device->probe_error) fail("libsoundio device probe", device->probe_error);

    SoundIoOutStream* stream = soundio_outstream_create(device);
    if (!stream) throw std::runtime_error("soundio_outstream_create: out of memory");
    m_outStream.reset(stream, soundio_outstream_destroy);
    stream->format = sampleFormat;
    stream->sample_rate = static_cast<int>(format.mSampleRate);
    stream->userdata = this;
    // The callback runs on libsoundio's own thread and reaches this object through userdata.
    stream->write_callback = writeCallback;
    stream->underflow_callback = [](SoundIoOutStream*) {};
    stream->software_latency = 0.1;

    const SoundIoChannelLayout* layout = soundio_channel_layout_get_default(int(format.mChannelsPerFrame));
    if (!layout)
        throw std::runtime_error(formatString(
            "libsoundio playback: no default channel layout for %u channels", format.mChannelsPerFrame));
    // Picks the device's own variant of the default layout for this channel count, and falls back
    // to the default itself when none matches.
    const SoundIoChannelLayout* best =
        soundio_best_matching_channel_layout(layout, 1, device->layouts, device->layout_count);
    stream->layout = best ? *best : *layout;

    if (int error = soundio_outstream_open(stream)) fail("libsoundio outstream open", error);
    // A layout the device refuses is no reason to stop: playback goes on after the warning.
    if (stream->layout_error)
        logMessage("WARNING: libsoundio channel layout: %s\n", soundio_strerror(stream->layout_error));
    m_bytesPerFrame = stream->bytes_per_frame;
    // Room for at least one second: 4 bytes per frame at 44100 Hz ask for 176400 bytes. The ring
    // must exist before the stream starts, because the callback reads from it right away.
    SoundIoRingBuffer* ring = soundio_ring_buffer_create(context, m_bytesPerFrame * stream->sample_rate);
    if (!ring) throw std::runtime_error("soundio_ring_buffer_create: out of memory");
    m_ringBuffer.reset(ring, soundio_ring_buffer_destroy);
    if (int error = soundio_outstream_start(stream)) fail("libsoundio outstream start", error);
    // Recorded only once the stream runs, so the members never describe a stream that failed to
    // start.
    m_openFormat = format;
    m_openChannelMask = channelMask;
}

void SoundioPlayer::writeSamples(const void* data, size_t byteCount, size_t frameCount,
                                 const std::string& trackName, int64_t startPosition) {
    // The whole block is queued before its bytes move, so the name and position are known by the
    // time its first frame is played.
    m_queue.push(trackName, startPosition, int64_t(frameCount), m_playedFrames.load());
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_pendingBytes.insert(m_pendingBytes.end(), bytes, bytes + byteCount);
    while (!m_pendingBytes.empty()) {
        // While a discard waits for the callback, new data would be thrown
        // away with the old.
        const int room = m_discardRequested.load() ? 0 : soundio_ring_buffer_free_count(m_ringBuffer.get());
        // A full ring, or a discard not yet carried out, makes the caller wait here. The
        // callback's wake() ends the wait once it has taken data, and so does a key.
        if (room < 1) {
            if (interrupted()) return;
            // With m_interrupt set the wait is limited, so that interrupted() is tested again even
            // when neither a key nor the callback wakes it.
            const auto woke = m_keyWatcher.wait(m_interrupt ? 100 : -1);
            if (woke.inputReady) {
                readKey();
                // After a pause key the unsent bytes stay in m_pendingBytes, and the next call
                // appends behind them. Any other key has already cleared them in readKey.
                if (commandPending) return;
            }
            continue;
        }
        const size_t n = std::min(size_t(room), m_pendingBytes.size());
        // One copy is enough even across the end of the ring, as libsoundio maps its memory twice
        // in a row.
        std::memcpy(soundio_ring_buffer_write_ptr(m_ringBuffer.get()), m_pendingBytes.data(), n);
        // Advancing publishes the bytes to the callback thread, so it must follow the copy.
        soundio_ring_buffer_advance_write_ptr(m_ringBuffer.get(), int(n));
        m_pendingBytes.erase(m_pendingBytes.begin(), m_pendingBytes.begin() + std::ptrdiff_t(n));
    }
}

void SoundioPlayer::readKey() {
    const int key = m_keyWatcher.readKey();
    if (key == kKeyNone) return;
    // Every command but pause makes the queued audio obsolete; pause keeps it so that playback can
    // resume where it stopped.
    if (key != kKeyPause) flush();
    commandPending = true;
    command = key;
}

void SoundioPlayer::flush() {
    // Measured first, since the next lines empty what it counts.
    framesBufferedAtFlush = bufferedFrames();
    m_pendingBytes.clear();
    m_queue.clear(m_playedFrames.load());
    // Only the callback may move the ring's read pointer, so the discard is requested here and
    // done in fillDevice. Without a ring no callback would clear the flag, hence the test.
    if (m_ringBuffer) m_discardRequested = true;
    if (m_outStream) soundio_outstream_clear_buffer(m_outStream.get());
}

int64_t SoundioPlayer::bufferedFrames() const {
    if (m_bytesPerFrame == 0) return 0;
    const int fill = m_ringBuffer ? soundio_ring_buffer_fill_count(m_ringBuffer.get()) : 0;
    // Counts the full device latency, so this is an estimate: 0.25 s at 48000 Hz is 12000 frames,
    // and 12000 bytes pending or in the ring at 4 per frame add 3000, giving 15000.
    return int64_t(softwareLatency() * m_openFormat.mSampleRate) +
           int64_t(m_pendingBytes.size() + size_t(fill)) / m_bytesPerFrame;
}

bool SoundioPlayer::audibleSegment(std::string* name, int64_t* position) {
    return m_queue.audible(m_playedFrames.load(), name, position);
}

bool SoundioPlayer::nameChanged(std::string* name) {
    std::string heard;
    int64_t position;
    // m_nameShown makes the first track count as a change even when its name is empty and equals
    // the initial m_lastShownName.
    if (!audibleSegment(&heard, &position) || (m_nameShown && heard == m_lastShownName)) return false;
    m_lastShownName = heard;
    m_nameShown = true;
    *name = heard;
    return true;
}

void SoundioPlayer::drain() {
    if (!m_outStream || !m_ringBuffer) return;
    // The deadline keeps a stalled or paused device from blocking the caller for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((soundio_ring_buffer_fill_count(m_ringBuffer.get()) > 0 || !m_pendingBytes.empty()) &&
           std::chrono::steady_clock::now() < deadline && !interrupted())
        m_keyWatcher.wait(50);
    // An empty ring only means the device has taken the data, so its latency plus 50 ms is waited
    // out: about 150 ms at a latency of 0.1 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(int((softwareLatency() + 0.05) * 1000)));
}

void SoundioPlayer::setPaused(bool pause) {
    paused = pause;
    if (m_outStream) soundio_outstream_pause(m_outStream.get(), pause);
}

void SoundioPlayer::close() {
    // The order matters: destroying the stream first ends the callbacks that use the ring, and the
    // device and context go only after what was created from them.
    m_outStream.reset();
    m_ringBuffer.reset();
    m_device.reset();
    m_context.reset();
    m_pendingBytes.clear();
    // The queue and the played count share one time base and must be reset together.
    m_queue = PlayQueue();
    m_playedFrames = 0;
    m_bytesPerFrame = 0;
    m_lastShownName.clear();
    m_nameShown = false;
    m_openFormat = AudioStreamBasicDescription{};
    m_openChannelMask = 0;
    m_discardRequested = false;
    paused = false;
    m_keyWatcher.restoreTerminal();
}

void SoundioPlayer::writeCallback(SoundIoOutStream* stream, int, int frameCountMax) {
    static_cast<SoundioPlayer*>(stream->userdata)->fillDevice(stream, frameCountMax);
}

void SoundioPlayer::fillDevice(SoundIoOutStream* stream, int frameCountMax) {
    SoundIoRingBuffer* ring = m_ringBuffer.get();
    // Reads and clears the request in one step. writeSamples adds nothing while the flag is set,
    // so only old data is dropped.
    if (m_discardRequested.exchange(false))
        soundio_ring_buffer_advance_read_ptr(ring, soundio_ring_buffer_fill_count(ring));
    const int channels = stream->layout.channel_count;
    const int bytesPerSample = stream->bytes_per_sample;
    for (int left = frameCountMax; left > 0;) {
        SoundIoChannelArea* areas;
        int granted = left;
        // The backend may grant fewer frames than asked for, which is why the loop continues with
        // what is left.
        if (soundio_outstream_begin_write(stream, &areas, &granted)) return;
        if (granted == 0) break;
        const int fill = soundio_ring_buffer_fill_count(ring);
        // Whole frames only: with 1002 bytes in the ring, 512 frames granted and 4 bytes per
        // frame, 250 frames are copied, 262 become silence and 2 bytes stay for the next round.
        const int n = std::min(fill, granted * m_bytesPerFrame) / m_bytesPerFrame;
        const char* source = soundio_ring_buffer_read_ptr(ring);
        for (int f = 0; f < granted; ++f) {
            for (int c = 0; c < channels; ++c) {
                if (f < n) {
                    std::memcpy(areas[c].ptr, source, size_t(bytesPerSample));
                    source += bytesPerSample;
                } else {
                    std::memset(areas[c].ptr, 0, size_t(bytesPerSample));
                }
                // Each channel moves by its own step, which covers interleaved and planar device
                // buffers alike.
                areas[c].ptr += areas[c].step;
            }
        }
        soundio_ring_buffer_advance_read_ptr(ring, n * m_bytesPerFrame);
        // Silence is not counted, so the position does not drift during an underrun. Frames count
        // when handed to the device, ahead of being heard by its latency.
        m_playedFrames += n;
        const int error = soundio_outstream_end_write(stream);
        // An underflow is only a late delivery, so filling goes on; other errors end this
        // callback.
        if (error && error != SoundIoErrorUnderflow) return;
        left -= granted;
    }
    // Lets a writeSamples or drain call that is waiting look at the ring again.
    m_keyWatcher.wake();
}
