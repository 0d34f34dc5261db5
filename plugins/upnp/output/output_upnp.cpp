// The UPnP output object: streams per format, pacing by the renderer, the
// bit-depth quirks.
#include "plugins/upnp/output/output_upnp.h"

#include "plugins/upnp/output/device_config_file.h"
#include "plugins/upnp/output/renderer_controls.h"
#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/track_art.h"
#include "plugins/upnp/output/upnp_settings.h"

#include "foundation/kv/text.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playback/output_exceptions.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tlyn::UPnP {

namespace {

std::mutex g_factoryLock;
rendererStreamFactory g_streamFactory;

// An installed factory takes precedence over both built-in kinds. It runs with g_factoryLock held,
// so it must not call setRendererStreamFactory.
std::unique_ptr<rendererStream> makeStream(const rendererStreamArg_t& arg) {
    {
        std::lock_guard<std::mutex> hold(g_factoryLock);
        if (g_streamFactory) return g_streamFactory(arg);
    }
    if (arg.device.OpenHome) return std::make_unique<renderStreamOpenHome>(arg);
    return std::make_unique<rendererStreamAV>(arg);
}

// 8, 16, 24 or 32 in decimal; 0 for anything else.
uint32_t depthValue(const std::string& text) {
    // The text is matched exactly before the conversion, so stoul cannot throw here, and a value
    // such as "24bit" or " 16" gives 0.
    if (text == "8" || text == "16" || text == "24" || text == "32") return uint32_t(std::stoul(text));
    return 0;
}

// A view of the base's frames as a chunk.
class viewChunk : public audio_chunk {
public:
    // Keeps a reference, not a copy: the view passed in must outlive this object. write meets this
    // by using a temporary that ends with the call.
    explicit viewChunk(const output_chunk_view& v) : v_(v) {}
    audio_sample* get_data() override { return const_cast<audio_sample*>(v_.samples); }
    const audio_sample* get_data() const override { return v_.samples; }
    // Counts single samples over all channels: 1024 stereo frames give 2048, while
    // get_sample_count gives 1024.
    std::size_t get_data_size() const override { return v_.frames * v_.channels; }
    // The frames are borrowed from the caller, so this setter and the ones below change nothing.
    void set_data_size(std::size_t) override {}
    uint32_t get_sample_rate() const override { return v_.sample_rate; }
    void set_sample_rate(uint32_t) override {}
    uint32_t get_channels() const override { return v_.channels; }
    uint32_t get_channel_config() const override { return v_.channel_mask; }
    void set_channels(uint32_t, uint32_t) override {}
    std::size_t get_sample_count() const override { return v_.frames; }
    void set_sample_count(std::size_t) override {}

private:
    const output_chunk_view& v_;
};

} // namespace

void setRendererStreamFactory(rendererStreamFactory factory) {
    std::lock_guard<std::mutex> hold(g_factoryLock);
    g_streamFactory = std::move(factory);
}

// "bitdepth" sets the depth outright, up or down, and ends the matter; "bitdepth-max" only lowers
// it and is read when "bitdepth" is absent or not understood. With neither, both arguments stay as
// they came.
void applyBitDepthQuirks(const KV::UPnP::deviceQuirks& quirks, uint32_t& bits, bool& floatSamples) {
    const auto depth = quirks.find("bitdepth");
    if (depth != quirks.end()) {
        if (depth->second == "32float") {
            bits = 32;
            floatSamples = true;
            return;
        }
        if (depth->second == "32fixed") {
            bits = 32;
            floatSamples = false;
            return;
        }
        if (const uint32_t value = depthValue(depth->second)) {
            bits = value;
            // A plain "32" means float here. Integer samples of 32 bits need the value "32fixed".
            floatSamples = value == 32;
            return;
        }
    }
    const auto max = quirks.find("bitdepth-max");
    if (max == quirks.end()) return;
    const uint32_t value = depthValue(max->second);
    // With 32-bit float samples and a maximum of 24, the result is 24-bit integer; with 16 bits
    // and the same maximum nothing changes. An unreadable maximum gives 0 and is ignored.
    if (value != 0 && value < bits) {
        bits = value;
        floatSamples = value == 32;
    }
}

// The player's settings are filled in first and the quirks applied last, so the device's
// configuration has the final word on depth, sample type and dither.
rendererStreamArg_t makeStreamArgs(const audio_chunk_format& format, uint32_t bitDepth, bool dither,
                                   double bufferSeconds, const outputDeviceDesc& device,
                                   const KV::UPnP::deviceQuirks& quirks) {
    rendererStreamArg_t arg;
    arg.sampleRate = format.sample_rate;
    arg.channels = format.channels;
    arg.channelMask = format.channel_mask;
    arg.floatSamples = bitDepth == 32 || bitDepth == 64;
    // Float samples always travel as 32-bit floats.
    arg.bitsPerSample = bitDepth == 64 ? 32 : bitDepth;
    arg.dither = dither;
    arg.bufferSeconds = bufferSeconds;
    arg.device = device;
    arg.quirks = quirks;
    applyBitDepthQuirks(arg.quirks, arg.bitsPerSample, arg.floatSamples);
    // Tested after the depth quirks, because they decide whether the samples are float. For float
    // samples the "dither" quirk is not consulted.
    if (!arg.floatSamples && arg.quirks.count("dither"))
        arg.dither = KV::UPnP::getQuirkBool(arg.quirks, "dither", arg.dither);
    return arg;
}

output_upnp::output_upnp(const GUID& device, double bufferSeconds, bool dither, uint32_t bitDepth)
    : bitDepth_(bitDepth), dither_(dither) {
    // Keeps a share of the discovery in the object. It is asked for again after a start, and the
    // second null test covers a stop that came between the two calls.
    discovery_ = runningDiscovery();
    if (!discovery_) {
        if (!startRendererDiscovery()) throw exception_output_device_not_found();
        discovery_ = runningDiscovery();
        if (!discovery_) throw exception_output_device_not_found();
    }
    if (remotePlayback)
        throw std::runtime_error(
            "UPnP remote control and playing to another UPnP device cannot be used at the same time");
    if (!findOutputDevice(device, device_)) throw exception_output_device_not_found();
    setUp(bufferSeconds);
}

output_upnp::output_upnp(const outputDeviceDesc& device, double bufferSeconds, bool dither, uint32_t bitDepth)
    : device_(device), bitDepth_(bitDepth), dither_(dither) {
    if (remotePlayback)
        throw std::runtime_error(
            "UPnP remote control and playing to another UPnP device cannot be used at the same time");
    setUp(bufferSeconds);
}

void output_upnp::setUp(double bufferSeconds) {
    // A shorter buffer is raised to two seconds: 0.5 becomes 2, while 5 stays 5.
    bufferSeconds_ = std::max(bufferSeconds, 2.0);
    // When the target is the player's own renderer, the player's settings for depth and dither are
    // replaced by 24 bits without dither.
    if (device_.description && isOwnRendererDescription(*device_.description)) {
        bitDepth_ = 24;
        dither_ = false;
    }
}

output_upnp::~output_upnp() { close(); }

// Ends the current stream and makes one for the new format. The quirks are read anew each time and
// copied under quirkLock, so a changed configuration takes effect with the next stream.
void output_upnp::open(const audio_chunk_format& format) {
    close();
    KV::UPnP::deviceQuirks quirks;
    if (device_.description) {
        std::lock_guard<std::mutex> hold(quirkLock());
        loadDeviceConfig();
        quirks = quirksFor(*device_.description);
    }
    stream_ = makeStream(makeStreamArgs(format, bitDepth_, dither_, bufferSeconds_, device_, quirks));
    // paused_ outlives the streams: a pause requested before the first write or under the previous
    // stream is carried over to the new one here.
    if (stream_->paused() != paused_) {
        stream_->setPaused(paused_);
        if (paused_)
            stream_->pausePlayback();
        else
            stream_->startPlayback();
    }
    // The current info, then the cover, both at the stream's start.
    placeInfo();
    if (albumArt_.is_valid()) placeMark(std::make_shared<service_ptr>(albumArt_));
}

void output_upnp::write(const output_chunk_view& chunk) {
    // Only the missing stream is tested, not the chunk's format. A chunk in another format needs a
    // call to open before it.
    if (!stream_) open({chunk.sample_rate, chunk.channels, chunk.channel_mask});
    stream_->write(viewChunk(chunk), false);
}

void output_upnp::on_update() {
    if (stream_) stream_->check();
}

// Room is the smaller of two limits in seconds, turned into frames. With a 2 s buffer, 0.5 s
// buffered and 3 s latency they are 1.5 and 9, so at 44100 Hz the answer is 66150. Without a
// stream it is the largest size_t, so that the first write can come and open one.
std::size_t output_upnp::can_write_samples() {
    if (!stream_) return std::size_t(-1);
    double room = bufferSeconds_ - stream_->bufferedSeconds();
    // Lets the latency run at most ten seconds past the buffer length. With a 2 s buffer and 11 s
    // latency, 1 s of room is left even if the stream's own buffer is empty.
    const double cap = bufferSeconds_ + 10 - stream_->getLatency().first;
    if (cap < room) room = cap;
    const double rate = stream_->format().sampleRate;
    return room > 0 ? std::size_t(std::llround(rate * room)) : 0;
}

std::size_t output_upnp::get_buffered_samples() {
    if (!stream_) return 0;
    // Uses the latency, not bufferedSeconds as can_write_samples does first: 1.25 s at 48000 Hz
    // are 60000 frames.
    return std::size_t(std::llround(stream_->format().sampleRate * stream_->getLatency().first));
}

void output_upnp::on_force_play() {
    if (stream_) stream_->forcePlay();
}

// The state is stored even without a stream, for open to apply. If the stream already has it, no
// second command is sent.
void output_upnp::pause(bool state) {
    paused_ = state;
    if (!stream_ || stream_->paused() == state) return;
    stream_->setPaused(state);
    if (state)
        stream_->pausePlayback();
    else
        stream_->startPlayback();
}

bool output_upnp::is_playing() { return stream_ && stream_->isPlaying(); }

// The source is asked for one interface after another, and the first it supports decides; the
// later ones are not tried. A source with none of them changes nothing.
void output_upnp::hint_source(const service_ptr& source) {
    if (!source.is_valid()) return;
    metadb_handle_ptr track;
    if (source->service_query_t(track)) {
        metadb_info_container::ptr info = track->info_or_empty();
        // An untitled track is named by its file, as its file system shows it.
        try {
            if (info->info().find_meta_field("title") == field_not_found) {
                const zcl::stringLite name = tamberlyne_io::filesystem::g_get_file_name(track->get_location().get_path());
                if (name.length() > 0) {
                    // The title goes into a copy, and a new snapshot carries it with the original
                    // statistics; the track's own info is not altered.
                    file_info_impl titled(info->info());
                    titled.replace_meta_field("title", name.c_str());
                    info = new service_impl_t<trackInfoSnapshot>(titled, info->stats());
                }
            }
        } catch (const std::exception&) {
            // The info as it is.
        }
        setTrackInfo(info);
        set_album_art(new service_impl_t<myaa>(track));
        return;
    }
    service_ptr_t<album_art_extractor_instance> reader;
    if (source->service_query_t(reader)) {
        set_album_art(reader);
        return;
    }
    metadb_info_container::ptr info;
    if (source->service_query_t(info)) {
        if (loggingEnabled()) log("Got live info: " + titleOf(info->info()));
        setTrackInfo(info);
        return;
    }
    service_ptr_t<file_info_change> filter;
    if (source->service_query_t(filter)) {
        if (loggingEnabled()) {
            file_info_impl filtered;
            if (trackInfo_.is_valid()) filtered = trackInfo_->info();
            filter->apply(filtered);
            log("Got live info filter: " + titleOf(filtered));
        }
        // A new filter replaces the previous one. mergedInfo applies it to trackInfo_, so filters
        // do not pile up on each other's results.
        infoFilter_ = filter;
        placeInfo();
    }
}

void output_upnp::placeInfo() {
    // Without track info there is nothing to place, even if a filter is set.
    if (const auto info = mergedInfo(); info.is_valid()) placeMark(std::make_shared<service_ptr>(info));
}

void output_upnp::setTrackInfo(const metadb_info_container::ptr& info) {
    trackInfo_ = info;
    // The filter belonged to the info it was given for; kept, it would overwrite fields of the new
    // track. It has to go before placeInfo, which would still apply it.
    infoFilter_.release();
    placeInfo();
}

metadb_info_container::ptr output_upnp::mergedInfo() {
    if (!trackInfo_.is_valid() || !infoFilter_.is_valid()) return trackInfo_;
    file_info_impl filtered(trackInfo_->info());
    infoFilter_->apply(filtered);
    return new service_impl_t<trackInfoSnapshot>(filtered, trackInfo_->stats());
}

// The mark is tied to the pipe's current write position, so it takes effect with the audio written
// next. Without a stream it is dropped; open places info and cover again from trackInfo_ and
// albumArt_.
void output_upnp::placeMark(std::shared_ptr<void> mark) {
    if (stream_) stream_->pipe()->addMark(std::move(mark));
}

// A null reader clears the stored cover, so the next open places none, but the current stream gets
// no mark for it.
void output_upnp::set_album_art(const service_ptr_t<album_art_extractor_instance>& reader) {
    albumArt_ = reader;
    if (albumArt_.is_valid())
        placeMark(std::make_shared<service_ptr>(albumArt_));
}

} // namespace tlyn::UPnP
