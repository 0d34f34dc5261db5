// The renderer stream's base: conversion into the pipe, the position clock,
// the latency the output paces by, pause by the renderer or by stopping it,
// the end of input, the container choice and publishing the stream.
#include "plugins/upnp/output/renderer_stream.h"

#include "plugins/upnp/output/stream_server.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "plugins/upnp/upnplib/media_type.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/net/url.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"
#include "foundation/kv/xml_node.h"
#include "player/playback/output/audio_postprocessor.h"
#include "sdk/filesystem/file.h"
#include "sdk/playback/output_exceptions.h"

#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tlyn::UPnP {

namespace {

std::string quirkText(const KV::UPnP::deviceQuirks& quirks, const std::string& key) {
    const auto found = quirks.find(key);
    return found == quirks.end() ? std::string() : found->second;
}

} // namespace

std::string describeStreamFormat(uint32_t bitsPerSample, uint32_t sampleRate, uint32_t channels) {
    return std::to_string(bitsPerSample) + "-bit " + std::to_string(sampleRate) + "Hz " + std::to_string(channels) +
           "ch";
}

std::string decimalSix(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

// Limits are in seconds. Play gets more time than the other actions, and the name is compared
// without regard to case.
double soapTimeoutFor(const std::string& action) { return KV::equalNoCaseASCII(action, "Play") ? 5.0 : 2.0; }

positionClock::positionClock(std::function<double()> now) : now_(std::move(now)) { base_ = now_(); }

double positionClock::position() const {
    // The position is extrapolated from the last sync: synced at 10 s and read 3 s later it is 13
    // s, or 12 s if the maximum is 12.
    const double p = atSync_ + (now_() - base_);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    return std::clamp(p, 0.0, std::max(0.0, maximum_));
}

// The maximum is left as it was, so callers that also need a new limit set it right after.
void positionClock::sync(double position) {
    atSync_ = position;
    base_ = now_();
}

rendererStream::rendererStream(const rendererStreamArg_t& arg)
    : sampleRate_(arg.sampleRate), bitsPerSample_(arg.bitsPerSample), channels_(arg.channels),
      channelMask_(arg.channelMask), floatSamples_(arg.floatSamples), dither_(arg.dither),
      bufferSeconds_(arg.bufferSeconds), quirks_(arg.quirks), device_(arg.device),
      pipe_(std::make_shared<KV::multiReadPipeImpl>()), clock_(&KV::monotonicSeconds) {
    // Float streams bypass the converter; write() uses it only in the integer branch, so the two
    // conditions must stay in step.
    if (!floatSamples_) converter_ = std_api_get<audio_postprocessor>();
    if (loggingEnabled() && device_.description) {
        log("Opening device:");
        log("manufacturer=" + device_.description->getField("manufacturer"));
        log("model=" + device_.description->getField("modelName"));
        log("name=" + device_.description->getField("friendlyName"));
        log("Stream format: " + describeStreamFormat(bitsPerSample_, sampleRate_, channels_));
    }
}

rendererStream::~rendererStream() {
    // The registration was made with this pointer, so it is removed first. Closing the pipe then
    // ends the input for whoever still shares it.
    unregisterStream(this);
    pipe_->close();
}

void rendererStream::setClockSource(std::function<double()> now) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The whole clock is replaced, so its last sync and its maximum start afresh.
    clock_ = positionClock(std::move(now));
}

KV::UPnP::pcmFormat rendererStream::format() const {
    KV::UPnP::pcmFormat f;
    f.sampleRate = sampleRate_;
    f.bitsPerSample = bitsPerSample_;
    f.channels = channels_;
    f.channelMask = channelMask_;
    f.isFloat = floatSamples_;
    return f;
}

uint64_t rendererStream::bytePosition(double seconds) const {
    // Rounding to whole frames keeps the result on a frame boundary: 1.5 s at 44100 Hz is 66150
    // frames, or 264600 bytes with 4-byte frames.
    return frameSize() * uint64_t(std::llround(double(sampleRate_) * seconds));
}

void rendererStream::write(const audio_chunk& chunk, bool silence) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // A large lag means that data is written but no longer fetched. Throwing here tells the engine
    // and keeps the pipe from growing without end.
    if (pipe_->lag() > rendererStallBytes)
        throw std::runtime_error("The remote device appears to have stopped playing (stream stall)");
    // The sample count is per channel: 1000 frames of stereo hold 2000 values.
    const std::size_t frames = chunk.get_sample_count();
    const std::size_t samples = frames * chunk.get_channels();
    const audio_sample* data = chunk.get_data();
    if (floatSamples_) {
        // Values are narrowed one by one to 32-bit floats, whatever the width of audio_sample.
        std::vector<float> out(samples);
        for (std::size_t i = 0; i < samples; ++i) out[i] = float(data[i]);
        if (!out.empty()) pipe_->write(out.data(), out.size() * sizeof(float));
    } else if (samples > 0) {
        tamberlyne_io::mem_block_container_impl out;
        static_cast<audio_postprocessor*>(converter_.get_ptr())
            ->run(chunk, out, bitsPerSample_, bitsPerSample_, dither_, 1.0);
        pipe_->write(out.m_data.data(), out.m_data.size());
    }
    // Silence is included in the total and also counted apart, so the latency can leave it out.
    samplesWritten_ += frames;
    if (silence) silenceWritten_ += frames;
    // While paused the maximum stays at the pause position; raising it here would let the clock
    // run on although nothing is played.
    if (playing_) clock_.setMaximum(writtenLocked());
}

double rendererStream::bufferedSeconds() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The division is done in integers first, so an incomplete frame at the end does not count.
    return double(pipe_->lag() / frameSize()) / sampleRate_;
}

// The caller must hold lock_. The result is the audio still to be played and the total written,
// both in seconds.
std::pair<double, double> rendererStream::latencyLocked() {
    const double written = writtenLocked();
    const double elapsed = transportState_ == "PLAYING" ? clock_.position() : 0.0;
    // Until the renderer reports PLAYING, all audio counts as unplayed. With 7 s written, 2 s of
    // it silence, and the clock at 4 s, the latency is 1 s. During the silence the difference
    // turns negative and is held at 0.
    double latency = std::max(0.0, double(samplesWritten_ - silenceWritten_) / sampleRate_ - elapsed);
    // After the end of input, a reported state other than PLAYING means nothing more will be
    // heard, so the engine need not wait. An empty state means no report has come yet and does not
    // count.
    if (forcePlay_ && !transportState_.empty() && transportState_ != "PLAYING") {
        log("forcePlay in effect + getLatency() zero");
        latency = 0;
    }
    return {latency, written};
}

std::pair<double, double> rendererStream::getLatency() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return latencyLocked();
}

int64_t rendererStream::playingBytePosition() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto [latency, written] = latencyLocked();
    // There is no position to give when nothing is left to play, or when nothing written has been
    // played so far.
    if (latency == 0 || !(latency < written)) return -1;
    // The played position: the audio written before the trailing silence,
    // less what is still to play.
    const double audio = double(samplesWritten_ - silenceWritten_) / sampleRate_;
    // Rounded to a frame before scaling to bytes: 10 s of audio with 4 s still to play gives 6 s,
    // which for 16-bit stereo at 44100 Hz is 1058400.
    return int64_t(std::llround(std::max(0.0, audio - latency) * sampleRate_)) * int64_t(channels_) *
           (bitsPerSample_ / 8);
}

void rendererStream::check() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (pendingError_) {
        try {
            // The pending error is not cleared, so later calls throw it again. Two kinds become
            // the output's own device-not-found exception; others pass through unchanged.
            std::rethrow_exception(pendingError_);
        } catch (const KV::file_not_found&) {
            throw exception_output_device_not_found();
        } catch (const KV::network_error_connect&) {
            throw exception_output_device_not_found();
        }
    }
    if (!playing_ && !paused_) {
        // With a 2 s buffer, playback starts once more than 1 s is waiting. After forcePlay any
        // waiting data is enough, so a track shorter than half the buffer still starts.
        const double threshold = forcePlay_ ? 0.0 : bufferSeconds_ * 0.5;
        if (bufferedSeconds() > threshold) startPlayback();
    }
}

void rendererStream::startPlayback() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (playing_) return;
    // Sync must come before the new maximum. After a minute's pause at 10 s the old maximum still
    // holds the clock at 10; raising it first would make the whole minute count as played.
    clock_.sync(clock_.position());
    clock_.setMaximum(writtenLocked());
    // Set before the command is queued, since onTimeReport ignores reports while this is false.
    playing_ = true;
    performPlay();
}

void rendererStream::pausePlayback() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!playing_) return;
    // From here on time reports are ignored, so a late one cannot move the clock away from the
    // pause position.
    playing_ = false;
    const double p = clock_.position();
    clock_.sync(p);
    // With the maximum set to the current position the clock stands still, however long the pause
    // lasts.
    clock_.setMaximum(p);
    if (KV::UPnP::getQuirkBool(quirks_, "supports-pause", true)) {
        performPause();
        return;
    }
    // The renderer is stopped and later fetches the stream again from the
    // pause position; its time reports then count from 0.
    resumeOffset_ = p;
    // What was played is dropped before the Stop, so the next fetch starts with the data at the
    // pause position.
    discardPlayed(p);
    performStop();
}

bool rendererStream::isPlaying() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return transportState_ == "PLAYING";
}

bool rendererStream::paused() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return paused_;
}

void rendererStream::setPaused(bool paused) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // This flag only keeps check() from starting playback; pausePlayback does the actual halting.
    paused_ = paused;
}

void rendererStream::discardPlayed(double seconds) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // Zero or negative positions discard nothing, which also keeps a negative value out of the
    // unsigned byte position.
    if (seconds <= 0) return;
    const int64_t first = pipe_->discardBefore(bytePosition(seconds), true);
    // A negative result is taken to mean that nothing is retained, so the first retained byte is
    // the next one to be written.
    firstRetainedByte_ = first < 0 ? pipe_->writePosition() : uint64_t(first);
}

void rendererStream::onTimeReport(double seconds) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!playing_) return;
    // After a pause made by stopping, the renderer counts from 0 again: paused at 30 s, a report
    // of 5 s means 35 s.
    seconds += resumeOffset_;
    discardPlayed(seconds);
    const double written = writtenLocked();
    // Only a position short of what was written can be true. With 12 s written, a report of 15 s
    // is logged and the clock keeps its own time.
    if (seconds < written) {
        clock_.sync(seconds);
        clock_.setMaximum(written);
    } else {
        log("Nonsensical timestamp - " + decimalSix(seconds) + " while maximum possible is " + decimalSix(written));
    }
}

void rendererStream::advanceWithoutReport() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!playing_) return;
    const double p = clock_.position();
    // The clock is only an estimate here, so the last second is kept in case the renderer is
    // behind it. In the first second nothing is discarded.
    discardPlayed(p - 1.0);
    if (p < writtenLocked()) clock_.setMaximum(writtenLocked());
}

void rendererStream::forcePlay() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    log("forcePlay() called");
    // A repeated call must do nothing, as the silence may be added only once and the pipe is
    // closed by then.
    if (forcePlay_) return;
    forcePlay_ = true;
    // The silence has to go in before the pipe is closed, because closing marks the end of input.
    sendTrailingSilence();
    pipe_->close();
}

void rendererStream::sendTrailingSilence() {
    // Two seconds' worth, 88200 frames at 44100 Hz.
    const auto frames = std::size_t(std::llround(sampleRate_ * 2.0));
    if (frames == 0) return;
    audio_chunk_impl silence;
    silence.set_sample_rate(sampleRate_);
    silence.set_channels(channels_, channelMask_);
    silence.set_data_size(frames * channels_);
    std::fill_n(silence.get_data(), frames * channels_, 0.0);
    silence.set_sample_count(frames);
    log("Sending trailing silence: " + std::to_string(frames) + " samples");
    // The silence takes the normal path, so it is converted to the stream's format and the stall
    // check applies to it too.
    write(silence, true);
}

void rendererStream::setTransportState(const std::string& state) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    transportState_ = state;
}

std::string rendererStream::transportState() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return transportState_;
}

void rendererStream::setPendingError(std::exception_ptr error) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    pendingError_ = std::move(error);
}

bool rendererStream::hasListenAddress() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return !listenAddress_.empty();
}

void rendererStream::setListenAddress(std::vector<uint8_t> address) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    listenAddress_ = std::move(address);
}

double rendererStream::clockPosition() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return clock_.position();
}

double rendererStream::writtenSeconds() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return writtenLocked();
}

double rendererStream::resumeOffset() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return resumeOffset_;
}

bool rendererStream::published() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return published_;
}

std::string rendererStream::streamURL() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return streamURL_;
}

void rendererStream::unpublish() {
    // The registry is called before lock_ is taken. The stream address is kept, so streamURL()
    // still returns the last one after this.
    unregisterStream(this);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    published_ = false;
}

// The fallback for when no control connection revealed the local address: it resolves the host of
// the device's description and takes the local address used towards it. Only IPv4 is asked for,
// and the first result is used.
std::vector<uint8_t> rendererStream::resolveListenAddress(const std::string& descriptionURL) {
    log("Could not properly determine listen address");
    KV::urlParts parts;
    if (!KV::parseUrl(descriptionURL, {}, parts)) throw KV::invalid_url();
    KV::addrInfoList list;
    list.timeLimit = 60;
    list.resolve(parts.host, "80", AF_INET);
    const auto found = list.addresses();
    if (found.empty()) throw std::runtime_error("Internal DNS query error");
    std::vector<uint8_t> local = KV::localAddressTowards(found.front());
    KV::setAddressPort(local, 0);
    return local;
}

std::string rendererStream::deviceProtocolInfo() {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // An empty answer looks the same as no answer, so it is asked for again next time.
        if (!protocolInfoCache_.empty()) return protocolInfoCache_;
    }
    // The query goes over the network, so lock_ is not held; otherwise write() and getLatency()
    // would wait for the renderer.
    std::string info = queryProtocolInfo();
    log("Device protocol info:");
    log(info);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    protocolInfoCache_ = info;
    return info;
}

// Picks the container to offer: a forced format or nothing, else the preferred one, else a fixed
// order. The result is the path added to the stream address and the protocol info for the
// metadata.
rendererStream::matchProtocol_t rendererStream::matchProtocol(const std::string& protocolInfo) {
    KV::UPnP::protocolList list;
    list.parse(protocolInfo);
    const std::string forced = quirkText(quirks_, "forced-format");
    const std::string preferred = quirkText(quirks_, "preferred-format");
    const KV::UPnP::pcmFormat f = format();
    const std::string lpcmPattern = "http-get:*:" + KV::UPnP::lpcmMimeType(f) + ":*";

    struct candidate {
        const char* name;
        bool integerOnly;
        std::vector<std::string> patterns;
        std::string path;
        std::string protocolInfo;
    };
    // A forced format overrides the supports quirks: all four candidates are registered, and only
    // the device's own list can still rule it out.
    const bool any = !forced.empty();
    std::vector<candidate> registered;
    if (any || KV::UPnP::getQuirkBool(quirks_, "supports-FLAC", true))
        registered.push_back({"FLAC",
                              true,
                              {"http-get:*:audio/flac:*", "http-get:*:audio/x-flac:*"},
                              "/stream.flac",
                              "http-get:*:audio/flac:*"});
    if (any || KV::UPnP::getQuirkBool(quirks_, "supports-LPCM", true))
        registered.push_back({"LPCM", false, {lpcmPattern}, KV::UPnP::lpcmStreamPath(f), lpcmPattern});
    if (any || KV::UPnP::getQuirkBool(quirks_, "supports-WAV", true))
        registered.push_back({"WAV",
                              false,
                              {"http-get:*:audio/wav:*", "http-get:*:audio/x-wav:*"},
                              "/stream.wav",
                              "http-get:*:audio/wav:*"});
    // Without a quirk, OggFLAC is offered only if the device lists its own type strictly; the
    // other three are offered by default.
    if (any || KV::UPnP::getQuirkBool(quirks_, "supports-OggFLAC", list.matches("http-get:*:audio/x-ogg-flac:*", true)))
        registered.push_back({"OggFLAC",
                              true,
                              {"http-get:*:audio/x-ogg-flac:*", "http-get:*:audio/ogg:*"},
                              "/stream.flac.ogg",
                              "http-get:*:audio/x-ogg-flac:*"});

    const auto find = [&](const std::string& name) -> const candidate* {
        for (const auto& c : registered)
            if (name == c.name) return &c;
        return nullptr;
    };
    const auto tryOne = [&](const candidate& c, bool strict) {
        // The two FLAC containers are registered as integer only, so float streams are left with
        // LPCM or WAV.
        if (c.integerOnly && floatSamples_) return false;
        for (const auto& pattern : c.patterns)
            if (list.matches(pattern, strict)) return true;
        return false;
    };

    if (!forced.empty()) {
        const candidate* c = find(forced);
        if (!c) throw KV::invalid_input("Unsupported forced-format value: " + forced);
        if (!tryOne(*c, false)) {
            if (forced == "LPCM")
                throw KV::invalid_input("This device does not support forced-format of LPCM @ " +
                                        describeStreamFormat(bitsPerSample_, sampleRate_, channels_));
            throw KV::invalid_input("This device does not support forced-format of " + forced);
        }
        return {c->path, c->protocolInfo};
    }
    // This is null if the preferred name matches no registered candidate; the fixed order alone
    // then decides.
    const candidate* first = find(preferred);
    // All candidates are tried strictly before any is tried loosely. If WAV matches strictly and
    // FLAC only loosely, WAV wins although FLAC comes first in the order.
    for (bool strict : {true, false}) {
        if (first && tryOne(*first, strict)) return {first->path, first->protocolInfo};
        for (const char* name : {"FLAC", "WAV", "LPCM", "OggFLAC"}) {
            const candidate* c = find(name);
            // The preferred candidate has already been tried in this pass.
            if (!c || c == first) continue;
            if (tryOne(*c, strict)) return {c->path, c->protocolInfo};
        }
    }
    throw KV::invalid_input("Device does not appear to support this audio stream format");
}

std::string rendererStream::makeDIDL(const std::string& url, const std::string& protocolInfo) {
    std::string out = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><item>";
    const std::string title = quirkText(quirks_, "stream-title");
    if (!title.empty()) out += "<dc:title>" + KV::xmlEscape(title) + "</dc:title>";
    // The address and protocol info are escaped, as an ampersand or quote in them would break the
    // XML.
    out += "<res bitsPerSample=\"" + std::to_string(bitsPerSample_) + "\" sampleFrequency=\"" +
           std::to_string(sampleRate_) + "\" nrAudioChannels=\"" + std::to_string(channels_) +
           "\" protocolInfo=\"" + KV::xmlEscape(protocolInfo) + "\">" + KV::xmlEscape(url) + "</res>";
    out += "<upnp:class>object.item.audioItem.musicTrack</upnp:class></item></DIDL-Lite>";
    return out;
}

void rendererStream::publishStream() {
    if (published()) return;
    unregisterStream(this);
    try {
        // The format is chosen before anything is registered, so an unsuitable device leaves no
        // registration behind, and the path is known when the address is built.
        const std::string info = deviceProtocolInfo();
        const matchProtocol_t choice = matchProtocol(info);
        std::vector<uint8_t> address;
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            address = listenAddress_;
        }
        if (address.empty()) throw std::runtime_error("Could not determine the listen address");
        log("Listening on: " + KV::addressToString(address));
        // Registration comes before setStreamURI, because the renderer may fetch the address as
        // soon as it receives it.
        const streamRegistration registration = registerStream(this, address);
        const std::string url = registration.url + choice.path;
        setStreamURI(url, choice.protocolInfo);
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // Set only once the renderer has accepted the address; after a failure the stream counts
        // as unpublished and another attempt begins from the start.
        published_ = true;
        streamURL_ = url;
    } catch (...) {
        // Takes back a registration the renderer did not accept, then lets queuePlay record the
        // error.
        unregisterStream(this);
        throw;
    }
}

} // namespace tlyn::UPnP
