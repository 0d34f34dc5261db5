// Visualisation streams: the clock, excerpts and spectra of the played audio,
// and the test tone and spectrum for drawing while nothing plays.
#include "player/playback/visualisation/visualisation_stream_impl.h"

#include <cmath>
#include <numbers>

#include "player/playback/visualisation/visualisation_state.h"
#include "sdk/service/exceptions.h"

namespace tlyn {

namespace {

// Transform sizes must be powers of two of at least 2.
void check_fft_size(uint32_t fft_size) {
    // A power of two has a single bit set, so 8 & 7 is 0 and passes, while 6 & 5 is 4 and throws.
    // Zero would pass the mask test as well, which is why the lower bound is needed too.
    if (fft_size < 2 || (fft_size & (fft_size - 1)) != 0) throw tamberlyne_io::exception_io_data();
}

// The step per sample in fake_chunk_at is worked out for this rate; changing one without the other
// moves the tone off 100 Hz.
constexpr uint32_t fake_rate = 44100;

} // namespace

visualisation_stream_impl::visualisation_stream_impl(uint32_t flags) : m_flags(flags) {
    visualisation_state::instance().on_stream_created(this);
}

visualisation_stream_impl::~visualisation_stream_impl() {
    visualisation_state::instance().on_stream_destroyed(this);
}

bool visualisation_stream_impl::current_time(double& out) {
    return visualisation_state::instance().current_time(out);
}

bool visualisation_stream_impl::chunk_at(audio_chunk& out, double time, double length) {
    return visualisation_state::instance().extract(out, time, length, false, m_channel_mode);
}

bool visualisation_stream_impl::spectrum_at(audio_chunk& out, double time, uint32_t fft_size) {
    // Checked before the history is read: a bad size throws and leaves out as it was, while a
    // missing excerpt clears out and returns false.
    check_fft_size(fft_size);
    if (!visualisation_state::instance().extract(m_work, time, fft_size, true, m_channel_mode)) {
        out.reset();
        return false;
    }
    // An excerpt cut short by the history's end is padded with silence.
    const std::size_t found = m_work.get_sample_count();
    // With fft_size 1024 and 1000 stereo samples found, elements 2000 to 2047 are zeroed; the
    // channels are interleaved, so both ends of the range are scaled by their number. The data is
    // resized first because the fill writes past the old end.
    if (found < fft_size) {
        const std::size_t channels = m_work.get_channels();
        m_work.set_data_size(std::size_t{fft_size} * channels);
        std::fill(m_work.get_data() + found * channels, m_work.get_data() + std::size_t{fft_size} * channels,
                  0.0);
        m_work.set_sample_count(fft_size);
    }
    m_plan.run(out, m_work, windowed());
    return true;
}

void visualisation_stream_impl::fake_chunk_at(audio_chunk& out, double time, double length) {
    // Rounded to the nearest sample, so 0.01 s gives 441; a zero or negative length gives an empty
    // chunk instead of a huge unsigned count.
    const long long count = std::llround(length * fake_rate);
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    out.set_data_size(n);
    out.set_sample_rate(fake_rate);
    out.set_channels(1, 0x4);
    out.set_sample_count(n);
    // 0.01424... radians per sample is 100 Hz at 44100 Hz.
    for (std::size_t i = 0; i < n; ++i)
        out.get_data()[i] =
            std::sin(static_cast<double>(i) * 0.014247585730565955 + time * 2 * std::numbers::pi);
}

void visualisation_stream_impl::fake_spectrum_at(audio_chunk& out, double time, uint32_t fft_size) {
    check_fft_size(fft_size);
    const std::size_t n = fft_size / 2;
    out.set_data_size(n);
    out.set_sample_rate(fake_rate);
    out.set_channels(1, 0x4);
    out.set_sample_count(n);
    // One sine cycle spans the n bins, moved from the range -1 to 1 into 0 to 1. time shifts the
    // phase by one turn per second, so the picture repeats every second.
    for (std::size_t i = 0; i < n; ++i)
        out.get_data()[i] = (std::sin(static_cast<double>(i) * 2 * std::numbers::pi / static_cast<double>(n) +
                                      time * 2 * std::numbers::pi) +
                             1) *
                            0.5;
}

void visualisation_stream_impl::set_backlog(double seconds) {
    visualisation_state::instance().set_backlog(this, seconds);
}

void visualisation_stream_impl::set_channel_mode(uint32_t mode) {
    m_channel_mode = mode;
}

void visualisation_stream_impl::spectrum_of_chunk(const audio_chunk& chunk, audio_chunk& out, double centre) {
    const std::size_t count = chunk.get_sample_count();
    // A chunk whose size already suits the transform is used whole and centre is ignored; any
    // other size goes through the excerpt.
    if (count >= 2 && (count & (count - 1)) == 0) {
        m_plan.run(out, chunk, windowed());
        return;
    }
    audio_chunk_power_of_two_excerpt(m_excerpt, chunk, centre);
    m_plan.run(out, m_excerpt, windowed());
}

void visualisation_manager_impl::create_stream(visualisation_stream::ptr& out, uint32_t flags) {
    out = new service_impl_main_thread_t<visualisation_stream_impl>(flags);
}

namespace {
service_factory_single_t<visualisation_manager_impl> g_manager;
} // namespace

visualisation_manager& visualisation_manager_instance() {
    return g_manager.get_static_instance();
}

} // namespace tlyn
