// The FTP and FTPS client: one control connection to one server, logged in as
// one user, with passive data connections for transfers and listings.
#pragma once

#include "foundation/kv/net/listings.h"
#include "foundation/kv/net/net_stream_secure.h"
#include "foundation/kv/net/url.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KV {

// A reply: the leading decimal digits of its line and the text after the
// separator.
struct ftpReply {
    std::string code;
    std::string text;
};

// One listed name.
struct ftpListEntry {
    std::string type;   // "file", "dir", "link", or the server's own type fact
    std::string name;   // UTF-8
    std::string modify; // YYYYMMDDHHMMSS[.fraction], empty when unknown
    std::string linkTarget;
    uint64_t size = 0;
};

// Splits a reply line into code, separator (0 when the line ends after the
// digits) and text. A line that does not start with a three-digit code throws
// ftp_error_invalid_server_response.
ftpReply parseFtpReplyLine(std::string_view line, char& separator);
// Throws the exception a reply stands for.
[[noreturn]] void throwFtpReply(const ftpReply& reply);
// Refuses CR, LF and NUL in text that goes into a command line
// (ftp_error_invalid_filename): they would end the line and start another.
void checkFtpArgument(std::string_view text);

// The announced port of a "227" reply text; the announced host is returned
// too, for the record only. A broken reply throws ftp_error "FTP: Invalid
// PASV reply".
void parsePassiveReply(std::string_view text, std::string& host, std::string& port);
// The host a data connection goes to: the server the control connection was
// opened to, never the host a reply announces. Directly, the control socket's
// peer address (the URL host when it is unknown); through a proxy, the URL
// host, since the peer is the proxy then.
std::string ftpDataHost(bool throughProxy, const std::string& urlHost, const std::string& peerAddress);

// An "MLSD" or "MLST" line. Bad syntax or size throws invalid_input.
ftpListEntry parseFtpFacts(std::string_view line);
// A Unix "LIST" line; times of day fall into `currentYear`. Throws
// ftp_error_invalid_server_response or invalid_input for a line it cannot
// read.
ftpListEntry parseFtpListLine(std::string_view line, int currentYear);
// A "modify" value as a file time; throws invalid_input.
uint64_t parseFtpTime(std::string_view text);
// Statistics of a "file" or "dir" entry; false for any other type.
bool ftpEntryToStats(const ftpListEntry& entry, fileStatistics& out);

// Used by one thread at a time.
class ftpConnection {
public:
    ftpConnection();
    ~ftpConnection();
    ftpConnection(const ftpConnection&) = delete;
    ftpConnection& operator=(const ftpConnection&) = delete;

    // The control stream; the owner sets its proxy and time-out before open.
    netStreamSecure& controlStream() { return control_; }

    // Connects and logs in to the URL's server ("ftp", "ftps", "ftpes"; other
    // schemes throw invalid_input). A failure leaves the connection closed.
    void open(const urlParts& url);
    void disconnect();
    bool isOpen() const { return channel_ != nullptr; }
    // host:port:mode, the identity of exchangeable connections.
    const std::string& key() const { return key_; }
    bool secure() const { return secure_; }
    bool hasMlst() const { return mlst_; }
    bool ansiMode() const;

    ftpReply command(std::string_view text);
    ftpReply command(std::string_view name, std::string_view argument);
    ftpReply readReply();
    // The inner lines of a multi-line reply with the expected code.
    std::vector<std::string> commandLines(std::string_view text, std::string_view expectedCode);
    // Any ftp_error becomes file_not_found.
    void changeDirectory(const std::string& path);
    void abortTransfer();

    // Data connections.
    void passiveAddress(std::string& host, std::string& port);
    ftpReply streamOp(std::string_view text, const std::function<void(netStreamBase&)>& callback);
    std::vector<std::string> streamOpReadLines(std::string_view text);
    // False when the transfer never reached the data; ftp_error becomes
    // file_not_found.
    bool retrieveFileToStream(const std::string& path, streamOut& out);
    // Leaves a download open in `data` at the offset; the final reply stays
    // unread until the next abortTransfer.
    void openStreamInternal(std::string_view text, netStreamSecure& data, uint64_t offset);
    void retrieveAt(const std::string& path, netStreamSecure& data, uint64_t offset);
    std::vector<ftpListEntry> list(const std::string& path);
    ftpListEntry stat(const std::string& path);

    // The feature cache is process-wide; tests start from an empty one.
    static void clearFeatureCache();

private:
    class lineChannel;
    struct features;

    void connect();
    void login();
    void requestTls();
    std::string readLine();
    void writeLine(std::string_view text);
    void connectData(netStreamSecure& data, const std::string& host, const std::string& port,
                     const std::function<void()>& between);
    std::string dataHost(const std::string& announced);

    std::unique_ptr<lineChannel> channel_;
    netStreamSecure control_;
    std::string user_ = "anonymous";
    std::string password_;
    std::string key_;
    std::string host_;
    std::string port_;
    bool mlst_ = false;
    int mode_ = 0;
    bool secure_ = false;
};

} // namespace KV
