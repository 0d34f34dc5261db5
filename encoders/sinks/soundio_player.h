// --play: the sound device. Blocks of PCM are queued into a ring buffer of
// one second that the audio library's callback drains; the player knows
// which track and position each queued frame belongs to, so it can tell what
// is being heard, and it reads the play keys while it waits for room. The
// output stream stays open from track to track while the format does not
// change, so consecutive tracks play without a gap.
//
// The back end is libsoundio's default (PulseAudio/PipeWire, ALSA, JACK);
// TAMBERLYNE_SOUNDIO_BACKEND picks one of pulseaudio, alsa, jack or dummy.
#pragma once

#include "encoders/sinks/console_keys.h"
#include "encoders/sources/source.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// What the play loop needs of a player.
class IPlayer {
public:
    virtual ~IPlayer() = default;
    // Opens the device for blocks of format, or keeps the open stream when
    // format and mask are those it is open for.
    virtual void open(const AudioStreamBasicDescription& format, uint32_t channelMask) = 0;
    // Queues one block (start: its first frame within its track); returns
    // when all of it is queued, or early when a key left a command pending.
    virtual void writeSamples(const void* data, size_t byteCount, size_t frameCount,
                              const std::string& trackName, int64_t startPosition) = 0;
    // The track and position now being heard.
    virtual bool audibleSegment(std::string* name, int64_t* position) = 0;
    // True with the name the first time and whenever the heard track changes.
    virtual bool nameChanged(std::string* name) = 0;
    // Lets the queue play out (at most 5 s, then the device latency).
    virtual void drain() = 0;
    // Pauses or resumes the output stream.
    virtual void setPaused(bool paused) = 0;

    // Set by a key while the player waits; read and cleared by the play loop.
    bool commandPending = false;
    int command = kKeyNone;
    // Output frames queued but not heard when the last key flushed the queue.
    int64_t framesBufferedAtFlush = 0;
    bool paused = false;
};

// Which frames of which track the queue holds, and how many the device has
// played: tells the heard track and position.
class PlayQueue {
public:
    struct Segment {
        std::string name;
        int64_t start;
        int64_t frames;
    };
    // Drops the segments that have been heard in full, then appends one.
    void push(const std::string& name, int64_t start, int64_t frames, int64_t played);
    bool audible(int64_t played, std::string* name, int64_t* position) const;
    // Forgets everything queued; what is played from now on is new.
    void clear(int64_t played);

private:
    std::deque<Segment> m_segments;
    int64_t m_retired = 0;
};

struct SoundIo;
struct SoundIoDevice;
struct SoundIoOutStream;
struct SoundIoRingBuffer;

class SoundioPlayer : public IPlayer {
public:
    // The process-wide player, created on first use.
    static SoundioPlayer& instance();

    SoundioPlayer();
    ~SoundioPlayer() override;
    SoundioPlayer(const SoundioPlayer&) = delete;
    SoundioPlayer& operator=(const SoundioPlayer&) = delete;

    void open(const AudioStreamBasicDescription& format, uint32_t channelMask) override;
    void writeSamples(const void* data, size_t byteCount, size_t frameCount, const std::string& trackName,
                      int64_t startPosition) override;
    bool audibleSegment(std::string* name, int64_t* position) override;
    bool nameChanged(std::string* name) override;
    void drain() override;
    void setPaused(bool paused) override;
    // Releases the device and resets the state; the terminal is put back.
    void close();

    // A flag that ends waits early (the run's interruption).
    void setInterruptFlag(const std::atomic<bool>* flag) { m_interrupt = flag; }
    // Frames handed to the device since the stream opened.
    int64_t playedFrames() const { return m_playedFrames.load(); }
    bool isOpen() const { return m_outStream != nullptr; }
    double softwareLatency() const;

private:
    static void writeCallback(SoundIoOutStream* stream, int frameCountMin, int frameCountMax);
    void fillDevice(SoundIoOutStream* stream, int frameCountMax);
    void readKey();
    void flush();
    int64_t bufferedFrames() const;
    bool interrupted() const { return m_interrupt && m_interrupt->load(); }

    std::shared_ptr<SoundIo> m_context;
    std::shared_ptr<SoundIoDevice> m_device;
    std::shared_ptr<SoundIoRingBuffer> m_ringBuffer;
    std::shared_ptr<SoundIoOutStream> m_outStream;
    AudioStreamBasicDescription m_openFormat{};
    uint32_t m_openChannelMask = 0;
    int32_t m_bytesPerFrame = 0;
    std::vector<uint8_t> m_pendingBytes;
    ConsoleKeyWatcher m_keyWatcher;
    std::atomic<bool> m_discardRequested{false};
    PlayQueue m_queue;
    std::atomic<int64_t> m_playedFrames{0};
    std::string m_lastShownName;
    bool m_nameShown = false;
    const std::atomic<bool>* m_interrupt = nullptr;
};

// The libsoundio sample format for PCM blocks of format. Throws
// "libsoundio playback: unsupported sample container (%s, %u bytes per
// channel)".
int toSoundioFormat(const AudioStreamBasicDescription& format);
