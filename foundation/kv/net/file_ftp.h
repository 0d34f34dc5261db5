// One file on an FTP or FTPS server as a seekable stream: sequential reads
// over one data connection, short forward seeks skipped on it, longer jumps
// reopened with a restart offset, and dropped connections re-established.
#pragma once

#include "foundation/kv/net/ftp_connection.h"
#include "foundation/kv/net/listings.h"

#include <functional>
#include <memory>
#include <string>

namespace KV {

// Used by one reader thread at a time; the blocking steps watch that thread's
// abort object.
class fileFTP : public streamInSeekable {
public:
    // Opens a connection for a URL; empty means ftpConnection::open.
    std::function<void(ftpConnection&, const urlParts&)> opener;
    // Network failures are retried for this long (seconds).
    double retryTimeLimit = 10.0;

    fileFTP() = default;
    ~fileFTP() override = default;
    fileFTP(const fileFTP&) = delete;
    fileFTP& operator=(const fileFTP&) = delete;

    // A bad URL throws invalid_url; a folder file_not_found.
    void open(const std::string& url);
    void open(const urlParts& url);

    std::size_t readSome(void* buffer, std::size_t n) override;
    std::size_t readAvailable(void* buffer, std::size_t n) override { return read(buffer, n); }
    void waitForData() override {}
    bool isDataReady() override { return true; }

    bool canSeek() override { return true; }
    // Beyond the size throws invalid_input; nothing is sent.
    void seek(uint64_t position) override;
    uint64_t tell() override { return position_; }
    uint64_t size() override { return statistics_.size; }
    const fileStatistics& statistics() const { return statistics_; }
    // An FTP transfer carries no headers: always false.
    bool getHeader(std::string&, const std::string&) const override { return false; }

    void withRetry(const std::function<void()>& operation);
    // Drops the data stream and the control connection.
    void reset();
    void ensureConnected();
    // The control connection, for the owner's pool; may be null.
    ftpConnection* connection() { return connection_.get(); }
    // The server root that open compares with: a connection for it is kept
    // when the opened URL has the same root. Sends nothing.
    void startAt(const urlParts& root) { url_ = root; }
    // Hands a connection to the transfer (used when it is null or closed).
    void adoptConnection(std::unique_ptr<ftpConnection> connection) { connection_ = std::move(connection); }
    // Takes the control connection out; the transfer has none afterwards.
    std::unique_ptr<ftpConnection> releaseConnection() { return std::move(connection_); }
    // Whether a download is running on a data connection.
    bool transferRunning() { return data_.isOpen(); }

private:
    std::unique_ptr<ftpConnection> connection_;
    netStreamSecure data_;
    uint64_t position_ = 0;
    uint64_t dataPosition_ = 0;
    fileStatistics statistics_;
    urlParts url_;
};

} // namespace KV
