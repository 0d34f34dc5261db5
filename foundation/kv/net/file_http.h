// A seekable file over HTTP, and the reader of internet-radio metadata that
// such streams interleave with their audio.
#pragma once

#include "foundation/kv/net/cookie_jar.h"
#include "foundation/kv/net/http_request.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KV {

// Information by name, names compared without ASCII case.
using infoMap = std::map<std::string, std::string, lessNoCase>;

// A stream title as radio stations send it, "Artist - Title", as the
// "ARTIST" and "TITLE" fields (only "TITLE" when no " - " splits it; none
// for an empty title).
void splitStreamTitle(const std::string& title, infoMap& out);

// Takes the metadata blocks out of an ICY stream and turns them into title,
// artist and web address, each tied to the audio position it arrived at.
class icyReader {
public:
    // The field under which a block's stream URL is reported.
    static constexpr const char* urlField = "URL";

    icyReader(unsigned codePage, bool directOnly) : codePage(codePage), directOnly(directOnly) {}

    // Reads the "icy-*" headers of a new reply and starts over; true when the
    // reply carries metadata blocks.
    bool onReply(const httpRequest& request);
    // Up to n audio bytes. The call ends after a metadata block, which is
    // queued, and at the end of the body.
    std::size_t read(httpRequest& request, void* buffer, std::size_t n);
    // The information of the oldest queued block that says something new, and
    // the audio position it arrived at; false when none is left.
    bool nextInfo(infoMap& info, uint64_t& position);
    // Block text as UTF-8: kept when it is valid UTF-8, else converted from
    // the code page.
    std::string decodeText(const std::vector<uint8_t>& block) const;

    const unsigned codePage;
    const bool directOnly;
    uint32_t metaInterval = 0;
    uint32_t sinceMeta = 0;
    uint64_t audioBytes = 0;
    infoMap headerInfo;
    std::string lastTitle;
    std::string lastUrl;

private:
    struct block {
        std::vector<uint8_t> text;
        uint64_t position;
    };
    std::deque<block> pending_;
};

// A file read over HTTP with Range requests: it seeks by skipping a little or
// by reopening, and reopens at the current position when the connection
// fails or ends early. Used by one thread at a time.
class fileHttp : public streamInSeekable {
public:
    fileHttp();
    ~fileHttp() override;

    // The connection the file reads through.
    httpRequest& request() { return *request_; }
    const httpRequest& request() const { return *request_; }
    // Replaces the connection (an idle one from a pool, or a new one) before
    // an open; the one held before is destroyed. Null stands for a new one.
    void adoptRequest(std::unique_ptr<httpRequest> request);
    // Hands the connection over (to a pool); the file keeps a new, closed one.
    std::unique_ptr<httpRequest> releaseRequest();
    // Seconds during which opening and seeking retry network failures.
    double retryTimeout = 10;

    // The connection time-out for every open; unset, it is 10 seconds (60
    // when the reply turns out not to be seekable).
    void setConnectionTimeout(double seconds) {
        timeout_ = seconds;
        hasTimeout_ = true;
    }
    // Asks for metadata blocks ("Icy-MetaData: 1"), in direct requests only
    // when directOnly is set. A second call does nothing.
    void enableIcy(unsigned codePage, bool directOnly);
    icyReader* icy() { return icy_.get(); }
    bool icyActive() const { return icyActive_; }
    // The "icy-*" information of the reply; false without ICY or when empty.
    bool headerInfo(infoMap& out) const;

    // Opens url at offset (a Range request unless 0). The size becomes the
    // reply's content length plus the offset, unknown without one.
    void openAtOffset(const std::string& url, uint64_t offset, const std::string& method = "GET");

    std::size_t readSome(void* buffer, std::size_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override { return readSome(buffer, n); }
    bool canSeek() override { return seekable_; }
    // Elsewhere on a file that cannot seek, or beyond a known size: invalid_input.
    void seek(uint64_t target) override;
    uint64_t tell() override { return position_; }
    uint64_t size() override { return size_; }
    bool isRemote() override { return true; }
    bool getHeader(std::string& value, const std::string& name) const override {
        return request_->get_header(name, value);
    }
    // The reply's "last-modified" as a file time, 0 when unknown.
    uint64_t lastModified() const { return lastModified_; }

private:
    void withRetry(const std::function<void()>& operation);
    void openAt(uint64_t offset);
    void skipWholeBodyTo(uint64_t offset);
    void seekStep(uint64_t target);
    void reopenAfterFailure();

    std::unique_ptr<httpRequest> request_ = std::make_unique<httpRequest>();
    uint64_t position_ = 0;
    uint64_t size_ = unknownSize;
    std::string url_;
    std::string method_;
    std::unique_ptr<icyReader> icy_;
    bool icyActive_ = false;
    bool seekable_ = false;
    uint64_t lastModified_ = 0;
    bool infoKnown_ = false;
    double timeout_ = 0;
    bool hasTimeout_ = false;
};

} // namespace KV
