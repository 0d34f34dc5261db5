// The I/O bridge between the media decoding library and data providers.
#include "plugins/video/inet/media/avio_wrapper.h"

#include <cerrno>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/text/url.h"

namespace ff {

// The context stores opaque as a raw pointer, so whatever it points to must outlive the context.
// Once allocation succeeds, the context owns the buffer; until then a failure has to free it here.
std::shared_ptr<AVIOContext> MakeReadIoContext(void* opaque, int (*read)(void*, uint8_t*, int),
                                               int64_t (*seek)(void*, int64_t, int)) {
    constexpr int kBufferSize = 32768;
    constexpr int kPadding = 64;
    auto* buffer = static_cast<unsigned char*>(avutil().av_mallocz(kBufferSize + kPadding));
    if (!buffer) return {};
    AVIOContext* pb = avformat().avio_alloc_context(buffer, kBufferSize, 0, opaque, read, nullptr, seek);
    if (!pb) {
        avutil().av_free(buffer);
        return {};
    }
    // The library may have replaced the buffer by the time it is freed.
    return std::shared_ptr<AVIOContext>(pb, [](AVIOContext* c) {
        // The buffer is read from the context rather than captured, and it must be freed first,
        // while the context can still be read.
        avutil().av_free(c->buffer);
        avutil().av_free(c);
    });
}

} // namespace ff

namespace data::provider {

namespace {

using util::log::Logger;
using util::log::Severity;

bool IsRemote(const std::string& url) {
    const std::string scheme = util::UrlScheme(url);
    return scheme == "http" || scheme == "https";
}

} // namespace

ff::FormatContextPtr AvioWrapper::CreateFormatContext() {
    AVFormatContext* raw = ff::avformat().avformat_alloc_context();
    if (!raw) return {};
    auto context = ff::MakeFormatContext(raw);
    // This runs once per wrapper, so a repeated call does not derive the options again. The nested
    // copy is taken before the HLS change, so "use_provider_cache" is switched off for the media's
    // own options but not for nested_options.
    if (!prepared) {
        prepared = true;
        auto copy = ctx::CreateMutableMT(options);
        copy->Erase("size");
        nested_options = copy;
        if (hls) {
            auto own = ctx::CreateMutableMT(options);
            own->Set("use_provider_cache", "false");
            options = own;
        }
    }
    auto opened = TheFactory().Open(url, parent_stream, options, Origin::Own);
    if (!opened) return {};
    provider = std::make_shared<AvioProvider>(opened);
    MakeIoContext();
    // A reader left from an earlier context belongs to the previous provider. Dropping it makes
    // the first ReadPacket start at offset 0 of the new one.
    reader.reset();
    if (!io) return {};
    raw->opaque = this;
    raw->pb = io.get();
    // The flag tells the library that pb belongs to the caller, so closing the input leaves its
    // release to io.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback.callback = &AvioWrapper::IsInterrupted;
    // The callback gets the abort token, not the wrapper. The cast only fits the void pointer
    // field; IsInterrupted restores the const.
    raw->interrupt_callback.opaque = const_cast<util::abort::Abort*>(abort.get());
    raw->io_open = &AvioWrapper::IoOpen;
    raw->io_close2 = &AvioWrapper::IoClose;
    return context;
}

void AvioWrapper::MakeIoContext() { io = ff::MakeReadIoContext(this, &AvioWrapper::ReadPacket, &AvioWrapper::Seek); }

// The old reader is released before the new one is requested, and a failed open leaves reader
// empty. The abort token must be set, as it is dereferenced here without a test.
void AvioWrapper::OpenReaderAt(int64_t offset) {
    if (!provider) return;
    reader.reset();
    reader = provider->CreateReader(offset, *abort, reader_options);
}

int AvioWrapper::ReadPacket(void* opaque, uint8_t* buffer, int size) {
    auto* w = static_cast<AvioWrapper*>(opaque);
    if (!w->reader) {
        w->OpenReaderAt(0);
        if (!w->reader) return AVERROR(EBADF);
    }
    const int32_t n = w->reader->Read(buffer, size, *w->abort);
    // The library expects AVERROR_EOF at the end of data instead of 0. Negative results pass
    // through unchanged.
    return n == 0 ? AVERROR_EOF : n;
}

// AVSEEK_SIZE asks for the size and moves nothing. Otherwise the target is worked out first: with
// a size of 1000, SEEK_END and -100 give 900. Without a reader the current position counts as 0.
int64_t AvioWrapper::Seek(void* opaque, int64_t offset, int whence) {
    auto* w = static_cast<AvioWrapper*>(opaque);
    if (whence == AVSEEK_SIZE) return w->provider ? w->provider->Size(*w->abort) : AVERROR(EBADF);
    if (whence > 2 || whence < 0) return AVERROR(EINVAL);
    int64_t cur = 0;
    if (w->reader) {
        cur = w->reader->Tell(*w->abort);
        if (cur < 0) return AVERROR(EPIPE);
    }
    int64_t target = offset;
    if (whence == SEEK_CUR) target = offset + cur;
    if (whence == SEEK_END) {
        if (!w->provider) return AVERROR(EBADF);
        const int64_t size = w->provider->Size(*w->abort);
        if (size < 0) return AVERROR(ESPIPE);
        target = offset + size;
    }
    // Staying in place keeps the open reader and avoids a new request. Without a reader even
    // target 0 has to open one.
    if (target == cur && w->reader) return cur;
    w->OpenReaderAt(target);
    return w->reader ? target : AVERROR(EBADF);
}

int AvioWrapper::IsInterrupted(void* opaque) {
    const auto* token = static_cast<const util::abort::Abort*>(opaque);
    return token && token->IsAborted() ? 1 : 0;
}

std::string AvioWrapper::ResolveNested(const std::string& base, const std::string& url, bool& own_options) {
    own_options = true;
    if (url.empty()) return base;
    if (!util::UrlScheme(url).empty()) {
        own_options = false;
        return url;
    }
    if (url[0] == '/') {
        util::Url parsed;
        parsed.Parse(base);
        return parsed.SchemeAndAuthority() + url;
    }
    const auto slash = base.rfind('/');
    if (slash == std::string::npos) return base + "/" + url;
    return base.substr(0, slash + 1) + url;
}

int AvioWrapper::IoOpen(AVFormatContext* s, AVIOContext** pb, const char* url_in, int, AVDictionary**) {
    if (!pb) {
        Logger(Severity::error) << "Got NULL pb when making nested IO context";
        return -1;
    }
    auto* w = static_cast<AvioWrapper*>(s->opaque);
    if (w->abort && w->abort->IsAborted()) return AVERROR(EINTR);
    // The counter covers opens over the wrapper's life, as IoClose does not lower it. With a limit
    // of 2 the third open logs the error and raises the count to 3; later ones fail silently.
    if (w->max_nested != 0) {
        if (w->nested_count == w->max_nested) {
            Logger(Severity::error) << "exceeded max number of nested IO calls";
            ++w->nested_count;
        }
        if (w->nested_count > w->max_nested) return -1;
    }
    ++w->nested_count;
    const std::string url = url_in ? url_in : "";
    const std::string base = w->provider ? w->provider->Url() : std::string();
    bool own = true;
    const std::string resolved = ResolveNested(base, url, own);
    // What a remote document names reaches only http and https; a local
    // medium's references stay with local files.
    Origin origin = Origin::Own;
    if (!url.empty()) origin = IsRemote(w->url) || IsRemote(base) ? Origin::Remote : Origin::Local;
    auto opened = TheFactory().Open(resolved, w->parent_stream, own ? w->options : w->nested_options, origin);
    if (!opened) {
        Logger(Severity::error) << "Could not open nested file " << url;
        return -1;
    }
    // The nested wrapper shares the abort token and the reader options but has its own provider,
    // reader and position. It has no format context of its own.
    auto nested = std::make_shared<AvioWrapper>();
    nested->provider = opened;
    nested->abort = w->abort;
    nested->reader_options = w->reader_options;
    nested->MakeIoContext();
    if (!nested->io) {
        Logger(Severity::error) << "Could not make nested IO context for " << url;
        return -1;
    }
    *pb = nested->io.get();
    // The library receives only the raw context pointer; the provider's list holds the owning
    // reference until CloseNested finds that pointer again.
    if (auto* owner = dynamic_cast<AvioProvider*>(w->provider.get())) owner->AddNested(std::move(nested));
    return 0;
}

int AvioWrapper::IoClose(AVFormatContext* s, AVIOContext* pb) {
    auto* w = static_cast<AvioWrapper*>(s->opaque);
    // The local reference keeps the provider alive for the whole call.
    const ProviderPtr hold = w->provider;
    if (auto* owner = dynamic_cast<AvioProvider*>(hold.get()))
        owner->CloseNested(pb);
    else
        Logger(Severity::warning) << "Got unknown pb at closing nested IO context";
    return 0;
}

void AvioProvider::AddNested(AvioWrapperPtr nested) {
    std::lock_guard lock(m_lock);
    m_nested.push_back(std::move(nested));
}

void AvioProvider::CloseNested(AVIOContext* pb) {
    AvioWrapperPtr closing;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_nested.begin(); it != m_nested.end(); ++it) {
            if ((*it)->io.get() != pb) continue;
            // The byte ranges are saved before the entry goes, so GetStatus still reports what a
            // closed segment had read.
            ProviderStatus status;
            (*it)->provider->GetStatus(status);
            m_closedRanges.insert(m_closedRanges.end(), status.ranges.begin(), status.ranges.end());
            closing = std::move(*it);
            m_nested.erase(it);
            break;
        }
    }
    if (!closing) Logger(Severity::warning) << "Got unknown pb at closing nested IO context";
    // Released outside the lock: its disposal frees the context, the reader
    // and the provider.
}

void AvioProvider::GetStatus(ProviderStatus& status) {
    // The inner provider is asked before the lock is taken, so its work does not hold up AddNested
    // or CloseNested.
    m_inner->GetStatus(status);
    std::lock_guard lock(m_lock);
    status.ranges.insert(status.ranges.end(), m_closedRanges.begin(), m_closedRanges.end());
    for (const auto& nested : m_nested) {
        // A separate status takes each nested answer so that only its ranges are merged; the other
        // fields stay those of the inner provider.
        ProviderStatus own;
        nested->provider->GetStatus(own);
        status.ranges.insert(status.ranges.end(), own.ranges.begin(), own.ranges.end());
    }
}

} // namespace data::provider
