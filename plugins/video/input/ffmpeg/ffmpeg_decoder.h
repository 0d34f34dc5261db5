// The player-side decoder of a video item's audio: the SDK decoder interface
// over the media decoding library, handing out chunks of doubles with exact
// seeks. How the library reaches the bytes is left to the two variants:
// FfmpegDecoderDp reads through the plug-in's data providers, FfmpegDecoderFf
// lets the library open the URL with its own network protocols.
//
// Threads: one decoder is used by one thread at a time (the player's
// decoding thread); the library's interrupt callback runs on that thread.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/inet/media/media.h"
#include "plugins/video/inet/media/avio_wrapper.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "sdk/input/input.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playback/audio_chunk.h"

namespace ff {

// Planar 16-bit (v / 32768) and planar float to interleaved doubles.
class SampleFmtChanger {
public:
    SampleFmtChanger(AVSampleFormat format, int channels) : m_format(format), m_channels(channels) {}
    // The frame's samples, interleaved; valid until the next call.
    const double* Convert(const AVFrame& frame);

private:
    AVSampleFormat m_format;
    int m_channels;
    std::vector<double> m_buffer;
};
// 0 or AVERROR(EINVAL) for another format or a bits-per-raw-sample that does
// not fit it (0 fits both).
int CreateSampleFmtChanger(int channels, AVSampleFormat format, int bits_per_raw_sample,
                           std::shared_ptr<SampleFmtChanger>& out);

} // namespace ff

namespace zu {

// Holds the caller's abort event for the length of one call.
class AbortBridge {
public:
    void Take(tamberlyne_io::abort_callback& abort) { m_abort = &abort; }
    void Clear() { m_abort = nullptr; }
    bool Aborted() const { return m_abort && m_abort->get_abort_event().is_set(); }
    int Handle() const { return m_abort ? m_abort->get_abort_event().fd() : -1; }

private:
    tamberlyne_io::abort_callback* m_abort = nullptr;
};

struct FfmpegHandles {
    ff::FormatContextPtr format;
    AVIOContext* io = nullptr; // a custom I/O context, when a variant sets one
    AVIOInterruptCB interrupt{nullptr, nullptr};
    struct Stream {
        const AVCodec* decoder = nullptr;
        AVStream* stream = nullptr;
        ff::CodecContextPtr codec;
        int index = -1;
    };
    std::vector<Stream> streams;
};

class FfmpegDecoder : public input_decoder {
public:
    FfmpegDecoder();
    virtual ~FfmpegDecoder();

    // Throws exception_io_data for an absent record.
    void SetMedia(int32_t type, const sa::Media* media);

    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t index) override;
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort) override;
    t_filestats get_file_stats(abort_callback& abort) override;
    void initialize(uint32_t subsong, uint32_t flags, abort_callback& abort) override;
    bool run(audio_chunk& chunk, abort_callback& abort) override;
    void seek(double seconds, abort_callback& abort) override;
    bool can_seek() override;
    bool get_dynamic_info(file_info& info, double& offset) override;
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback&) override {}

    const file_info& info() const { return m_info; }
    const std::optional<sa::Media>& media() const { return m_media; }

protected:
    // Leaves an opened format context in the handles.
    virtual void open(FfmpegHandles& handles, const sa::Media& media, int32_t type,
                      abort_callback& abort) = 0;
    // A negative result: exception_aborted when aborted, else the library's
    // text logged and raised as exception_io_data.
    void Check(int rc);
    // Errors the variant learnt of beside the library's codes.
    virtual void CheckUpstream() {}

    AbortBridge m_bridge;

private:
    struct Guard;
    void Queue(const double* samples, std::size_t count, int skip);
    static int Interrupt(void* opaque);

    file_info_impl m_info;
    std::optional<sa::Media> m_media;
    int32_t m_type = 0;
    FfmpegHandles m_handles;
    std::shared_ptr<ff::SampleFmtChanger> m_changer;
    std::deque<std::unique_ptr<audio_chunk_impl>> m_queue;
    int64_t m_seekTarget = 0; // sample position; 0: none
    int64_t m_startTime = 0;  // the audio stream's start, in its time base
    int64_t m_bytes = 0;
    int64_t m_samples = 0;
    std::chrono::steady_clock::time_point m_timer;
};

// Reads through the data providers.
class FfmpegDecoderDp : public FfmpegDecoder {
public:
    FfmpegDecoderDp();
    bool can_seek() override;
    const data::provider::AvioWrapperPtr& adapter() const { return m_adapter; }

protected:
    void open(FfmpegHandles& handles, const sa::Media& media, int32_t type, abort_callback& abort) override;
    void CheckUpstream() override;

private:
    class Sink;
    class Token;
    std::shared_ptr<const util::abort::Abort> m_token;
    data::provider::AvioWrapperPtr m_adapter;
    std::shared_ptr<Sink> m_sink;
    data::provider::notify::StreamPtr m_root;
};

// The library opens the URL itself, limited to the network protocols.
class FfmpegDecoderFf : public FfmpegDecoder {
public:
    // The certificate bundle the library checks servers against.
    static void SetCaFileForTests(const std::string& path);
    // The option dictionary open uses, as key and value texts in order.
    static std::vector<std::pair<std::string, std::string>> Options(const sa::Media& media);
    // The recorded header lines without "Accept-Encoding" lines and without
    // lines holding CR, LF or NUL inside their value.
    static std::string CleanHeaders(const std::string& headers);

protected:
    void open(FfmpegHandles& handles, const sa::Media& media, int32_t type, abort_callback& abort) override;
};

} // namespace zu
