// Loader, version checks and entry-point tables of the media decoding
// libraries.
#include "plugins/video/inet/media/ff_binding.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "platform/system/shared_library.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/log/log_levels.h"

namespace ff {

namespace {

// Binds the media decoding libraries at run time and decides which copy of a library serves a
// call. LoadExternalLibraries opens the named files one after another through LoadLibrary, which
// fills a Slot only once version and entry points pass; a failure empties all slots again.
// Accessors such as avcodec() return the slot's table when it has a handle, else the system's,
// which System opens on demand. The slots, g_namespace and g_lastError are plain globals without a
// lock, so loading has to finish before other threads call in. FormatContext and MakeCodecContext
// release their objects through the same accessors.
constexpr const char* kSystemFeature = "Video decoding";

// The accessors test the handle alone, so api counts only while handle is set, and the two have to
// change together.
template <typename Api> struct Slot {
    void* handle = nullptr;
    Api api;
};

// The system's own set, opened by soname the first time a call needs it: a
// start that plays no video maps none of these libraries.
#define TAM_FF_SYSTEM(name) api.name = library.bind<decltype(api.name)>(#name);
// library is declared first, so it is constructed before the constructor body binds names through
// it. loaded() guards the one call made here, since a missing library leaves no
// avformat_network_init to call.
struct SystemAvformatSet {
    platform::shared_library library{"libavformat.so.59", kSystemFeature};
    AvformatApi api;
    SystemAvformatSet() {
        TAM_FF_AVFORMAT(TAM_FF_SYSTEM)
        // Streams over the network need this once, before the first open.
        if (library.loaded()) api.avformat_network_init();
    }
};
struct SystemAvcodecSet {
    platform::shared_library library{"libavcodec.so.59", kSystemFeature};
    AvcodecApi api;
    SystemAvcodecSet() { TAM_FF_AVCODEC(TAM_FF_SYSTEM) }
};
struct SystemAvutilSet {
    platform::shared_library library{"libavutil.so.57", kSystemFeature};
    AvutilApi api;
    SystemAvutilSet() { TAM_FF_AVUTIL(TAM_FF_SYSTEM) }
};
struct SystemSwresampleSet {
    platform::shared_library library{"libswresample.so.4", kSystemFeature};
    SwresampleApi api;
    SystemSwresampleSet() { TAM_FF_SWRESAMPLE(TAM_FF_SYSTEM) }
};
#undef TAM_FF_SYSTEM

// Throws std::runtime_error ("Video decoding needs libavformat.so.59: ...")
// when the library is missing or incomplete.
template <typename Set> const auto& System() {
    // The language builds this static once even when threads race for the first call. check() runs
    // on every call, so a missing library throws each time instead of handing out a table with
    // null entries.
    static const Set set;
    set.library.check();
    return set.api;
}

// The loaded tables; a library without a handle is served by the system's.
Slot<AvformatApi> g_avformat;
Slot<AvcodecApi> g_avcodec;
Slot<AvutilApi> g_avutil;
Slot<SwresampleApi> g_swresample;
Slot<SwscaleApi> g_swscale;
Slot<AvfilterApi> g_avfilter;
Slot<PostprocApi> g_postproc;

// Raised by the first LoadExternalLibraries call and never lowered, so a failed load is not tried
// again.
std::atomic<bool> g_attempted{false};
// Means start-up is settled, not that an outside library is loaded: SetReady raises it as well.
std::atomic<bool> g_ready{false};
std::string g_lastError;
// The namespace the outside set shares; LM_ID_NEWLM until its first library.
Lmid_t g_namespace = LM_ID_NEWLM;

struct Range {
    const char* label;
    unsigned low;  // accepted from
    unsigned high; // refused from
};
constexpr unsigned V(unsigned major) {
    return AV_VERSION_INT(major, 0, 0);
}
// By Library.
const Range kRanges[kLibraries] = {
    {"lavf ", V(59), V(60)}, {"lavc ", V(59), V(60)}, {"lavfi ", V(8), V(9)}, {"lavu ", V(57), V(58)},
    {"lswr ", V(4), V(5)},   {"lsws ", V(6), V(7)},   {"lpp ", V(56), V(57)},
};

// The texts of the system's error codes the loader reports.
std::string CodeText(int code) {
    switch (code) {
    case 2:
        return "The system cannot find the file specified";
    case 87:
        return "The parameter is incorrect";
    case 127:
        return "The specified procedure could not be found";
    case 1154:
        return "One of the library files needed to run this application is damaged";
    default:
        return "unknown error (" + std::to_string(code) + ")";
    }
}

// marked: found by the loader itself rather than reported by the system.
void SetLoadError(const std::string& path, int code, bool marked, const std::string& detail = {}) {
    // The "(2)" suffix follows marked, not the code: a missing /a/x.so reads "/a/x.so: The system
    // cannot find the file specified (2)", and a marked 1154 ends in "(2)" too.
    std::string text;
    if (!path.empty()) text = path + ": ";
    text += CodeText(code);
    if (!detail.empty()) text += " (" + detail + ")";
    if (marked) text += " (2)";
    g_lastError = text;
}

void* Resolve(void* handle, const char* name) {
    return ::dlsym(handle, name);
}

// Assigning a fresh Slot clears the entry points along with the handle; they would otherwise point
// into a library that dlclose may have unmapped.
template <typename Api> void Unload(Slot<Api>& slot) {
    if (slot.handle) ::dlclose(slot.handle);
    slot = Slot<Api>{};
}

// With the slots empty the accessors fall back to the system's set. The namespace id is reset too,
// because it names a namespace whose libraries have just been closed.
void UnloadAll() {
    Unload(g_avformat);
    Unload(g_avcodec);
    Unload(g_avutil);
    Unload(g_swresample);
    Unload(g_swscale);
    Unload(g_avfilter);
    Unload(g_postproc);
    g_namespace = LM_ID_NEWLM;
}

// Opens one file into the outside set's namespace.
void* OpenFile(const std::string& path) {
    g_lastError.clear();
    struct stat info {};
    // Checked ahead of dlmopen so that a missing file or a directory gets the "cannot find" text
    // instead of the damaged-library one.
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        SetLoadError(path, 2, true);
        return nullptr;
    }
    ::dlerror();
    // RTLD_NOW resolves function references here, so an unmet dependency fails the load rather
    // than a later call in the middle of decoding.
    void* handle = ::dlmopen(g_namespace, path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        SetLoadError(path, 1154, false, why ? why : "");
        return nullptr;
    }
    // The first library creates the namespace and its id is kept for the rest. Without this each
    // file would land in a namespace of its own, with separate copies of the libraries it depends
    // on.
    if (g_namespace == LM_ID_NEWLM) ::dlinfo(handle, RTLD_DI_LMID, &g_namespace);
    return handle;
}

// The slot is written only after both checks pass, so a refused library never becomes visible to
// the accessors. library has to match the slot, as it picks the row of kRanges.
template <typename Api, typename Bind>
bool LoadLibrary(Slot<Api>& slot, int library, const std::string& path, const char* version_name, Bind bind) {
    if (slot.handle) return true;
    void* handle = OpenFile(path);
    if (!handle) return false;
    Api api;
    bool complete = bind(handle, api);
    // Looked up by name because the template also serves tables whose fields are plain void
    // pointers.
    const auto version = reinterpret_cast<unsigned (*)()>(Resolve(handle, version_name));
    if (version) {
        const unsigned v = version();
        const Range& r = kRanges[library];
        // Judged before completeness: a library of another major version often lacks entry points
        // too, and the version is the more useful reason. A version 58.1.0 of avformat is reported
        // as "<path>: 58.1.0 < 59.0.0".
        if (v < r.low || v >= r.high) {
            g_lastError = path + ": " + VersionString(v) +
                          (v < r.low ? " < " + VersionString(r.low) : " >= " + VersionString(r.high));
            ::dlclose(handle);
            return false;
        }
    }
    if (!complete || !version) {
        SetLoadError(path, 1154, true);
        ::dlclose(handle);
        return false;
    }
    slot.handle = handle;
    slot.api = api;
    return true;
}

// Relies on handle, api and complete being in scope where a list is expanded. One missing name
// turns complete false for good, while the remaining names are still looked up.
#define TAM_FF_BIND(name)                                                                                    \
    api.name = reinterpret_cast<decltype(api.name)>(Resolve(handle, #name));                                 \
    complete = complete && api.name;

bool BindAvformat(void* handle, AvformatApi& api) {
    bool complete = true;
    TAM_FF_AVFORMAT(TAM_FF_BIND)
    return complete;
}
bool BindAvcodec(void* handle, AvcodecApi& api) {
    bool complete = true;
    TAM_FF_AVCODEC(TAM_FF_BIND)
    return complete;
}
bool BindAvutil(void* handle, AvutilApi& api) {
    bool complete = true;
    TAM_FF_AVUTIL(TAM_FF_BIND)
    return complete;
}
bool BindSwresample(void* handle, SwresampleApi& api) {
    bool complete = true;
    TAM_FF_SWRESAMPLE(TAM_FF_BIND)
    return complete;
}
bool BindSwscale(void* handle, SwscaleApi& api) {
    bool complete = true;
    TAM_FF_SWSCALE(TAM_FF_BIND)
    return complete;
}
bool BindAvfilter(void* handle, AvfilterApi& api) {
    bool complete = true;
    TAM_FF_AVFILTER(TAM_FF_BIND)
    return complete;
}
bool BindPostproc(void* handle, PostprocApi& api) {
    bool complete = true;
    TAM_FF_POSTPROC(TAM_FF_BIND)
    return complete;
}
#undef TAM_FF_BIND

// Returns 0 when the symbol is absent, which VersionsText takes as "leave it out".
unsigned LoadedVersion(void* handle, const char* name) {
    const auto version = reinterpret_cast<unsigned (*)()>(Resolve(handle, name));
    return version ? version() : 0;
}

void LogCallback(void* avcl, int level, const char* format, va_list args) {
    // FFmpeg levels grow with verbosity, so a larger number than the bridge's is a less important
    // message.
    if (level > util::log::FfmpegBridgeLevel()) return;
    char line[1024];
    // Local and set to 1 on each call, so a message that continues an earlier line gets the
    // context prefix again. Text beyond the 1024-byte buffer is cut off.
    int prefix = 1;
    avutil().av_log_format_line2(avcl, level, format, args, line, int(sizeof line), &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty()) util::log::ChannelLogger("ffmpeg") << text;
}

} // namespace

const AvformatApi& avformat() {
    return g_avformat.handle ? g_avformat.api : SystemAvformat();
}
const AvcodecApi& avcodec() {
    return g_avcodec.handle ? g_avcodec.api : SystemAvcodec();
}
const AvutilApi& avutil() {
    return g_avutil.handle ? g_avutil.api : SystemAvutil();
}
const SwresampleApi& swresample() {
    return g_swresample.handle ? g_swresample.api : SystemSwresample();
}

const AvformatApi& SystemAvformat() {
    return System<SystemAvformatSet>();
}
const AvcodecApi& SystemAvcodec() {
    return System<SystemAvcodecSet>();
}
const AvutilApi& SystemAvutil() {
    return System<SystemAvutilSet>();
}
const SwresampleApi& SystemSwresample() {
    return System<SystemSwresampleSet>();
}

// Tells of the outside set only: a library served by the system's copy answers false, as does a
// number outside Library.
bool IsLoaded(int library) {
    switch (library) {
    case kAvformat:
        return g_avformat.handle;
    case kAvcodec:
        return g_avcodec.handle;
    case kAvfilter:
        return g_avfilter.handle;
    case kAvutil:
        return g_avutil.handle;
    case kSwresample:
        return g_swresample.handle;
    case kSwscale:
        return g_swscale.handle;
    case kPostproc:
        return g_postproc.handle;
    default:
        return false;
    }
}

// The packed form is major << 16 | minor << 8 | micro, so 3873636 gives "59.27.100".
std::string VersionString(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

bool LoadExternalLibraries(const std::string& folder_in, const Names& names) {
    // exchange lets exactly one caller through. A call that arrives while the first is still
    // loading does not wait; it gets g_ready as it stands.
    if (g_attempted.exchange(true)) return g_ready;
    std::string folder = folder_in;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const bool f = !names.avformat.empty(), c = !names.avcodec.empty(), u = !names.avutil.empty(),
               r = !names.resampler.empty(), s = !names.swscale.empty(), fi = !names.avfilter.empty(),
               p = !names.postproc.empty();
    // Naming nothing is no error, so LastLoadError() stays empty, but the process's single attempt
    // is used up.
    if (!f && !c && !u && !r && !s && !fi && !p) return false;
    // Five combinations are accepted: avutil alone; avutil with the resampler; those two with
    // avcodec and avformat; these four with swscale; all seven. Naming avformat, avcodec and
    // avutil without the resampler is therefore refused before any file is opened.
    const bool accepted = (u && !f && !c && !r && !s && !fi && !p) ||
                          (u && r && !f && !c && !s && !fi && !p) || (f && c && u && r && !s && !fi && !p) ||
                          (f && c && u && r && s && !fi && !p) || (f && c && u && r && s && fi && p);
    if (!accepted) {
        SetLoadError("", 87, false);
        return false;
    }
    bool ok = true;
    // Dependencies come first: the dynamic linker satisfies a later library's needs from those
    // already in the namespace by soname. Loading avcodec before avutil would make the linker
    // search for avutil on its own paths instead of using the named file.
    if (ok && u) ok = LoadLibrary(g_avutil, kAvutil, folder + names.avutil, "avutil_version", BindAvutil);
    if (ok && r)
        ok = LoadLibrary(g_swresample, kSwresample, folder + names.resampler, "swresample_version",
                         BindSwresample);
    if (ok && c)
        ok = LoadLibrary(g_avcodec, kAvcodec, folder + names.avcodec, "avcodec_version", BindAvcodec);
    if (ok && f)
        ok = LoadLibrary(g_avformat, kAvformat, folder + names.avformat, "avformat_version", BindAvformat);
    if (ok && s)
        ok = LoadLibrary(g_swscale, kSwscale, folder + names.swscale, "swscale_version", BindSwscale);
    if (ok && p)
        ok = LoadLibrary(g_postproc, kPostproc, folder + names.postproc, "postproc_version", BindPostproc);
    if (ok && fi)
        ok = LoadLibrary(g_avfilter, kAvfilter, folder + names.avfilter, "avfilter_version", BindAvfilter);
    if (!ok) {
        // Drops the libraries that did load, so that no partial outside set stays in use.
        // g_lastError keeps the reason.
        UnloadAll();
        return false;
    }
    avformat().avformat_network_init();
    InstallLogBridge();
    // Raised last, after the network and log set-up, so whoever sees it true finds both done.
    g_ready = true;
    return true;
}

std::string LastLoadError() {
    return g_lastError;
}
bool Attempted() {
    return g_attempted;
}
bool Ready() {
    return g_ready;
}
void SetReady() {
    g_ready = true;
}

// avformat, avcodec and avutil are listed whichever copy serves them, so after SetReady without an
// outside set this opens the system's libraries. The other four appear only when loaded from
// outside.
std::string VersionsText() {
    if (!g_ready) return {};
    std::vector<std::pair<int, unsigned>> parts;
    parts.emplace_back(kAvformat, avformat().avformat_version());
    parts.emplace_back(kAvcodec, avcodec().avcodec_version());
    if (g_avfilter.handle)
        parts.emplace_back(kAvfilter, LoadedVersion(g_avfilter.handle, "avfilter_version"));
    parts.emplace_back(kAvutil, avutil().avutil_version());
    if (g_swresample.handle) parts.emplace_back(kSwresample, swresample().swresample_version());
    if (g_swscale.handle) parts.emplace_back(kSwscale, LoadedVersion(g_swscale.handle, "swscale_version"));
    if (g_postproc.handle)
        parts.emplace_back(kPostproc, LoadedVersion(g_postproc.handle, "postproc_version"));
    std::string text;
    for (const auto& [library, version] : parts) {
        if (!version) continue;
        if (!text.empty()) text += ", ";
        text += kRanges[library].label + VersionString(version);
    }
    return text;
}

std::string LinkedVersionsText() {
    return kRanges[kAvformat].label + VersionString(LIBAVFORMAT_VERSION_INT) + ", " +
           kRanges[kAvcodec].label + VersionString(LIBAVCODEC_VERSION_INT) + ", " + kRanges[kAvutil].label +
           VersionString(LIBAVUTIL_VERSION_INT);
}

// The catch covers the check() inside SystemAvutil(), so a missing library looks to the caller
// like an unknown name.
int PixelFormatByName(const char* name) {
    try {
        return SystemAvutil().av_get_pix_fmt(name);
    } catch (const std::runtime_error&) {
        return AV_PIX_FMT_NONE;
    }
}

std::string StrError(int code) {
    // Filled with zeros, so the returned string ends properly however little av_strerror writes.
    std::vector<char> buffer(8192, '\0');
    avutil().av_strerror(code, buffer.data(), buffer.size());
    return buffer.data();
}

void FreeFormatContext(AVFormatContext* context) {
    avformat().avformat_free_context(context);
}

// A failed Open leaves m_context null and nothing to release. After a successful one
// avformat_close_input is needed, as it also closes the input the library opened, which
// avformat_free_context does not.
FormatContext::~FormatContext() {
    if (!m_context) return;
    if (m_opened)
        avformat().avformat_close_input(&m_context);
    else
        FreeFormatContext(m_context);
}

int FormatContext::Open(const char* url, AVDictionary** options) {
    // The library frees a context passed to it when opening fails, so keeping the pointer would
    // make the destructor free it twice.
    const int rc = avformat().avformat_open_input(&m_context, url ? url : "", nullptr, options);
    if (rc < 0)
        m_context = nullptr;
    else
        m_opened = true;
    return rc;
}

FormatContextPtr MakeFormatContext(AVFormatContext* context) {
    return std::make_shared<FormatContext>(context);
}

// avcodec_free_context wants the address of a pointer and nulls it; the deleter's own parameter
// serves for that. The table is looked up at release, so the context has to come from the avcodec
// library that is active then.
CodecContextPtr MakeCodecContext(AVCodecContext* context) {
    return CodecContextPtr(context, [](AVCodecContext* c) { avcodec().avcodec_free_context(&c); });
}

// Each copy of avutil keeps its own callback, so this reaches only the copy avutil() returns now
// and has to run after the outside set is in place.
void InstallLogBridge() {
    avutil().av_log_set_callback(&LogCallback);
}

} // namespace ff
