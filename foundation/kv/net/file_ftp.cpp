/*
 * Serves reads of one remote file from a running FTP download, starting a new one only when bytes
 * are wanted from elsewhere. Opening fetches the file's statistics, and seek only records
 * position_; readSome then compares it with dataPosition_, the offset the download has reached,
 * and goes on, skips ahead or has ensureConnected prepare the control connection for a new
 * download. A failed attempt inside withRetry is run again from these two offsets, so they advance
 * only after the bytes have arrived.
 */
#include "foundation/kv/net/file_ftp.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"

namespace KV {
namespace {

// Forward jumps shorter than this are read past on the running download.
constexpr uint64_t skipLimit = 16384;

} // namespace

void fileFTP::open(const std::string& url) {
    open(parseUrlOrThrow(url));
}

void fileFTP::open(const urlParts& url) {
    if (url.siteRoot() != url_.siteRoot()) {
        if (connection_) connection_->disconnect();
        data_.close();
    }
    abortCheck();
    url_ = url;
    ensureConnected();
    const ftpListEntry entry = connection_->stat(url_.path);
    fileStatistics statistics;
    if (!ftpEntryToStats(entry, statistics)) throw ftp_error("FTP: Unexpected file stats");
    statistics_ = statistics;
    if (statistics_.directory) throw file_not_found();
    seek(0);
}

void fileFTP::ensureConnected() {
    if (!connection_) connection_ = std::make_unique<ftpConnection>();
    // The control connection still owes the replies of a broken-off download; abortTransfer reads
    // them, so that the next command does not take them for its own.
    if (data_.isOpen()) {
        data_.close();
        if (connection_->isOpen()) {
            try {
                connection_->abortTransfer();
            } catch (const user_abort&) {
                throw;
            } catch (const std::exception&) {
                reset();
            }
        }
    }
    if (!connection_->isOpen()) {
        if (opener)
            opener(*connection_, url_);
        else
            connection_->open(url_);
    }
}

void fileFTP::seek(uint64_t position) {
    // The size itself is allowed: readSome returns 0 there without a connection.
    if (position > statistics_.size) throw invalid_input();
    position_ = position;
}

void fileFTP::reset() {
    try {
        data_.close();
    } catch (const std::exception&) {
    }
    try {
        if (connection_) connection_->disconnect();
    } catch (const std::exception&) {
    }
}

void fileFTP::withRetry(const std::function<void()>& operation) {
    retryWithBackoff(retryTimeLimit, operation, [this] { reset(); });
}

std::size_t fileFTP::readSome(void* buffer, std::size_t n) {
    if (position_ == statistics_.size || n == 0) return 0;
    std::size_t got = 0;
    withRetry([&] {
        if (!data_.isOpen() || dataPosition_ != position_) {
            // From 1000 to 5000 the 4000 bytes are read past; from 1000 to 17384 the gap is 16384,
            // no longer below the limit, and a new download starts.
            if (data_.isOpen() && dataPosition_ < position_ && position_ - dataPosition_ < skipLimit) {
                try {
                    data_.skipExact(position_ - dataPosition_);
                } catch (const invalid_input&) {
                    // Turned into a network failure so that withRetry tries again.
                    throw network_error("FTP data connection ended early");
                }
                dataPosition_ = position_;
            } else {
                ensureConnected();
                connection_->retrieveAt(url_.path, data_, position_);
                dataPosition_ = position_;
            }
        }
        got = data_.readSome(buffer, n);
        // The size is known: a download that ends before it lost its
        // connection, and is resumed rather than taken for the end of file.
        if (got == 0) throw network_error("FTP data connection ended early");
        position_ += got;
        dataPosition_ += got;
    });
    return got;
}

} // namespace KV
