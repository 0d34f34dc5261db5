// The soft fader: fading streams, the per-device instances with their
// realtime mixing worker, and the output object the engine drives.
#include "player/playback/output/soft_fader.h"
#include "player/playback/output/soft_fader_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "platform/shared/audio_math.h"
#include "platform/system/event.h"
#include "player/playback/output/output_manager_impl.h"
#include "sdk/service/console.h"
#include "sdk/playback/output_exceptions.h"

namespace tlyn {

// ---- Ramps ----

double fade_ramp::value() const {
    // A length of 0 means no ramp is under way, so a finished or constant ramp simply stands at
    // its end gain; it also keeps the division below from dividing by zero.
    if (length == 0) return end;
    // Half a sine wave, from -pi/2 to pi/2, rescaled to 0..1, so the gain moves slowly at both
    // ends and fastest in the middle. A quarter of the way x is about 0.146, halfway 0.5, three
    // quarters about 0.854.
    const double x =
        (std::sin((static_cast<double>(position) / length - 0.5) * std::numbers::pi) + 1.0) * 0.5;
    return (1.0 - x) * start + x * end;
}

// Steps first and reads afterwards, so a ramp never returns its start gain but does return its
// exact end. A ramp from 0 to 1 over 4 samples gives about 0.146, 0.5, 0.854 and 1; the fourth
// step clears length, and later calls keep returning 1.
double fade_ramp::advance() {
    if (length != 0 && ++position >= length) position = length = 0;
    return value();
}

// Zero or negative samples make a constant: the gain is at once the end value and from is never
// heard.
void fade_ramp::set(double from, double to, int32_t samples) {
    start = from;
    end = to;
    position = 0;
    length = samples > 0 ? samples : 0;
}

namespace {
// The cap is applied in 64 bits before the narrowing cast, so a very long fade becomes INT32_MAX
// samples instead of a negative length, which set() would treat as no fade at all.
int32_t ramp_samples(double seconds, uint32_t rate) {
    return static_cast<int32_t>(std::min<uint64_t>(duration_to_samples(seconds, rate), INT32_MAX));
}
} // namespace

// ---- Shared state ----

class outDeviceInstance {
public:
    outDeviceInstance(const softfader_config& config, output_clock& clock)
        : output(config.output), device(config.device), exclusive(config.exclusive), clock(clock) {}

    // The device's latency as of now. Instance lock held.
    double estimated_latency() const {
        // Before the worker's first pass there is no measurement, so the device counts as holding
        // nothing.
        if (!latency_valid) return 0;
        double latency = last_latency;
        // Between two measurements a progressing device is taken to play in real time: 0.5 s
        // measured at 10.0 reads as 0.4 s at 10.1. The result can fall below 0 if the worker is
        // late, so stream_latency() clamps its sum.
        if (progressing) latency -= clock.now_seconds() - measured_at;
        return latency;
    }
    void main();

    // Output and device together are the key by which register_stream() finds an instance to
    // share.
    const GUID output;
    const GUID device;
    const bool exclusive;
    // Kept by reference, so the clock has to outlive the worker, which goes on after the output
    // object is gone while a fade-out plays.
    output_clock& clock;
    platform::event wake{true};
    // Locks are taken in the order g_list_lock, this lock, then a stream's own lock. Taking them
    // the other way round anywhere could deadlock with the worker, which holds this one while it
    // locks streams in turn.
    std::mutex lock;
    // Guarded by lock:
    double last_latency = 0;
    bool progressing = false;
    double measured_at = 0;
    bool latency_valid = false;
    // The shared pointer here keeps a closed stream alive for its fade-out after its output has
    // let go of it. Keys are addresses, so the first entry is not necessarily the oldest stream.
    std::map<faderStream*, std::shared_ptr<faderStream>> streams; // ordered by address
    // Set once by main() when run() throws. From then on register_stream() passes this instance
    // over and update() rethrows the exception to the owners.
    std::exception_ptr failure;

private:
    // Worker state, touched by the worker alone.
    void run();
    // Fills block with the next frames and returns how many, at most 25 ms and at most can_take.
    // It returns 0 only when there is nothing to take its format from or can_take is 0.
    std::size_t mix(std::vector<double>& block, std::size_t can_take, audio_chunk_format& format);
    // Takes the instance off the global list if no streams remain; true means that the worker must
    // end.
    bool try_retire();

    output::ptr m_device;
    // What the device was opened with, and what the streams ask for.
    uint32_t m_device_bits = 0;
    // The m_device_ values describe the open device, the plain ones what is wanted; run() reopens
    // the device when the two sets differ.
    bool m_device_dither = false;
    uint32_t m_device_buffer_ms = 0;
    uint32_t m_bits = 0;
    bool m_dither = false;
    uint32_t m_buffer_ms = 0;
    // False until a first stream has supplied settings; no device is opened before that.
    bool m_config_chosen = false;
    // Format of the blocks being mixed; 0 channels means that nothing has been mixed yet.
    audio_chunk_format m_block_format;
    bool m_device_paused = false;
    // Set by a write and cleared by a flush or a newly opened device, so that a pause flushes once
    // and not on each pass.
    bool m_device_has_audio = false;
    // Seconds of pure silence written since the last stream left; run() uses it to tell when the
    // final audio has been played.
    double m_silence_written = 0;
};

namespace {

// Guards the list and also makes finding, creating and retiring an instance single steps with
// respect to each other.
std::mutex g_list_lock;
std::vector<std::shared_ptr<outDeviceInstance>> g_instances; // guarded by g_list_lock
// Held by the worker of a device that no other output may open meanwhile.
std::mutex g_exclusive_lock;

// Blocks of 25 ms, rounded down: 1200 frames at 48000 Hz, 1102 at 44100. The minimum of 1 keeps a
// rate below 40 Hz from giving empty blocks.
uint32_t frames_per_block(uint32_t rate) {
    return std::max<uint32_t>(1, rate * 25 / 1000);
}

} // namespace

// Called with the stream's lock held. m_queued counts frames, not single values, as does the read
// position that render() moves through each chunk.
void faderStream::queue(const audio_chunk& chunk) {
    queued_chunk copy;
    audio_chunk_set_data(copy.chunk, chunk.get_data(), chunk.get_sample_count(), chunk.get_format());
    m_queued += chunk.get_sample_count();
    m_chunks.push_back(std::move(copy));
}

// Writes exactly n frames whatever the stream's state, filling up with zeros, because the mixer
// adds whole blocks. The caller holds the stream's lock. trailing_silence is kept as the number of
// silent frames at the end of what was rendered so far, which the worker compares with the
// device's latency.
void faderStream::render(double* out, std::size_t n, output_clock& clock) {
    const std::size_t channels = format.channels;
    // The queue and the ramps stay untouched here, so playback later resumes at the same sample,
    // and no underrun is reported.
    if (paused || prebuffering) {
        std::fill(out, out + n * channels, 0.0);
        trailing_silence += n;
        return;
    }
    std::size_t want = n;
    // While pausing, only as much audio is taken as the fade-out still needs; the rest stays
    // queued for the resume. With 960 fade samples left and n = 1200, 960 frames are audio and 240
    // are silence. Once the fade is done, silence follows until run() turns pausing into paused.
    if (pausing) {
        if (!fade.running()) {
            std::fill(out, out + n * channels, 0.0);
            trailing_silence += n;
            return;
        }
        want = std::min<std::size_t>(n, static_cast<std::size_t>(fade.length - fade.position));
    }
    std::size_t taken = 0;
    while (taken < want && !m_chunks.empty()) {
        queued_chunk& front = m_chunks.front();
        const std::size_t available = front.chunk.get_sample_count() - front.read;
        const std::size_t k = std::min(available, want - taken);
        const double* src = front.chunk.get_data() + front.read * channels;
        double* dst = out + taken * channels;
        // Both ramps advance once per frame, so all channels of a frame share one gain. With
        // neither running, the gain is constant and the whole stretch is scaled in one call.
        if (fade.running() || volume.running()) {
            for (std::size_t f = 0; f < k; ++f) {
                const double gain = fade.advance() * volume.advance();
                for (std::size_t c = 0; c < channels; ++c)
                    dst[f * channels + c] = src[f * channels + c] * gain;
            }
        } else {
            audio_math::scale(src, k * channels, dst, fade.value() * volume.value());
        }
        front.read += k;
        taken += k;
        m_queued -= k;
        // An empty chunk passes through with k = 0 and is dropped here too, so it cannot stall the
        // loop.
        if (front.read == front.chunk.get_sample_count()) m_chunks.pop_front();
    }
    // Runs under the stream's lock, which is what lets close_stream() clear the callback without a
    // call still being in progress.
    if (taken > 0 && consumed) consumed();
    // An underrun is reported once per gap: the flag stays set until a block is filled completely
    // again. A stream marked as ending is expected to run dry and gives no notice.
    if (taken < want) {
        if (!underrun_noted && !ending) {
            underrun_noted = true;
            output_interrupted_notice(clock);
        }
    } else {
        underrun_noted = false;
    }
    std::fill(out + taken * channels, out + n * channels, 0.0);
    // Audio in this block makes earlier silence irrelevant, so the count restarts from the gap
    // after it; a block without audio extends the count.
    if (taken > 0) {
        trailing_silence = n - taken;
    } else {
        trailing_silence += n;
    }
}

// ---- The device worker ----

std::size_t outDeviceInstance::mix(std::vector<double>& block, std::size_t can_take,
                                   audio_chunk_format& format) {
    std::lock_guard<std::mutex> hold(lock);
    std::size_t n = 0;
    // With no streams left the device still needs silence behind the last audio, in the format
    // last used. If nothing was ever mixed there is no format, and no block.
    if (streams.empty()) {
        if (m_block_format.channels == 0) return 0;
        n = std::min<std::size_t>(frames_per_block(m_block_format.sample_rate), can_take);
        block.assign(n * m_block_format.channels, 0.0);
    } else {
        if (m_block_format.channels == 0) m_block_format = streams.begin()->second->format;
        // The first pass tries the current block format. If no stream has it, the format of the
        // first stream is adopted, and the second pass then matches at least that one. The block
        // size is worked out anew in each pass because the rate may have changed.
        for (int pass = 0; pass < 2; ++pass) {
            bool first = true;
            n = std::min<std::size_t>(frames_per_block(m_block_format.sample_rate), can_take);
            const std::size_t samples = n * m_block_format.channels;
            for (auto& [key, stream] : streams) {
                // A stream in another format is not rendered and loses nothing; it waits until no
                // stream in the block's format remains.
                if (!(stream->format == m_block_format)) continue;
                std::lock_guard<std::mutex> hold_stream(stream->lock);
                // The first match renders straight into the block and so overwrites its old
                // contents; later ones go through their scratch buffer and are added.
                if (first) {
                    block.resize(samples);
                    stream->render(block.data(), n, clock);
                    first = false;
                } else {
                    stream->scratch.resize(samples);
                    stream->render(stream->scratch.data(), n, clock);
                    for (std::size_t i = 0; i < samples; ++i)
                        block[i] += stream->scratch[i];
                }
            }
            if (!first) break;
            // No stream plays the block's format any more: follow the first.
            m_block_format = streams.begin()->second->format;
        }
    }
    // The frames just taken from the queues are counted as device latency under the same lock,
    // before the device has them. Otherwise stream_latency() would dip by up to 25 ms until the
    // next measurement.
    if (latency_valid) last_latency += static_cast<double>(n) / m_block_format.sample_rate;
    format = m_block_format;
    return n;
}

// Both locks are held from the emptiness check to the removal, so register_stream() cannot add a
// stream to an instance whose worker is about to end.
bool outDeviceInstance::try_retire() {
    std::vector<std::shared_ptr<faderStream>> gone; // destroyed after the locks
    std::lock_guard<std::mutex> hold_list(g_list_lock);
    std::lock_guard<std::mutex> hold(lock);
    // After a failure run() no longer sweeps the streams, so closed ones are dropped here without
    // their fade. Open ones stay until their owner has closed them.
    if (failure) {
        for (auto it = streams.begin(); it != streams.end();) {
            bool closed;
            {
                std::lock_guard<std::mutex> hold_stream(it->second->lock);
                closed = it->second->closed;
            }
            if (closed) {
                gone.push_back(std::move(it->second));
                it = streams.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!streams.empty()) return false;
    // This drops the list's reference only; the thread's own copy keeps the object alive until
    // main() returns.
    std::erase_if(g_instances, [this](const auto& p) { return p.get() == this; });
    return true;
}

// Each pass measures the device, sweeps the streams, retires if nothing is left, opens or reopens
// the device, applies pause, and then either mixes one block or sleeps. Errors leave as
// exceptions, which main() turns into failure.
void outDeviceInstance::run() {
    timer_resolution_scope timer(true);
    std::vector<double> block;
    for (;;) {
        double latency = 0;
        if (m_device.is_valid()) {
            latency = m_device->get_latency();
            // NaN needs its own test because it compares false with everything, so neither range
            // check would catch it.
            if (std::isnan(latency) || latency < 0)
                throw std::runtime_error("The output reported a meaningless latency");
            if (latency > 3600) {
                char text[96];
                std::snprintf(text, sizeof text, "The output reported a latency of %.3f seconds", latency);
                throw std::runtime_error(text);
            }
        }
        const bool is_progressing = m_device.is_valid() && output_is_progressing(*m_device);
        // Read right after the latency, since estimated_latency() counts elapsed time from this
        // moment.
        const double now = clock.now_seconds();

        bool all_paused = false;
        bool all_prebuffering = false;
        bool have_streams = false;
        // Streams let go here are destroyed after the locks: a stream must
        // not die while its own lock is held.
        std::vector<std::shared_ptr<faderStream>> gone;
        {
            std::lock_guard<std::mutex> hold(lock);
            last_latency = latency;
            progressing = is_progressing;
            measured_at = now;
            latency_valid = true;
            // Whether a stream stays and whether it holds the device back
            // come from one look at it: an owner closing a prebuffering
            // stream between two looks would have it kept as still there yet
            // mixed as no longer prebuffering, and the worker would then wait
            // for silence to play out on a device that never heard a thing.
            all_paused = true;
            // Both flags start true and are narrowed by each stream that is kept; one playing
            // stream is enough to clear them.
            all_prebuffering = true;
            for (auto it = streams.begin(); it != streams.end();) {
                faderStream& s = *it->second;
                std::unique_lock<std::mutex> hold_stream(s.lock);
                if (s.trailing_silence != 0) {
                    const double silence = static_cast<double>(s.trailing_silence) / s.format.sample_rate;
                    // The fade-out has been heard to its end only when the silence behind it
                    // covers all that the device still holds. With a latency of 0.2 s the stream
                    // stays pausing at 0.15 s of silence and becomes paused at 0.2 s.
                    if (s.pausing && !(latency > silence)) {
                        s.paused = true;
                        s.pausing = false;
                    }
                    // The stream's last audio was played out more than 0.1 s ago, so its owner is
                    // signalled even though nothing was consumed.
                    if (latency < silence - 0.1 && s.consumed) s.consumed();
                }
                // A closed stream stays only while its fade-out runs and has audio to play. One
                // closed with a fade of 0 goes at the next pass, along with whatever it still had
                // queued.
                const bool keep = !s.closed || (s.fade.running() && s.queued() > 0 && !s.paused);
                if (keep) {
                    all_paused = all_paused && s.paused;
                    all_prebuffering = all_prebuffering && s.prebuffering;
                }
                // Unlocked before the pointer is moved, so the lock is never held on a stream that
                // is being let go.
                hold_stream.unlock();
                if (keep) {
                    ++it;
                } else {
                    gone.push_back(std::move(it->second));
                    it = streams.erase(it);
                }
            }
            have_streams = !streams.empty();
            // With no streams neither flag may hold: the device has to go on running to play out
            // its last audio.
            all_paused = all_paused && have_streams;
            all_prebuffering = all_prebuffering && have_streams;
            // A single stream decides the device settings. While several overlap, as in a fade
            // from one to the next, the settings in use stay, so the device is not reopened in the
            // middle of the fade.
            if (have_streams && (!m_config_chosen || streams.size() == 1)) {
                const softfader_config& c = *streams.begin()->second->config;
                m_bits = c.bits;
                m_dither = c.dither;
                m_buffer_ms = c.device_buffer_ms;
                m_config_chosen = true;
            }
            if (have_streams) m_silence_written = 0;
        }

        // Without a device, or with nothing ever mixed, there is nothing left
        // to hear.
        const bool silent_device = !m_device.is_valid() || m_block_format.channels == 0;
        // With a latency of 0.2 s, more than 0.5 s of silence must have been written before the
        // device counts as played out. If a stream arrived meanwhile, try_retire() returns false
        // and the next pass picks it up.
        if (!have_streams && (m_silence_written > latency + 0.3 || m_device_paused || silent_device)) {
            if (try_retire()) return;
        }

        bool may_write = true;
        // A change of settings needs a new device, and so does the first pass. The old one gets no
        // more writes until its latency reaches 0.
        if (!m_device.is_valid() || m_device_bits != m_bits || m_device_dither != m_dither ||
            m_device_buffer_ms != m_buffer_ms) {
            if (m_device.is_valid() && latency > 0) {
                may_write = false; // let the device play out first
            } else if (m_config_chosen) {
                // The old device is let go before the new one is asked for, so this worker never
                // holds two at once.
                m_device.release();
                output_entry::ptr entry;
                if (!output_manager_find_entry(output, entry)) throw exception_output_module_not_found();
                entry->instantiate(m_device, device, m_buffer_ms * 0.001, m_dither, m_bits);
                m_device_bits = m_bits;
                m_device_dither = m_dither;
                m_device_buffer_ms = m_buffer_ms;
                m_device_paused = false;
                m_device_has_audio = false;
            } else {
                may_write = false;
            }
        }

        // Called only on a change of state. The finer timer resolution is given up along with it,
        // as a paused device needs no exact wakeups.
        if (m_device.is_valid() && all_paused != m_device_paused) {
            m_device->pause(all_paused);
            m_device_paused = all_paused;
            timer.enable(!all_paused);
        }
        // What the device still holds at a pause is discarded, so that it is not heard when
        // playback resumes.
        if (m_device.is_valid() && all_paused && m_device_has_audio) {
            m_device->flush();
            m_device_has_audio = false;
        }

        platform::event* trigger = nullptr;
        uint64_t can_take = 0;
        if (m_device.is_valid()) {
            trigger = output_get_trigger_event(*m_device);
            service_ptr_t<output_v4> v4;
            // An output_v4 device says how much it takes; others only say whether they are ready,
            // which counts as no limit, and mix() then bounds the block.
            if (m_device->service_query_t(v4)) {
                can_take = v4->update_v2();
            } else {
                bool ready = false;
                m_device->update(ready);
                can_take = ready ? ~uint64_t{0} : 0;
            }
        }

        // With all streams prebuffering nothing is written, so the device does not start on
        // silence that would delay the first audio.
        if (may_write && can_take > 0 && !m_device_paused && !all_prebuffering) {
            audio_chunk_format format;
            const std::size_t n =
                mix(block, static_cast<std::size_t>(std::min<uint64_t>(can_take, SIZE_MAX)), format);
            if (n > 0) {
                audio_chunk_impl chunk;
                audio_chunk_set_data(chunk, block.data(), n, format);
                m_device->process_samples(chunk);
                m_device_has_audio = true;
                // Uses the look at the streams from the start of this pass; a stream that joined
                // since sets the total back to 0 on the next pass.
                if (!have_streams) m_silence_written += static_cast<double>(n) / format.sample_rate;
                // Goes round again without sleeping until the device takes no more.
                continue;
            }
        }
        // The time limits matter as much as the events: trailing silence, latency and newly
        // registered streams are noticed only by another pass.
        if (trigger) {
            platform::event* events[] = {&wake, trigger};
            platform::wait_multiple(events, 2, 0.2);
        } else {
            wake.wait_for(0.01);
        }
        // Owners change the stream's state first and set the event afterwards, so a set wiped out
        // here is still covered by the pass that follows.
        wake.reset();
    }
}

void outDeviceInstance::main() {
    zcl::set_thread_name("softfader worker");
    // An exclusive worker keeps this lock until it ends, device release included; a shared one
    // passes through it once, before it opens anything.
    std::unique_lock<std::mutex> exclusive_hold(g_exclusive_lock);
    // A shared device only waits for an exclusive holder to finish.
    if (!exclusive) exclusive_hold.unlock();
    try {
        run();
    } catch (const std::exception& e) {
        console_broadcast((std::string("Soft fader output failed : ") + e.what()).c_str());
        {
            // Stored under the lock because update() reads it on the owner's thread.
            std::lock_guard<std::mutex> hold(lock);
            failure = std::current_exception();
        }
        m_device.release();
        // The owners see the failure at their next update and let go of
        // their streams; only then can the instance go.
        while (!try_retire())
            wake.wait_for(0.1);
    }
    // The device goes before the exclusive lock is given back.
    m_device.release();
}

// ---- The output object ----

namespace {

// Shares a live instance for the same output and device, or starts a new one. The list lock is
// held throughout, so two outputs opening the same device at once cannot each start a worker.
std::shared_ptr<outDeviceInstance> register_stream(const std::shared_ptr<faderStream>& stream,
                                                   output_clock& clock) {
    const softfader_config& config = *stream->config;
    std::lock_guard<std::mutex> hold_list(g_list_lock);
    for (const auto& instance : g_instances) {
        if (instance->output != config.output || instance->device != config.device) continue;
        std::lock_guard<std::mutex> hold(instance->lock);
        // A failed instance stays listed until its owners let go, but takes no new streams; a new
        // instance is started beside it.
        if (instance->failure) continue;
        instance->streams.emplace(stream.get(), stream);
        return instance;
    }
    auto instance = std::make_shared<outDeviceInstance>(config, clock);
    // The stream goes in before the thread starts: a worker that found no streams and no device
    // would retire at once.
    instance->streams.emplace(stream.get(), stream);
    g_instances.push_back(instance);
    // The captured pointer keeps the instance alive for as long as its worker runs.
    startOutputRealtimeThread([instance] { instance->main(); });
    return instance;
}

} // namespace

output_softfader::output_softfader(std::shared_ptr<const softfader_config> config, output_clock& clock)
    : m_config(std::move(config)), m_clock(clock) {
    // Only a buffer under 0.5 s gets an event that signals consumption.
    if (m_config->buffer < 0.5) m_event = std::make_unique<platform::event>(true);
}

output_softfader::~output_softfader() {
    // An exception leaving a destructor would end the program, hence the catch around reading the
    // setting and the fallback to no fade.
    double seconds = 0;
    try {
        seconds = fade_length(cfg_fade_out_pause);
    } catch (const std::exception& e) {
        // No settings to be had while shutting down: stop without a fade.
        console_broadcast_labelled("Soft fader", e.what());
    }
    close_stream(seconds);
}

double output_softfader::fade_length(config_int_value& setting) const {
    // The setting is in milliseconds and is limited to 0..1000000 before scaling, so 250 gives
    // 0.25 s and the longest fade is 1000 s. Without fading the setting is not read.
    if (!m_fading) return 0;
    return static_cast<double>(std::clamp<int64_t>(setting.get(), 0, 1000000)) * 0.001;
}

void output_softfader::make_stream() {
    auto stream = std::make_shared<faderStream>(m_config, m_format);
    {
        std::lock_guard<std::mutex> hold(stream->lock);
        // Decibels to linear gain: 0 dB gives 1, -6 dB about 0.501. The zero length starts the
        // stream at that gain with no ramp.
        const double gain = std::pow(10.0, m_volume / 20.0);
        stream->volume.set(gain, gain, 0);
        platform::event* event = m_event.get();
        // The callback holds a bare pointer to this object's event, so close_stream() must clear
        // it before the object goes.
        if (event) stream->consumed = [event] { event->set(); };
        stream->paused = m_paused;
        // Left by flush() or flush_changing_track() and used up here, so only the first stream
        // after one of them fades in.
        if (m_fade_in > 0) {
            stream->fade.set(0, 1, ramp_samples(m_fade_in, m_format.sample_rate));
            m_fade_in = 0;
        }
    }
    // Registered last: from here on the worker renders it.
    auto instance = register_stream(stream, m_clock);
    {
        std::lock_guard<std::mutex> hold(stream->lock);
        // From here stream and instance hold each other; the cycle ends when the worker takes the
        // stream out of its map.
        stream->instance = instance;
    }
    m_stream = std::move(stream);
}

// Hands the stream to the worker, which plays the fade-out and then drops it. m_stream is empty
// afterwards, so the next chunk makes a new stream that can sound together with the old one.
void output_softfader::close_stream(double seconds) {
    if (!m_stream) return;
    std::shared_ptr<faderStream> stream = std::move(m_stream);
    std::shared_ptr<outDeviceInstance> instance;
    {
        std::lock_guard<std::mutex> hold(stream->lock);
        stream->consumed = nullptr;
        stream->ending = true;
        stream->closed = true;
        // A prebuffering stream renders silence without moving its fade, so the worker would
        // otherwise keep it for ever.
        stream->prebuffering = false;
        // Starts from the gain playing now, so closing in the middle of another fade makes no
        // jump.
        stream->fade.set(stream->fade.value(), 0, ramp_samples(seconds, stream->format.sample_rate));
        stream->pausing = false;
        stream->paused = false;
        stream->trailing_silence = 0;
        instance = stream->instance;
    }
    if (instance) instance->wake.set();
}

// Time until this stream's last queued sample is heard: device latency plus queue, less the
// silence already mixed after its audio. For example 0.3 + 0.5 - 0.1 = 0.7 s. Both locks are held
// together so that mix() cannot move audio from one term to the other in between.
double output_softfader::stream_latency() {
    if (!m_stream) return 0;
    std::shared_ptr<outDeviceInstance> instance;
    {
        std::lock_guard<std::mutex> hold(m_stream->lock);
        instance = m_stream->instance;
    }
    std::lock_guard<std::mutex> hold(instance->lock);
    std::lock_guard<std::mutex> hold_stream(m_stream->lock);
    const double rate = m_stream->format.sample_rate;
    const double latency = instance->estimated_latency() + static_cast<double>(m_stream->queued()) / rate -
                           static_cast<double>(m_stream->trailing_silence) / rate;
    return std::max(0.0, latency);
}

double output_softfader::get_latency() {
    return stream_latency() + (m_pending ? audio_chunk_duration(*m_pending) : 0.0);
}

void output_softfader::process_samples(const audio_chunk& chunk) {
    const audio_chunk_format format = chunk.get_format();
    // A stream has one format for life, so a chunk in a new one is set aside until update() finds
    // the old stream played out.
    if (m_stream && !(format == m_format)) {
        if (m_pending && m_pending->get_format() == format) {
            audio_chunk_append(*m_pending, chunk.get_data(), chunk.get_sample_count());
        } else {
            m_pending = std::make_unique<audio_chunk_impl>();
            audio_chunk_set_data(*m_pending, chunk.get_data(), chunk.get_sample_count(), format);
        }
        return;
    }
    m_format = format;
    if (!m_stream) make_stream();
    bool woke = false;
    {
        std::lock_guard<std::mutex> hold(m_stream->lock);
        m_stream->queue(chunk);
        // Prebuffering ends above a quarter of the buffer: for 1 s at 48000 Hz, once more than
        // 12000 frames are queued.
        if (m_stream->prebuffering &&
            m_stream->queued() > duration_to_samples(m_config->buffer, format.sample_rate) / 4) {
            m_stream->prebuffering = false;
            woke = true;
        }
    }
    if (woke) m_stream->instance->wake.set();
}

void output_softfader::update(bool& ready) {
    // Reset before the state is read, so a signal that comes during this call is still there for
    // the next wait.
    if (m_event) m_event->reset();
    if (m_pending && m_stream) {
        if (stream_latency() > 0) {
            // No more audio of the old format comes: it plays to its end,
            // even one too short to have left prebuffering, which would
            // otherwise hold the new format back for ever.
            force_play();
            ready = false;
            return;
        }
        // Everything has been heard by now, so no fade is needed.
        close_stream(0);
        m_format = m_pending->get_format();
        make_stream();
        // Taken out of m_pending first, so that get_latency() does not count these samples both
        // there and in the queue.
        std::unique_ptr<audio_chunk_impl> pending = std::move(m_pending);
        process_samples(*pending);
    } else if (m_pending) {
        std::unique_ptr<audio_chunk_impl> pending = std::move(m_pending);
        process_samples(*pending);
    }
    if (!m_stream) {
        ready = true;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_stream->instance->lock);
        // This is how an error on the worker's thread reaches the caller, at the first update
        // after it.
        if (m_stream->instance->failure) std::rethrow_exception(m_stream->instance->failure);
    }
    std::lock_guard<std::mutex> hold(m_stream->lock);
    // Only the level before the next chunk is tested, so the queue can exceed the buffer by up to
    // one chunk.
    ready = m_stream->queued() < duration_to_samples(m_config->buffer, m_format.sample_rate);
}

void output_softfader::pause(bool state) {
    // Kept even without a stream, since make_stream() starts a new stream in this state.
    m_paused = state;
    const double seconds = fade_length(state ? cfg_fade_out_pause : cfg_fade_in_pause);
    if (!m_stream) return;
    {
        std::lock_guard<std::mutex> hold(m_stream->lock);
        faderStream& s = *m_stream;
        const int32_t length = ramp_samples(seconds, s.format.sample_rate);
        // Without a fade the change is immediate, and gain 1 replaces whatever a broken-off fade
        // had left.
        if (length == 0) {
            s.fade.set(1, 1, 0);
            s.paused = state;
            s.pausing = false;
            s.trailing_silence = 0;
        } else if (state) {
            const double gain = s.fade.value();
            // At gain 0 there is nothing left to fade, so the stream is paused at once.
            if (gain != 0) {
                s.fade.set(gain, 0, length);
                s.pausing = true;
            } else {
                s.paused = true;
            }
        } else if (s.pausing && s.fade.running() && s.trailing_silence == 0) {
            // Turn the running fade-out round where it stands: the same curve
            // read backwards continues from the gain now playing.
            s.fade.position = s.fade.length - s.fade.position;
            // For a fade-out from 1 over 1000 samples stopped at 300, the position becomes 700;
            // the gain is about 0.794 before and after, and 300 samples remain back to 1.
            std::swap(s.fade.start, s.fade.end);
            s.pausing = false;
            s.paused = false;
        } else {
            s.fade.set(0, 1, length);
            s.paused = false;
            s.pausing = false;
            s.trailing_silence = 0;
        }
    }
    m_stream->instance->wake.set();
}

void output_softfader::flush() {
    m_pending.reset();
    // The old stream fades out in the worker while the fade-in length waits in m_fade_in for the
    // stream that the next chunk creates.
    close_stream(fade_length(cfg_fade_out_seek));
    m_fade_in = fade_length(cfg_fade_in_seek);
}

void output_softfader::flush_changing_track() {
    m_pending.reset();
    close_stream(fade_length(cfg_fade_out_manual));
    m_fade_in = fade_length(cfg_fade_in_manual);
}

void output_softfader::force_play() {
    if (!m_stream) return;
    {
        std::lock_guard<std::mutex> hold(m_stream->lock);
        m_stream->prebuffering = false;
        // No more audio is expected, so running dry from here on is not reported as an underrun.
        m_stream->ending = true;
    }
    m_stream->instance->wake.set();
}

void output_softfader::volume_set(double db) {
    m_volume = db;
    if (!m_stream) return;
    std::lock_guard<std::mutex> hold(m_stream->lock);
    // Ramps over 20 ms from the gain now playing, 960 samples at 48000 Hz, so that a change, even
    // one during an earlier ramp, makes no jump.
    m_stream->volume.set(m_stream->volume.value(), std::pow(10.0, db / 20.0),
                         ramp_samples(0.02, m_stream->format.sample_rate));
}

unsigned output_softfader::get_forced_sample_rate() {
    return m_config->forced.sample_rate;
}

uint32_t output_softfader::get_forced_channel_mask() {
    return m_config->forced.channel_mask;
}

bool output_softfader::is_progressing() {
    if (!m_stream) return false;
    std::lock_guard<std::mutex> hold(m_stream->instance->lock);
    if (!m_stream->instance->progressing) return false;
    std::lock_guard<std::mutex> hold_stream(m_stream->lock);
    // The device may be busy with other streams, so this one counts as progressing only until
    // about 0.1 s after its own audio has been heard: with 0.5 s of silence and 0.3 s of latency
    // it no longer does.
    const double silence = static_cast<double>(m_stream->trailing_silence) / m_stream->format.sample_rate;
    return m_stream->instance->estimated_latency() >= silence - 0.1;
}

uint64_t output_softfader::update_v2() {
    bool ready = false;
    update(ready);
    // There is no upper limit when ready, because process_samples() queues a chunk of whatever
    // length.
    return ready ? ~uint64_t{0} : 0;
}

std::size_t output_softfader::process_samples_v2(const audio_chunk& chunk) {
    process_samples(chunk);
    return chunk.get_sample_count();
}

output::ptr softfader_open(output_entry& entry, const GUID& device, double buffer_length, bool dither,
                           uint32_t bit_depth, output_clock& clock) {
    auto config = std::make_shared<softfader_config>();
    config->output = entry.get_guid();
    config->device = device;
    config->bits = bit_depth;
    config->dither = dither;
    config->buffer = std::max(buffer_length, 0.2);
    config->exclusive = (output_entry_config_flags(entry) & output_flag_shared_fader) == 0;
    {
        // Opened only to learn the device's format; the scope lets it go before any worker opens
        // the same device.
        output::ptr probe;
        entry.instantiate(probe, device, buffer_length, dither, bit_depth);
        if (probe.is_valid()) config->forced = output_get_device_format(*probe);
    }
    return new service_impl_t<output_softfader>(std::move(config), clock);
}

void softFaderWaitTillReady(tamberlyne_io::abort_callback& abort) {
    if (g_exclusive_lock.try_lock()) {
        g_exclusive_lock.unlock();
        return;
    }
    // The lock is a mutex: a helper thread takes it, so that the wait can
    // also end by abort.
    auto done = std::make_shared<platform::event>(true);
    // A mutex must be unlocked by the thread that locked it, so the helper does both. It shares
    // ownership of the event because after an abort it may still be waiting when this function has
    // returned.
    std::thread([done] {
        std::lock_guard<std::mutex> hold(g_exclusive_lock);
        done->set();
    }).detach();
    platform::event* events[] = {done.get(), &abort.get_abort_event()};
    // Index 0 is the helper's event; any other result counts as an abort.
    if (platform::wait_multiple(events, 2, -1) != 0) throw tamberlyne_io::exception_aborted();
}

std::size_t softfader_instance_count() {
    // Counts instances until they retire, including those still playing out a last fade or waiting
    // for owners after a failure.
    std::lock_guard<std::mutex> hold(g_list_lock);
    return g_instances.size();
}

} // namespace tlyn
