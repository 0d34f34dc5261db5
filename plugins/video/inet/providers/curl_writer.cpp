// The HTTP provider's transfers: request set-up, pauses on the readers'
// lead, headers, and the decision between reconnect, finish and error.
#include "plugins/video/inet/providers/curl_writer.h"

#include <cstdio>
#include <strings.h>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/providers/provider_factory.h"

namespace data::provider {

using util::log::Logger;
using util::log::Severity;

namespace {

// Returned for a pause as well as for a stop; the pause flag tells the two apart.
constexpr uint64_t kFail = ~uint64_t(0);

bool starts_nocase(const std::string& line, const char* prefix) {
    return ::strncasecmp(line.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The first byte of a "Content-Range: bytes A-B/T" line, or -1.
int64_t content_range_start(const std::vector<std::string>& headers) {
    for (const auto& line : headers) {
        if (!starts_nocase(line, "content-range:")) continue;
        const auto digits = line.find_first_of("0123456789*", 14);
        if (digits == std::string::npos || line[digits] == '*') return -1;
        return std::strtoll(line.c_str() + digits, nullptr, 10);
    }
    return -1;
}

// Splits at line feeds, drops a trailing carriage return and skips empty lines: "A: 1\r\n\r\nB: 2"
// gives "A: 1" and "B: 2". The last line needs no line end.
std::vector<std::string> header_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at <= text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(at, end - at);
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        if (!piece.empty()) lines.push_back(std::move(piece));
        at = end + 1;
    }
    return lines;
}

} // namespace

bool IsRetryable(int32_t status, int32_t code) {
    // The status is looked at first, so a 503 is retried whatever the library code says.
    if (status == 500 || status == 503 || status == 504) return true;
    switch (code) {
    case 5:
    case 6:
    case 7:
    case 18:
    case 28:
    case 35:
    case 52:
    case 55:
    case 56:
    case 81:
        return true;
    default:
        return false;
    }
}

// The writer holds its provider weakly, because the provider's entries own the writer; a strong
// pointer back would keep both alive. It must live in a shared_ptr, as Start calls
// shared_from_this().
std::shared_ptr<CurlWriter> CurlWriter::Create(std::weak_ptr<Curl> provider, WriterPtr feedWriter,
                                               bool independent) {
    return std::shared_ptr<CurlWriter>(
        new CurlWriter(std::move(provider), std::move(feedWriter), independent));
}

CurlWriter::CurlWriter(std::weak_ptr<Curl> provider, WriterPtr feedWriter, bool independent)
    : m_independent(independent), m_feedWriter(std::move(feedWriter)), m_provider(std::move(provider)),
      m_prefix(LogIdentity("curlw", this)) {
    Logger(Severity::trace) << m_prefix << "created writer at pos " << Tell(*util::abort::never());
}

CurlWriter::~CurlWriter() {
    Logger(Severity::trace) << m_prefix << "destroyed writer at pos " << Tell(*util::abort::never());
}

// Serves the first request and the reconnects alike. It asks for bytes from the feed writer's
// current position, so a reconnect goes on where storing stopped. Returns false when the provider
// is gone or the manager does not take the request.
bool CurlWriter::Start(const Token&, uint32_t delay_ms) {
    auto provider = m_provider.lock();
    if (!provider) return false;
    const auto& options = provider->Options();
    inet::Request request;
    request.method = 0;
    request.url = provider->Url();
    auto self = shared_from_this();
    request.get_data = self;
    request.info = self;
    request.result = self;
    // An independent writer skips the lead check in Write and so does not pause, which leaves
    // nothing for OnProgress to resume.
    if (!m_independent) request.progress = self;
    if (auto text = ctx::GetText(options.get(), "http_headers")) request.headers = header_lines(*text);
    if (auto text = ctx::GetText(options.get(), "custom_cookie")) request.cookies.push_back(*text);
    if (auto text = ctx::GetText(options.get(), "referer")) request.referer = *text;
    // OnResult raises m_reconnectDelay above 0 before it calls Start, so reconnects keep the delay
    // passed in, even the first one of 0 seconds. The configured initial delay applies when no
    // reconnect is under way.
    if (m_reconnectDelay == 0)
        delay_ms = static_cast<uint32_t>(
            std::max(0, ctx::GetInt32(options.get(), "initial_request_delay_ms").value_or(0)));
    if (auto text = ctx::GetText(options.get(), "user_agent")) request.user_agent = *text;
    const int64_t position = Tell(*util::abort::never());
    const int64_t part = int64_t(ctx::GetInt32(options.get(), "max_part_size_mb").value_or(0)) * 1048576;
    const int64_t size = provider->Size(*util::abort::never());
    // At position 1000 with a part of 1 MiB and a size of 10,000,000 the range is "1000-1049576".
    // Near the end, or with the size unknown, the open form "1000-" is used below; from byte 0 no
    // range is sent at all.
    if (part > 0 && size > 0 && position + part < size)
        request.range = std::to_string(position) + "-" + std::to_string(position + part);
    if (request.range.empty() && position != 0) request.range = std::to_string(position) + "-";
    // OnInfo checks the answer against this position. The three values after it describe the
    // previous answer and must not carry over to the new one.
    m_requestedAt = position;
    m_discard = 0;
    m_badRange = false;
    m_refuseBody = false;
    return inet::TheManager().Submit(request, delay_ms);
}

// The distance to the nearest reader behind this writer, within the stored range that ends at the
// writer. With 0 to 5000 stored and readers at 1000 and 4200, the lead is 800. Empty when no range
// ends here or no reader is inside it; Write then does not pause, and OnProgress does not resume.
std::optional<int64_t> CurlWriter::Lead(Curl& provider) {
    ProviderStatus status;
    provider.GetStatus(status);
    const int64_t at = Tell(*util::abort::never());
    for (const auto& range : status.ranges) {
        if (!range.start || !range.length || *range.start + *range.length != at) continue;
        std::optional<int64_t> lead;
        for (const auto& w : status.workers) {
            if (w.kind != 0 || !w.position || *w.position < *range.start || *w.position > at) continue;
            if (!lead || at - *w.position < *lead) lead = at - *w.position;
        }
        return lead;
    }
    return std::nullopt;
}

uint64_t CurlWriter::Write(const void* data, uint64_t size, bool& pause) {
    auto provider = m_provider.lock();
    if (m_reachedStored || !provider || m_badRange) return kFail;
    // An error page is taken and dropped: the result then names the status.
    if (m_refuseBody) return size;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t dropped = 0;
    if (m_discard > 0) {
        // With 100 bytes left to discard and a piece of 300, the first 100 are dropped and storing
        // begins at offset 100. A piece that lies wholly within the discard is reported as taken.
        dropped = std::min<uint64_t>(size, static_cast<uint64_t>(m_discard));
        m_discard -= static_cast<int64_t>(dropped);
        if (dropped == size) return size;
    }
    // Bytes of the range asked for re-arm the reconnects; a refused error
    // page does not, nor does the head of a fresh answer to a resumed
    // download, which a server that drops again would send without end.
    m_reconnectDelay = 0;
    if (!m_independent) {
        if (auto lead = Lead(*provider); lead && *lead > kPauseLead) {
            pause = true;
            m_paused = true;
            Logger(Severity::trace) << m_prefix << "paused on buffered size " << *lead;
            provider->PostStatusChanged();
            // The dropped part of a piece offered again is dropped again.
            m_discard += static_cast<int64_t>(dropped);
            return kFail;
        }
    }
    const auto& never = *util::abort::never();
    uint64_t done = dropped;
    while (done < size) {
        // The feed writer takes a 32-bit count, so larger input goes in pieces of at most 1 GiB.
        const int32_t piece = static_cast<int32_t>(std::min<uint64_t>(size - done, 1u << 30));
        // Noted before the write, as the base from which the code below passes over a stored
        // piece.
        const int64_t before = Tell(never);
        const int32_t put = m_feedWriter->Write(bytes + done, piece, never);
        if (put == kEndOfData && provider->Seekable() == 2) {
            // A restarted stream without ranges passes over what is stored.
            if (auto moved = provider->FeedWriterAt(before + piece)) {
                m_feedWriter = std::move(moved);
                done += static_cast<uint64_t>(piece);
                continue;
            }
        }
        if (put < 0) {
            // Running into stored bytes counts as success in OnResult, whereas other failures
            // depend on the status. Either way m_writeStopped keeps the transfer from being
            // reconnected.
            if (put == kEndOfData) m_reachedStored = true;
            m_writeStopped = true;
            return kFail;
        }
        if (put == 0) {
            m_writeStopped = true;
            return kFail;
        }
        done += static_cast<uint64_t>(put);
    }
    provider->PostStatusChanged();
    return size;
}

// A paused writer receives no data, so Write can't notice that the readers have caught up; the
// check has to be made here. While the lead is unknown the writer stays paused.
void CurlWriter::OnProgress(int64_t, int64_t, int64_t, int64_t, bool&, bool& resume) {
    if (!m_paused) return;
    auto provider = m_provider.lock();
    if (!provider) return;
    if (auto lead = Lead(*provider); lead && *lead < kResumeLead) {
        m_paused = false;
        resume = true;
        Logger(Severity::trace) << m_prefix << "unpaused on buffered size " << *lead;
        provider->PostStatusChanged();
    }
}

void CurlWriter::OnInfo(const inet::Response& response) {
    auto provider = m_provider.lock();
    if (!provider) return;
    // Bytes must land where they belong: a 200 to a range request starts at
    // 0, and a 206 for other bytes is refused.
    if (response.status == 200 && m_requestedAt > 0) m_discard = m_requestedAt;
    if (response.status < 200 || response.status > 299) {
        const bool allowed = response.status >= 400 && response.status <= 499 &&
                             ctx::GetBool(provider->Options().get(), "allow_server_error").value_or(false);
        // With "allow_server_error" the body of a 4xx answer is stored like any other content, and
        // OnResult then treats the answer as complete.
        m_refuseBody = !allowed;
    }
    // A 206 without a readable start gives -1 and is refused as well. Write then fails on the
    // first piece, and OnResult neither reconnects nor accepts the result.
    if (response.status == 206 && content_range_start(response.headers) != m_requestedAt) m_badRange = true;
    if (response.content_length >= 0 && provider->Size(*util::abort::never()) < 0)
        provider->LearnSize(response.content_length);
    int32_t seekable = 2;
    for (const auto& line : response.headers) {
        if (starts_nocase(line, "accept-ranges:") || starts_nocase(line, "content-range:")) seekable = 1;
    }
    provider->SetSeekable(seekable);
    provider->PostEvent(notify::HttpResponse, response, notify::Up);
}

// Decides between reconnecting, which keeps this writer and its entry, and finishing, which hands
// the outcome to the provider. A transfer stopped by the writer itself or refused for its range is
// not reconnected.
void CurlWriter::OnResult(const inet::Result& result) {
    auto provider = m_provider.lock();
    const auto& options = provider ? provider->Options() : nullptr;
    if (provider && !m_writeStopped && !m_badRange) {
        bool retry = IsRetryable(result.status, result.curl_code);
        if (!retry && result.status == 404 &&
            ctx::GetBool(options.get(), "yt_dash_workaround").value_or(false)) {
            util::Url url;
            url.Parse(result.effective_url);
            const std::string& host = url.host();
            // Takes the last two labels of the host: "a.b.video-media.test" gives
            // "video-media.test". A host with fewer than two dots is compared whole. The test for
            // position 0 keeps last - 1 from wrapping round.
            const auto last = host.rfind('.');
            const auto second =
                last == std::string::npos || last == 0 ? std::string::npos : host.rfind('.', last - 1);
            const std::string domain = second == std::string::npos ? host : host.substr(second + 1);
            retry = url.valid() && domain == kMediaServerDomain;
        }
        const int32_t limit = ctx::GetInt32(options.get(), "max_reconn_delay").value_or(0);
        // The limit is compared with the delay about to be used. With 5 the delays are 0, 1 and 3
        // seconds, and 7 is refused. With the default of 0 there is one immediate retry, until
        // stored bytes set the delay back.
        if (retry && m_reconnectDelay <= limit) {
            const int32_t d = m_reconnectDelay;
            util::log::NamedScope scope("datapr");
            Logger(Severity::info) << LogIdentity("curl", this) << "retrying at "
                                   << Tell(*util::abort::never()) << " after " << d
                                   << " seconds: " << MaskedUrl(result.ToString());
            m_reconnectDelay = 2 * d + 1;
            if (Start(*util::abort::never(), static_cast<uint32_t>(d) * 1000)) return;
            provider->WriterFinished(weak_from_this(), false,
                                     std::string("failed to perform request: network not yet initialized"));
            return;
        }
    }
    // A 200 whose transfer broke off is no whole resource: once its
    // reconnects are spent it is an error, or the readers would start a
    // new transfer, and with it the reconnects, again and again. A 200 that
    // the writer stopped itself stays ok (not complete).
    bool ok = m_reachedStored || (result.status == 200 && (result.curl_code == 0 || m_writeStopped)) ||
              (result.status == 206 && result.curl_code == 0);
    if (m_badRange) ok = false;
    // Complete means that the writer stands at the end of the resource, from which WriterFinished
    // may derive the size. A 206 can be fine without that, as it may have covered just one part.
    bool complete = ok && result.status == 200 && !m_writeStopped;
    if (!ok && provider && !m_badRange && ctx::GetBool(options.get(), "allow_server_error").value_or(false)) {
        ok = complete = result.status >= 400 && result.status <= 499;
    }
    std::optional<std::string> error;
    if (!ok) {
        std::string text = m_badRange ? std::string("unexpected Content-Range in answer") : result.ToString();
        if (provider) text += ": " + provider->Url();
        util::log::NamedScope scope("datapr");
        Logger(Severity::error) << LogIdentity("curl", this) << MaskedUrl(text);
        error = text;
    }
    // Also called without an error, so that the entry is dropped and waiting readers can ask for
    // the next transfer.
    if (provider) provider->WriterFinished(weak_from_this(), complete, error);
}

} // namespace data::provider
