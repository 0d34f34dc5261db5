// Whole-resource reads, text and XML fetches.
#include "plugins/video/inet/providers/resource_reads.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/inet/providers/provider_factory.h"

namespace data::provider::notify::sink {

bool HttpResponse::Handle(Event& event) {
    if (event.kind == notify::HttpResponse) {
        const auto& response = std::any_cast<const inet::Response&>(event.payload);
        std::lock_guard lock(m_lock);
        m_response = response;
    } else if (event.kind == notify::Error) {
        // The text is copied out before locking, so the lock covers only the move. As both kinds
        // return false in the end, the event goes on to other sinks.
        auto text = std::any_cast<std::string>(event.payload);
        std::lock_guard lock(m_lock);
        m_error = std::move(text);
    }
    return false;
}

inet::Response HttpResponse::Get() const {
    std::lock_guard lock(m_lock);
    return m_response;
}

std::optional<std::string> HttpResponse::Error() const {
    std::lock_guard lock(m_lock);
    return m_error;
}

} // namespace data::provider::notify::sink

namespace data::provider::wrapper {

// A null provider is reported as an error here, so callers can pass the result of Open straight
// in. The limit is inclusive: a total equal to it passes, one byte more throws.
Chunks ReadChunks(const ProviderPtr& provider, const Token& token, uint64_t limit) {
    if (!provider) throw error("No provider was created");
    auto reader = provider->CreateReader(0, token, nullptr);
    if (!reader) throw error("Could not create reader");
    Chunks chunks;
    for (;;) {
        std::shared_ptr<char[]> chunk(new char[kChunk]);
        const int32_t n = reader->Read(chunk.get(), int32_t(kChunk), token);
        // The offset reported is the total before the failed block, not the exact byte.
        if (n < 0) throw error("Error reading data at " + std::to_string(chunks.total));
        chunks.total += n;
        if (uint64_t(chunks.total) > limit)
            throw error("Data reached " + std::to_string(limit) + " bytes limit");
        chunks.list.push_back(std::move(chunk));
        // A short read is the end of the resource.
        if (std::size_t(n) < kChunk) break;
    }
    return chunks;
}

std::string ReadAll(const ProviderPtr& provider, const Token& token, uint64_t limit) {
    const Chunks chunks = ReadChunks(provider, token, limit);
    std::string text(std::size_t(chunks.total), '\0');
    std::size_t at = 0;
    for (const auto& chunk : chunks.list) {
        // Blocks have full size whatever they hold, so the rest of the total limits the copy:
        // kChunk + 10 bytes copy as kChunk and then 10, and an empty last block copies 0.
        const std::size_t n = std::min(kChunk, text.size() - at);
        std::memcpy(text.data() + at, chunk.get(), n);
        at += n;
    }
    return text;
}

// Everything is in memory before the file is opened, so a failed read leaves an existing file
// untouched. A failed write leaves a truncated or partial one.
std::string SaveToFile(const std::string& path, const ProviderPtr& provider, const Token& token) {
    const Chunks chunks = ReadChunks(provider, token, kNoLimit);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw error("Could not create file '" + path + "': " + std::strerror(errno));
    int64_t written = 0;
    for (const auto& chunk : chunks.list) {
        std::size_t n = std::size_t(std::min<int64_t>(int64_t(kChunk), chunks.total - written));
        const char* from = chunk.get();
        while (n > 0) {
            const ssize_t w = ::write(fd, from, n);
            if (w < 0) {
                // A signal arrived before anything was written, so the same bytes are tried again.
                if (errno == EINTR) continue;
                // Saved first because close may overwrite errno before the message is built.
                const int code = errno;
                ::close(fd);
                throw error("Error writing data at " + std::to_string(written) + ": " + std::strerror(code));
            }
            // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
            from += w;
            n -= std::size_t(w);
            written += w;
        }
    }
    ::close(fd);
    return path;
}

// "text/html; Charset=UTF-8 " gives "utf-8". Fetch compares the result with a lowercase literal
// and depends on the lowercasing here. Empty means no charset was named.
std::string CharsetOf(const std::string& content_type) {
    std::string ct = content_type;
    for (char& c : ct)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto at = ct.find("charset=");
    if (at == std::string::npos) return {};
    std::string cs = ct.substr(at + 8);
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!cs.empty() && blank(cs.back()))
        cs.pop_back();
    std::size_t a = 0;
    while (a < cs.size() && blank(cs[a]))
        ++a;
    return cs.substr(a);
}

std::string ConvertToUtf8(const std::string& bytes, const std::string& charset) {
    iconv_t cd = ::iconv_open("UTF-8//IGNORE", charset.c_str());
    if (cd == iconv_t(-1)) throw error(std::string("unsupported charset: ") + std::strerror(errno));
    std::string out;
    // Room for four output bytes per input byte, and at least 64 so that empty input still gets a
    // usable buffer.
    std::vector<char> buffer(std::max<std::size_t>(bytes.size() * 4, 64));
    char* in = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    for (;;) {
        char* to = buffer.data();
        std::size_t room = buffer.size();
        // With no input left, a null input pointer asks iconv only to write out what returns a
        // stateful encoding to its initial state.
        const std::size_t r = ::iconv(cd, left ? &in : nullptr, &left, &to, &room);
        // Appended before the result is examined, because iconv may have converted part of the
        // input before it reported an error.
        out.append(buffer.data(), std::size_t(to - buffer.data()));
        if (r != std::size_t(-1)) {
            if (left == 0) break;
            continue;
        }
        // The output buffer is full; its content is already saved, so the next round starts again
        // at its beginning.
        if (errno == E2BIG) continue;
        if (errno == EILSEQ && left > 0) {
            // //IGNORE reports skipped characters at the end; skip the byte
            // that stopped it and go on.
            ++in;
            --left;
            continue;
        }
        break; // EINVAL: an incomplete sequence at the end is dropped
    }
    ::iconv_close(cd);
    return out;
}

namespace {

Text Fetch(const ctx::ContextPtr& options, const std::string& url, const Token& token, uint64_t limit,
           bool keep_refused) {
    auto sink = std::make_shared<notify::sink::HttpResponse>();
    auto& factory = TheFactory();
    auto root = factory.CreateRoot(sink);
    auto provider = factory.Open(url, root, options);
    Text text;
    try {
        // A null provider throws inside ReadAll, so a failed open takes the same path as a failed
        // read.
        text.body = ReadAll(provider, token, limit);
    } catch (const error&) {
        const int32_t status = sink->Get().status;
        // The failure stands unless the caller wants refused replies and a status outside 200 to
        // 299 arrived. A 404 then gives an empty body with status and headers, while a 200 that
        // broke off midway still throws.
        if (!keep_refused || token.IsAborted() || status == 0 || (status >= 200 && status <= 299)) {
            // The transfer's own reason says more than the failed read.
            if (auto reason = sink->Error(); reason && !token.IsAborted()) throw error(MaskedUrl(*reason));
            throw;
        }
        text.body.clear();
    }
    // Released before the response is copied, so an event it posts while closing can still be
    // included.
    provider.reset();
    const inet::Response response = sink->Get();
    text.headers = response.headers;
    text.status = response.status;
    const std::string cs = CharsetOf(response.content_type);
    if (!cs.empty() && cs != "utf-8") {
        try {
            std::string converted = ConvertToUtf8(text.body, cs);
            // An empty result keeps the original bytes, as does a failed conversion below, which
            // only logs a warning. A wrong charset therefore does not fail the fetch.
            if (!converted.empty()) text.body = std::move(converted);
        } catch (const std::exception& e) {
            util::log::Logger(util::log::Severity::warning)
                << "Could not convert " << cs << " to UTF-8 when retrieving " << MaskedUrl(url) << " ("
                << e.what() << ")";
        }
    }
    return text;
}

} // namespace

Text GetText(const ctx::ContextPtr& options, const std::string& url, const Token& token, uint64_t limit) {
    return Fetch(options, url, token, limit, false);
}

Text GetReply(const ctx::ContextPtr& options, const std::string& url, const Token& token, uint64_t limit) {
    return Fetch(options, url, token, limit, true);
}

Xml GetXml(const ctx::ContextPtr& options, const std::string& url, const Token& token, uint64_t limit) {
    Xml xml;
    xml.text = GetText(options, url, token, limit);
    // The parser's result is stored and not turned into an exception here, so callers must look at
    // parsed; the text stays available either way.
    xml.parsed = xml.document.LoadText(xml.text.body);
    return xml;
}

} // namespace data::provider::wrapper
