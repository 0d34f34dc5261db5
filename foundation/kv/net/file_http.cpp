/*
 * Reads a file over HTTP as a stream that can resume after a lost connection, and separates the
 * metadata blocks of internet radio from the audio. openAt sends the request for an offset and
 * decides on the first reply whether seeking is possible; readSome and seek come back to it
 * through seekStep when the transfer has to be reopened. position_ counts the bytes delivered and
 * is where a reopened transfer resumes. With ICY enabled, each accepted reply resets icyReader,
 * whose read queues the blocks that nextInfo later parses.
 */
#include "foundation/kv/net/file_http.h"

#include <utility>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/utf8.h"

#include <algorithm>

namespace KV {

namespace {

constexpr uint64_t skipLimit = 16384;

bool validUtf8(const std::vector<uint8_t>& bytes) {
    const char* text = reinterpret_cast<const char*>(bytes.data());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] < 0x80) {
            ++at;
            continue;
        }
        uint32_t codePoint;
        const std::size_t used = zcl::utf8_get_char(text + at, bytes.size() - at, codePoint);
        // Zero bytes used marks a malformed sequence, and one of these makes the whole text count
        // as not UTF-8.
        if (used == 0) return false;
        at += used;
    }
    return true;
}

// The reply's content length; -1 when it has none or a malformed one.
int64_t replyLength(const httpRequest& request) {
    try {
        return request.content_length();
    } catch (const httpRequest::invalid_reply&) {
        return -1;
    }
}

std::string trimEnd(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

bool icyReader::onReply(const httpRequest& request) {
    headerInfo.clear();
    lastTitle.clear();
    lastUrl.clear();
    metaInterval = 0;
    std::string value;
    if (request.get_header("icy-metaint", value)) {
        try {
            const double parsed = parseDouble(value);
            // The range test comes before the cast, which is undefined for values that uint32_t
            // cannot hold; 0.5 or a negative number counts as no metadata.
            metaInterval = parsed >= 1 && parsed <= 0xFFFFFFFF ? static_cast<uint32_t>(parsed) : 0;
        } catch (const std::exception&) {
            metaInterval = 0;
        }
    }
    // A name with "icy-br:" in it has another header's text run into it and is not used as a
    // title.
    if (request.get_header("icy-name", value) && !value.empty() && value.find("icy-br:") == std::string::npos)
        headerInfo["title"] = value;
    static const char* const fields[][2] = {{"genre", "icy-genre"},
                                            {"url", "icy-url"},
                                            {"bitrate", "icy-br"},
                                            {"samplerate", "icy-sr"},
                                            {"server", "server"}};
    for (const auto& field : fields)
        if (request.get_header(field[1], value) && !value.empty()) headerInfo[field[0]] = value;
    pending_.clear();
    sinceMeta = 0;
    audioBytes = 0;
    return metaInterval != 0;
}

// Needs a non-zero metaInterval, so it is called only after onReply returned true. With an
// interval of 8192 and sinceMeta at 8000, a request for 4096 bytes first asks for 192, then takes
// the length byte; a 3 there means 48 bytes of text, and the call returns the 192 audio bytes.
std::size_t icyReader::read(httpRequest& request, void* buffer, std::size_t n) {
    auto* out = static_cast<uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < n) {
        abortCheck();
        const std::size_t want = std::min<std::size_t>(metaInterval - sinceMeta, n - done);
        if (want > 0) {
            const std::size_t got = request.readSome(out + done, want);
            sinceMeta += static_cast<uint32_t>(got);
            audioBytes += got;
            done += got;
            if (got == 0) break;
            if (got < want) continue;
        }
        if (sinceMeta == metaInterval) {
            sinceMeta = 0;
            uint8_t length = 0;
            // A body that ends inside a block loses that block, but the audio already copied is
            // still returned.
            if (request.read(&length, 1) < 1) break;
            if (length == 0) continue;
            std::vector<uint8_t> text(16u * length);
            if (request.read(text.data(), text.size()) < text.size()) break;
            pending_.push_back({std::move(text), audioBytes});
            // The caller learns of the block before reading the audio after it.
            break;
        }
    }
    return done;
}

std::string icyReader::decodeText(const std::vector<uint8_t>& block) const {
    // Blocks are padded with NUL bytes to a multiple of 16.
    std::size_t length = block.size();
    while (length > 0 && block[length - 1] == 0)
        --length;
    const std::vector<uint8_t> text(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length));
    // UTF-8 is tried first because its check can fail, while a single-byte code page accepts
    // almost any bytes.
    if (validUtf8(text)) return std::string(text.begin(), text.end());
    return wideToUtf8(toWide(codePage, reinterpret_cast<const char*>(text.data()), text.size()));
}

void splitStreamTitle(const std::string& title, infoMap& info) {
    if (title.empty()) return;
    // Searching from index 1 keeps a " - " at the very start from counting as the separator. Only
    // the first one found splits: "A - B - C" gives artist "A" and title "B - C".
    const auto dash = title.find(" - ", 1);
    if (dash == std::string::npos) {
        info["TITLE"] = title;
        return;
    }
    const std::string artist = trimEnd(title.substr(0, dash));
    std::size_t start = dash + 3;
    while (start < title.size() && title[start] == ' ')
        ++start;
    if (!artist.empty()) info["ARTIST"] = artist;
    if (start < title.size()) info["TITLE"] = title.substr(start);
}

// A block reads like StreamTitle='A - B';StreamUrl='x'; and blocks are taken oldest first. One
// that repeats the last title and address is dropped; one that clears them is reported with an
// empty info.
bool icyReader::nextInfo(infoMap& info, uint64_t& position) {
    while (!pending_.empty()) {
        const block next = std::move(pending_.front());
        pending_.pop_front();
        const std::string text = decodeText(next.text);
        std::string title, url;
        std::size_t at = 0;
        while (at < text.size()) {
            const auto keyEnd = text.find("='", at);
            if (keyEnd == std::string::npos) break;
            const std::string key = text.substr(at, keyEnd - at);
            // Only "';" ends a value, so an apostrophe inside a title survives; without a
            // terminator the value is the rest of the block.
            const auto valueEnd = text.find("';", keyEnd + 2);
            const std::string value = text.substr(
                keyEnd + 2, valueEnd == std::string::npos ? std::string::npos : valueEnd - keyEnd - 2);
            if (zcl::equals_nocase_ascii_counted(key.data(), key.size(), "streamtitle", 11))
                title = value;
            else if (zcl::equals_nocase_ascii_counted(key.data(), key.size(), "streamurl", 9))
                url = value;
            if (valueEnd == std::string::npos) break;
            at = valueEnd + 2;
        }
        info.clear();
        if (title == lastTitle && url == lastUrl) continue;
        if (!url.empty()) info[urlField] = url;
        splitStreamTitle(title, info);
        position = next.position;
        lastTitle = title;
        lastUrl = url;
        return true;
    }
    return false;
}

fileHttp::fileHttp() = default;
fileHttp::~fileHttp() = default;

void fileHttp::adoptRequest(std::unique_ptr<httpRequest> request) {
    request_ = request ? std::move(request) : std::make_unique<httpRequest>();
}

std::unique_ptr<httpRequest> fileHttp::releaseRequest() {
    return std::exchange(request_, std::make_unique<httpRequest>());
}

void fileHttp::enableIcy(unsigned codePage, bool directOnly) {
    // A repeated call would otherwise add the header line twice.
    if (icy_) return;
    icy_ = std::make_unique<icyReader>(codePage, directOnly);
    (directOnly ? request().directOnlyHeaders : request().extraHeaders) += "Icy-MetaData: 1\r\n";
}

bool fileHttp::headerInfo(infoMap& out) const {
    if (!icy_ || icy_->headerInfo.empty()) return false;
    out = icy_->headerInfo;
    return true;
}

void fileHttp::withRetry(const std::function<void()>& operation) {
    retryWithBackoff(retryTimeout, operation, [this] { request().close(); });
}

void fileHttp::openAt(uint64_t offset) {
    request().connection.setTimeout(hasTimeout_ ? timeout_ : 10);
    request().run(url_, method_, offset == 0 ? httpRequest::noRange : offset);
    if (offset > 0 && request().statusCode != 206) skipWholeBodyTo(offset);
    position_ = offset;
    if (!infoKnown_) {
        infoKnown_ = true;
        std::string ranges;
        // A 206 proves that ranges work. Otherwise a known length is enough unless the server
        // announces "none"; a live stream without a length stays unseekable.
        seekable_ = request().statusCode == 206 ||
                    (replyLength(request()) >= 0 &&
                     !(request().get_header("accept-ranges", ranges) &&
                       zcl::equals_nocase_ascii_counted(ranges.data(), ranges.size(), "none", 4)));
        if (!seekable_ && !hasTimeout_) request().connection.setTimeout(60);
    }
    lastModified_ = request().lastModified();
    // Block counting starts over with each reply, because metadata intervals are counted from the
    // start of the body.
    icyActive_ = icy_ ? icy_->onReply(request()) : false;
}

void fileHttp::skipWholeBodyTo(uint64_t offset) {
    // A server that ignores Range answers with the file from its start, which
    // is no continuation: skip to the offset when the body is certainly the
    // same whole file, else fail rather than play its start again.
    const int64_t length = replyLength(request());
    std::string metaint;
    // With icy-metaint, metadata is mixed into the body, so body offsets are not file offsets.
    // With size 1000 and offset 400, a 200 reply of length 1000 is skipped to 400; one of length
    // 600 is refused.
    bool whole = request().statusCode == 200 && !request().get_header("icy-metaint", metaint);
    if (size_ != unknownSize)
        whole = whole && length >= 0 && static_cast<uint64_t>(length) == size_;
    else
        whole = whole && (length < 0 || static_cast<uint64_t>(length) >= offset);
    if (!whole) {
        request().close();
        throw httpRequest::invalid_reply("The server did not resume the transfer at the requested offset");
    }
    request().skipExact(offset);
}

void fileHttp::openAtOffset(const std::string& url, uint64_t offset, const std::string& method) {
    url_ = url;
    method_ = method;
    withRetry([&] { openAt(offset); });
    const int64_t length = replyLength(request());
    // A 206 reply announces only the remainder: offset 400 and length 600 give size 1000. A 200
    // reply announces the whole file, so nothing is added.
    const uint64_t bodyStart = request().statusCode == 206 ? offset : 0;
    size_ = length >= 0 ? static_cast<uint64_t>(length) + bodyStart : unknownSize;
}

void fileHttp::reopenAfterFailure() {
    // Closing first matters: seek returns at once when the connection is open and already at the
    // target.
    request().close();
    zcl::wait_handles_abortable(nullptr, 0, 1.0);
    seek(position_);
}

std::size_t fileHttp::readSome(void* buffer, std::size_t n) {
    // What the connection has, up to the caller's buffer: a large read is
    // one receive of everything the socket holds, not many small ones.
    if (size_ != unknownSize) n = static_cast<std::size_t>(std::min<uint64_t>(n, size_ - position_));
    if (n == 0) return 0;
    if (!request().connection.isOpen()) throw network_error("network error");
    for (;;) {
        std::size_t got = 0;
        try {
            got = icyActive_ ? icy_->read(request(), buffer, n) : request().readSome(buffer, n);
        } catch (const network_error&) {
            if (!seekable_) throw;
            reopenAfterFailure();
            continue;
        }
        if (got > 0) {
            position_ += got;
            return got;
        }
        if (size_ == unknownSize || position_ >= size_) return 0;
        // The body ended before its announced length: a short read would pass
        // for the end of the file.
        if (!seekable_) throw network_error("connection closed before the end of the data");
        reopenAfterFailure();
    }
}

void fileHttp::seek(uint64_t target) {
    if (request().connection.isOpen() && target == position_) return;
    withRetry([&] { seekStep(target); });
}

void fileHttp::seekStep(uint64_t target) {
    if (url_.empty() || !seekable_) throw invalid_input();
    if (size_ != unknownSize && target > size_) throw invalid_input();
    // No byte range starts at the end of the file, so nothing is requested.
    if (size_ != unknownSize && target == size_) {
        request().close();
        position_ = target;
        return;
    }
    // From 1000, targets up to and including 17384 are read past; a backward target reopens the
    // transfer.
    if (request().connection.isOpen() && position_ <= target && target <= position_ + skipLimit) {
        skipExact(target - position_);
        return;
    }
    openAt(target);
}

} // namespace KV
