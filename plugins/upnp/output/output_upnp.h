// The output object the engine opens on a UPnP device: one renderer stream
// per audio format, the engine paced by what the renderer fetched and
// played, pause, flush and the end of input forwarded, the track's cover
// reader placed in the stream.
#pragma once

#include "plugins/upnp/output/renderer_stream.h"

#include "sdk/metadb/file_info_delta.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/playback/output_buffered_base.h"
#include "sdk/ui/album_art.h"

#include <memory>

namespace tlyn::UPnP {

// Bits and float flag after the quirks "bitdepth" and "bitdepth-max".
void applyBitDepthQuirks(const KV::UPnP::deviceQuirks& quirks, uint32_t& bits, bool& floatSamples);

// The stream arguments for a format: bit depth 32 or 64 means float samples
// (which travel as 32-bit floats), then the bit-depth and dither quirks.
rendererStreamArg_t makeStreamArgs(const audio_chunk_format& format, uint32_t bitDepth, bool dither,
                                   double bufferSeconds, const outputDeviceDesc& device,
                                   const KV::UPnP::deviceQuirks& quirks);

// Makes the stream of a device; tests put in their own.
using rendererStreamFactory = std::function<std::unique_ptr<rendererStream>(const rendererStreamArg_t&)>;
void setRendererStreamFactory(rendererStreamFactory factory);

class output_upnp : public output_buffered_base {
public:
    // Throws exception_output_device_not_found without a usable device or
    // running discovery, and a runtime error while the hosted renderer plays
    // for a control point.
    output_upnp(const GUID& device, double bufferSeconds, bool dither, uint32_t bitDepth);
    // Uses a device already found (tests).
    output_upnp(const outputDeviceDesc& device, double bufferSeconds, bool dither, uint32_t bitDepth);
    ~output_upnp();

    void pause(bool state) override;
    void volume_set(double) override {}
    // The renderer reports "PLAYING".
    bool is_playing();
    // What the engine says plays, placed in the stream at the current write
    // position: a new track's info and a cover reader of its own, a cover
    // reader, live info, or a live-info filter (applied to a copy of the
    // info). Other objects are ignored.
    void hint_source(const service_ptr& source) override;
    void set_album_art(const service_ptr_t<album_art_extractor_instance>& reader);

    double bufferSeconds() const { return bufferSeconds_; }
    uint32_t bitDepth() const { return bitDepth_; }
    bool dither() const { return dither_; }
    rendererStream* stream() const { return stream_.get(); }

protected:
    void on_update() override;
    void write(const output_chunk_view& chunk) override;
    std::size_t can_write_samples() override;
    std::size_t get_buffered_samples() override;
    void on_flush() override { close(); }
    void on_flush_changing_track() override { close(); }
    void open(const audio_chunk_format& format) override;
    void on_force_play() override;

private:
    void setUp(double bufferSeconds);
    void setTrackInfo(const metadb_info_container::ptr& info);
    // The info with the filter applied; null without info.
    metadb_info_container::ptr mergedInfo();
    void placeMark(std::shared_ptr<void> mark);
    // The merged info as a mark, when there is info.
    void placeInfo();
    void close() { stream_.reset(); }

    std::shared_ptr<void> discovery_;
    outputDeviceDesc device_;
    std::unique_ptr<rendererStream> stream_;
    double bufferSeconds_ = 2.0;
    uint32_t bitDepth_ = 16;
    bool dither_ = false;
    bool paused_ = false;
    service_ptr_t<album_art_extractor_instance> albumArt_;
    metadb_info_container::ptr trackInfo_;
    service_ptr_t<file_info_change> infoFilter_;
};

} // namespace tlyn::UPnP
