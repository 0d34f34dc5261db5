// The run-time binding of the media decoding libraries. Every call the
// plug-in makes goes through the entry-point table of its library: the
// linked-in functions, or those of an outside set loaded from a folder by
// ff::LoadExternalLibraries. The outside set loads into a link-map namespace
// of its own (dlmopen), so its libraries never mix with the linked copy.
//
// Threads: the loader runs once, before any decoding or probing; afterwards
// the tables are only read, so a call takes no lock.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include <cstdint>
#include <memory>
#include <string>

#define TAM_FF_AVFORMAT(X)                                                                                       \
    X(avformat_network_init) X(avformat_alloc_context) X(avformat_free_context) X(avformat_open_input)           \
    X(avformat_close_input) X(avformat_find_stream_info) X(av_find_best_stream) X(avformat_seek_file)            \
    X(av_seek_frame) X(av_read_frame) X(av_find_input_format) X(av_guess_frame_rate) X(av_stream_get_side_data) \
    X(avio_alloc_context) X(avio_context_free) X(avio_seek) X(avio_size) X(avio_read) X(avio_open2)              \
    X(avio_close) X(avformat_version)
#define TAM_FF_AVCODEC(X)                                                                                        \
    X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_parameters_to_context)  \
    X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_parameters_copy) X(avcodec_open2)           \
    X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_flush_buffers) X(avcodec_descriptor_get)           \
    X(avcodec_get_name) X(av_get_profile_name) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)          \
    X(av_packet_rescale_ts) X(avcodec_is_open) X(avcodec_version)
#define TAM_FF_AVUTIL(X)                                                                                         \
    X(av_malloc) X(av_mallocz) X(av_free) X(av_freep) X(av_strdup) X(av_frame_alloc) X(av_frame_free)           \
    X(av_frame_unref) X(av_dict_get) X(av_dict_count) X(av_dict_set) X(av_dict_set_int) X(av_dict_copy)          \
    X(av_dict_free) X(av_strerror) X(av_rescale) X(av_rescale_q) X(av_rescale_q_rnd) X(av_log_set_callback)      \
    X(av_log_set_level) X(av_log_get_level) X(av_log_format_line2) X(av_get_pix_fmt) X(av_get_pix_fmt_name)     \
    X(av_get_sample_fmt_name) X(av_channel_layout_default) X(av_channel_layout_uninit)                          \
    X(av_channel_layout_copy) X(avutil_version)
#define TAM_FF_SWRESAMPLE(X)                                                                                     \
    X(swr_alloc) X(swr_init) X(swr_free) X(swr_convert) X(swr_get_delay) X(swresample_version)                  \
    X(swresample_configuration)
// No linked-in counterpart: only their presence and versions are checked.
#define TAM_FF_SWSCALE(X) X(sws_freeContext) X(sws_getContext) X(sws_scale) X(swscale_version)
#define TAM_FF_AVFILTER(X)                                                                                       \
    X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_create_filter) X(avfilter_graph_config)    \
    X(avfilter_graph_free) X(avfilter_inout_alloc) X(avfilter_inout_free) X(avfilter_graph_parse_ptr)           \
    X(av_buffersrc_add_frame_flags) X(av_buffersink_get_frame) X(avfilter_version)
#define TAM_FF_POSTPROC(X) X(postproc_version)

namespace ff {

#define TAM_FF_TYPED(name) decltype(&::name) name = nullptr;
#define TAM_FF_UNTYPED(name) void* name = nullptr;
struct AvformatApi {
    TAM_FF_AVFORMAT(TAM_FF_TYPED)
};
struct AvcodecApi {
    TAM_FF_AVCODEC(TAM_FF_TYPED)
};
struct AvutilApi {
    TAM_FF_AVUTIL(TAM_FF_TYPED)
};
struct SwresampleApi {
    TAM_FF_SWRESAMPLE(TAM_FF_TYPED)
};
struct SwscaleApi {
    TAM_FF_SWSCALE(TAM_FF_UNTYPED)
};
struct AvfilterApi {
    TAM_FF_AVFILTER(TAM_FF_UNTYPED)
};
struct PostprocApi {
    TAM_FF_POSTPROC(TAM_FF_UNTYPED)
};
#undef TAM_FF_TYPED
#undef TAM_FF_UNTYPED

// The table each call goes through: the loaded library's when it is loaded,
// else the linked-in functions. swresample is linked in too; swscale,
// avfilter and postproc have entries only while loaded.
const AvformatApi& avformat();
const AvcodecApi& avcodec();
const AvutilApi& avutil();
const SwresampleApi& swresample();
bool IsLoaded(int library);
enum Library : int { kAvformat = 0, kAvcodec, kAvfilter, kAvutil, kSwresample, kSwscale, kPostproc, kLibraries };

struct Names {
    std::string avformat, avcodec, avutil, resampler, swscale, avfilter, postproc;
};
// Loads the named libraries (file names inside folder; empty names are not
// loaded). True when every named one is loaded, bound and of an accepted
// version. Runs once per process: a later call loads nothing and answers
// Ready(). Throws nothing; the reason of a failure is LastLoadError().
bool LoadExternalLibraries(const std::string& folder, const Names& names);
std::string LastLoadError();
bool Attempted();
bool Ready();
// Set by the start-up code after a failed load as well.
void SetReady();
// "lavf 59.27.100, lavc 59.37.100, lavu 57.28.100" and the loaded others;
// empty while not ready.
std::string VersionsText();
// "59.27.100"
std::string VersionString(unsigned version);

// The text of an error code.
std::string StrError(int code);
void FreeFormatContext(AVFormatContext* context);

// A format context with the active library's disposal: closed with
// avformat_close_input once opened, else freed with avformat_free_context.
class FormatContext {
public:
    explicit FormatContext(AVFormatContext* context) : m_context(context) {}
    FormatContext(const FormatContext&) = delete;
    FormatContext& operator=(const FormatContext&) = delete;
    ~FormatContext();
    AVFormatContext* get() const { return m_context; }
    AVFormatContext* operator->() const { return m_context; }
    bool opened() const { return m_opened; }
    // avformat_open_input; a failure leaves the holder empty (the library
    // freed the context).
    int Open(const char* url, AVDictionary** options);

private:
    AVFormatContext* m_context;
    bool m_opened = false;
};
using FormatContextPtr = std::shared_ptr<FormatContext>;
FormatContextPtr MakeFormatContext(AVFormatContext* context);
using CodecContextPtr = std::shared_ptr<AVCodecContext>;
CodecContextPtr MakeCodecContext(AVCodecContext* context);

// Library log lines reach the "ffmpeg" channel at the bridge's level.
void InstallLogBridge();

} // namespace ff
