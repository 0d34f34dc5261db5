// The run-time binding of the media decoding libraries. Every call the
// plug-in makes goes through the entry-point table of its library: the
// system's set (opened by soname on the first call that needs it, so an
// idle start maps none of it), or an outside set loaded from a folder by
// ff::LoadExternalLibraries. The outside set loads into a link-map namespace
// of its own (dlmopen), so its libraries never mix with the system's copy.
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

#include "plugins/video/inet/media/ff_entry_points.h"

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
// else the system's. swresample has a system counterpart too; swscale,
// avfilter and postproc have entries only while loaded. The system's set
// opens on first use; a missing or incomplete library throws
// std::runtime_error "Video decoding needs libavformat.so.59: <why>".
const AvformatApi& avformat();
const AvcodecApi& avcodec();
const AvutilApi& avutil();
const SwresampleApi& swresample();
// The system's set alone, whatever is loaded; throws as above.
const AvformatApi& SystemAvformat();
const AvcodecApi& SystemAvcodec();
const AvutilApi& SystemAvutil();
const SwresampleApi& SystemSwresample();
bool IsLoaded(int library);
enum Library : int {
    kAvformat = 0,
    kAvcodec,
    kAvfilter,
    kAvutil,
    kSwresample,
    kSwscale,
    kPostproc,
    kLibraries
};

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
// The system's set the plug-in was built against, whatever is loaded: "lavf
// 59.27.100, lavc 59.37.100, lavu 57.28.100". The built-in filters name it
// at start-up; it is read from the headers, so naming it opens nothing.
std::string LinkedVersionsText();
// "59.27.100"
std::string VersionString(unsigned version);

// The system library's number of a pixel format name (av_get_pix_fmt);
// AV_PIX_FMT_NONE when the name is unknown or the library is missing.
int PixelFormatByName(const char* name);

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
