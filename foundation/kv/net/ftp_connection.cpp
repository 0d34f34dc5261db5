/*
 * Speaks the FTP control dialogue and runs transfers over separate data connections. open derives
 * the login data from the URL and connect dials and calls login, which settles encryption,
 * features, text encoding and binary mode in a fixed order. After that each command must have its
 * replies read completely, or the next command gets the wrong answer; streamOp does this itself,
 * while retrieveAt leaves the final reply to its caller. Files and folders are described by
 * machine-readable facts where the server has them, else by parsing LIST output. What a server can
 * do is remembered in a process-wide cache guarded by a mutex.
 */
#include "foundation/kv/net/ftp_connection.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/local_thread.h"
#include "foundation/kv/net/net_socket.h"
#include "foundation/kv/text.h"
#include "foundation/zcl/utf8.h"

#include <arpa/inet.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

namespace KV {
namespace {

// Applies to control replies and to listing lines alike.
constexpr std::size_t lineLimit = 1024;
constexpr unsigned ansiCodePage = 1252;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool sameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && zcl::equals_nocase_ascii_counted(a.data(), a.size(), b.data(), b.size());
}

// Decimal digits only, at most 64 bits; anything else throws invalid_input.
uint64_t parseDecimal(std::string_view text) {
    if (text.empty()) throw invalid_input();
    uint64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) throw invalid_input();
        const uint64_t digit = uint64_t(c - '0');
        // Tests for overflow before it happens. With 1844674407370955161 read so far, a digit 5
        // gives exactly the largest 64-bit value and passes, while a 6 throws.
        if (value > (~uint64_t(0) - digit) / 10) throw invalid_input();
        value = value * 10 + digit;
    }
    return value;
}

std::string ansiToUtf8(const std::string& text) {
    return wideToUtf8(toWide(ansiCodePage, text.data(), text.size()));
}

// What every login to a server learned about it, kept for the process.
struct featureRecord {
    bool mlst = false;
    bool utf8 = false;
    // Set once the server has answered "OPTS UTF8 ON" with 202; later logins then skip the command
    // and stay in UTF-8.
    bool utf8On = false;
    bool prot = false;
    bool pbsz = false;
    // The server refused USER on a plain connection, so later logins switch to TLS before they
    // send the name.
    bool needsTls = false;
};

std::mutex& featureLock() {
    static std::mutex lock;
    return lock;
}

// Touched only while featureLock is held. Being a local static, the map is built on first use,
// whatever the order in which other static objects are set up.
std::map<std::string, featureRecord>& featureCache() {
    static std::map<std::string, featureRecord> cache;
    return cache;
}

bool lookupFeatures(const std::string& key, featureRecord& out) {
    std::lock_guard<std::mutex> guard(featureLock());
    const auto found = featureCache().find(key);
    if (found == featureCache().end()) return false;
    // Copied out under the lock, so the caller's record stays valid when another login replaces
    // the entry or the cache is cleared.
    out = found->second;
    return true;
}

void storeFeatures(const std::string& key, const featureRecord& record) {
    std::lock_guard<std::mutex> guard(featureLock());
    featureCache()[key] = record;
}

// The word must be followed by a space or the end: "MLST" matches "MLST size*;" but not "MLSTX".
bool startsWithWord(const std::string& line, std::string_view word) {
    return line == word ||
           (line.size() > word.size() && line.compare(0, word.size(), word) == 0 && line[word.size()] == ' ');
}

int currentUtcYear() {
    const time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    return t.tm_year + 1900;
}

// Keeps the last two digits only, 7 giving "07"; parseFtpListLine rejects values above 99 before
// calling it.
std::string twoDigits(unsigned value) {
    return std::string(1, char('0' + value / 10 % 10)) + char('0' + value % 10);
}

} // namespace

// Turns the control stream into text lines, converting between UTF-8 and the ANSI code page when
// the server needs it. It holds only a reference to the stream, which is why connect and
// disconnect drop the channel before they close control_.
class ftpConnection::lineChannel {
public:
    explicit lineChannel(netStreamSecure& stream) : stream_(stream) {
        try {
            stream_.setNoDelay(true);
        } catch (const std::exception&) {
            // Only a latency hint.
        }
    }
    // Stays false through greeting, USER, PASS and FEAT; login decides it afterwards.
    bool ansi = false;

    void writeLine(std::string_view text) {
        // Every command passes through here, also those assembled by the caller as one string.
        checkFtpArgument(text);
        std::string line = ansi ? utf8ToAnsi(text) : std::string(text);
        line += "\r\n";
        stream_.write(line.data(), line.size());
    }

    // A line beyond the limit is a broken server; a control connection that
    // ends is a lost connection, which callers may retry.
    std::string readLine() {
        std::string line;
        bool complete;
        try {
            complete = KV::readLine(stream_, line, lineLimit);
        } catch (const invalid_input&) {
            throw ftp_error_invalid_server_response("Invalid FTP server response");
        }
        if (!complete) throw network_error("FTP control connection closed");
        return ansi ? ansiToUtf8(line) : line;
    }

private:
    netStreamSecure& stream_;
};

// "226-Done" gives code 226, separator '-' and text "Done"; a bare "226" gives separator 0 and no
// text. The '-' tells the callers that more lines follow.
ftpReply parseFtpReplyLine(std::string_view line, char& separator) {
    std::size_t digits = 0;
    while (digits < line.size() && isDigit(line[digits]))
        ++digits;
    // Reply codes are three digits; anything else cannot be told apart from
    // a broken reply.
    if (digits != 3) throw ftp_error_invalid_server_response("Invalid FTP server response");
    ftpReply reply;
    reply.code = std::string(line.substr(0, digits));
    separator = digits < line.size() ? line[digits] : 0;
    if (digits < line.size()) reply.text = std::string(line.substr(digits + 1));
    return reply;
}

// Never returns. Callers use it for any reply they did not expect, so even a positive code such as
// 200 ends up as an ftp_error when another code was needed.
void throwFtpReply(const ftpReply& reply) {
    const std::string& code = reply.code;
    if (code.empty()) throw ftp_error_invalid_server_response("Invalid FTP server response");
    if (code == "500") throw ftp_error_unknown_command("Unknown command");
    if (code == "530") throw ftp_error_login(reply.text);
    if (code == "553") throw ftp_error_invalid_filename("Invalid file name");
    if (code == "550") {
        const std::string& text = reply.text;
        // Servers use 550 for both a missing and an already existing file, so the end of the text
        // decides: "File exists" is the latter.
        if (text.size() >= 7 && sameNoCase(std::string_view(text).substr(text.size() - 7), " exists"))
            throw file_already_exists();
        throw file_not_found();
    }
    if (reply.text.empty()) throw ftp_error("FTP error code " + code);
    throw ftp_error("FTP: " + code + " " + reply.text);
}

// A line break inside a name would end the command early and make the server read the remainder as
// a further command.
void checkFtpArgument(std::string_view text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') throw ftp_error_invalid_filename("Invalid file name");
}

// The brackets hold six numbers, four for the host and two for the port. A reply ending in
// "19,137)" gives port 19 * 256 + 137 = 5001.
void parsePassiveReply(std::string_view text, std::string& host, std::string& port) {
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        throw ftp_error("FTP: Invalid PASV reply");
    const std::string_view inner = text.substr(open + 1, close - open - 1);
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    for (;;) {
        const std::size_t comma = inner.find(',', at);
        pieces.push_back(inner.substr(at, comma == std::string_view::npos ? inner.npos : comma - at));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (pieces.size() != 6) throw ftp_error("FTP: Invalid PASV reply");
    uint64_t high, low;
    try {
        high = parseDecimal(pieces[4]);
        low = parseDecimal(pieces[5]);
    } catch (const invalid_input&) {
        throw ftp_error("FTP: Invalid PASV reply");
    }
    // Each half is one byte, which keeps the port within 65535.
    if (high > 255 || low > 255) throw ftp_error("FTP: Invalid PASV reply");
    host = std::string(pieces[0]) + "." + std::string(pieces[1]) + "." + std::string(pieces[2]) + "." +
           std::string(pieces[3]);
    port = std::to_string(high * 256 + low);
}

// Through a proxy the control connection's peer is the proxy itself, so the URL's host is used.
// Otherwise the peer address leads the data connection to the very machine that was logged in to,
// even when its name has several addresses.
std::string ftpDataHost(bool throughProxy, const std::string& urlHost, const std::string& peerAddress) {
    if (throughProxy || peerAddress.empty()) return urlHost;
    return peerAddress;
}

// Reads "type=file;size=42; a b.txt" fact by fact: type and size are stored, then the space where
// a fact would begin starts the name, "a b.txt". The name runs to the end of the line, so it may
// hold spaces and semicolons. Unknown facts are skipped; a line without that space throws
// invalid_input.
ftpListEntry parseFtpFacts(std::string_view line) {
    ftpListEntry entry;
    std::size_t at = 0;
    for (;;) {
        if (at >= line.size()) throw invalid_input();
        if (line[at] == ' ') {
            entry.name = std::string(line.substr(at + 1));
            return entry;
        }
        const std::size_t end = line.find(';', at);
        if (end == std::string_view::npos) throw invalid_input();
        const std::string_view fact = line.substr(at, end - at);
        const std::size_t equals = fact.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view name = fact.substr(0, equals);
            const std::string_view value = fact.substr(equals + 1);
            if (sameNoCase(name, "size"))
                entry.size = parseDecimal(value);
            else if (sameNoCase(name, "type"))
                entry.type = std::string(value);
            else if (sameNoCase(name, "modify"))
                entry.modify = std::string(value);
        }
        at = end + 1;
    }
}

// Reads a Unix style listing line. "-rw-r--r-- 1 u g 1234 Mar 5 12:30 a b.txt" with currentYear
// 2001 gives type "file", size 1234, modify "20010305123000" and name "a b.txt". Lines that are no
// entries throw, and the callers skip them.
ftpListEntry parseFtpListLine(std::string_view line, int currentYear) {
    // The cast matters where char is signed: the bytes of non-ASCII letters would be negative and
    // count as spaces.
    auto isSpace = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::vector<std::string_view> columns;
    std::size_t at = 0;
    // Exactly eight columns are cut off so that spaces inside the name survive. Missing columns
    // come out empty, and so does the name then: "total 12" is rejected below.
    for (int i = 0; i < 8; ++i) {
        while (at < line.size() && isSpace(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !isSpace(line[at]))
            ++at;
        columns.push_back(line.substr(start, at - start));
    }
    while (at < line.size() && isSpace(line[at]))
        ++at;
    const std::string_view name = line.substr(at);
    if (name.empty() || columns[0].empty())
        throw ftp_error_invalid_server_response("Invalid FTP server response");

    ftpListEntry entry;
    switch (columns[0][0]) {
    case '-':
        entry.type = "file";
        break;
    case 'd':
        entry.type = "dir";
        break;
    case 'l':
        entry.type = "link";
        break;
    default:
        throw ftp_error_invalid_server_response("Invalid FTP server response");
    }
    entry.size = parseDecimal(columns[4]);
    uint64_t month = 0;
    // The month is either a number or an English abbreviation, compared without case.
    if (!columns[5].empty() && isDigit(columns[5][0])) {
        month = parseDecimal(columns[5]);
    } else {
        for (int m = 1; m <= 12 && month == 0; ++m)
            if (sameNoCase(columns[5], monthAbbrev(m))) month = uint64_t(m);
        if (month == 0) throw invalid_input();
    }
    const uint64_t day = parseDecimal(columns[6]);
    uint64_t year, hour = 0, minute = 0;
    const std::size_t colon = columns[7].find(':');
    // The last column holds a time or a year. With a time the line names no year, so currentYear
    // is filled in; with a year the time stays 00:00.
    if (colon != std::string_view::npos) {
        hour = parseDecimal(columns[7].substr(0, colon));
        minute = parseDecimal(columns[7].substr(colon + 1));
        year = uint64_t(currentYear);
    } else {
        year = parseDecimal(columns[7]);
    }
    // Limits the fields to two digits for the fixed-width text below; it is no calendar check.
    if (month > 99 || day > 99 || hour > 99 || minute > 99) throw invalid_input();
    // Keeps 4 - digits.size() from wrapping around. A larger year leaves modify empty, which
    // ftpEntryToStats reports as time 0.
    if (year < 10000) {
        std::string digits = std::to_string(year);
        entry.modify = std::string(4 - digits.size(), '0') + digits + twoDigits(unsigned(month)) +
                       twoDigits(unsigned(day)) + twoDigits(unsigned(hour)) + twoDigits(unsigned(minute)) +
                       "00";
    }
    entry.name = std::string(name);
    // "a -> b" becomes name "a" and target "b". The arrow without spaces is tried only when the
    // spaced one is absent.
    if (entry.type == "link") {
        std::size_t arrow = entry.name.find(" -> ");
        std::size_t skip = 4;
        if (arrow == std::string::npos) {
            arrow = entry.name.find("->");
            skip = 2;
        }
        if (arrow != std::string::npos) {
            entry.linkTarget = entry.name.substr(arrow + skip);
            entry.name.resize(arrow);
        }
    }
    return entry;
}

// Expects fourteen digits, year to seconds, optionally followed by a fraction that is ignored:
// "20010305123000.25" yields the same time as without ".25".
uint64_t parseFtpTime(std::string_view text) {
    if (text.size() < 14 || (text.size() > 14 && text[14] != '.')) throw invalid_input();
    auto field = [&](std::size_t from, std::size_t length) {
        return static_cast<int>(parseDecimal(text.substr(from, length)));
    };
    return fieldsToFileTime(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2));
}

// Only "file" and "dir" are accepted. For a link or another type the result is false and out is
// left blank, which fileFTP::open turns into an error.
bool ftpEntryToStats(const ftpListEntry& entry, fileStatistics& out) {
    out = fileStatistics();
    if (entry.type == "file") {
        out.size = entry.size;
        out.modified = entry.modify.empty() ? 0 : parseFtpTime(entry.modify);
        return true;
    }
    if (entry.type == "dir") {
        out.directory = true;
        return true;
    }
    return false;
}

ftpConnection::ftpConnection() = default;
ftpConnection::~ftpConnection() = default;

bool ftpConnection::ansiMode() const {
    return channel_ && channel_->ansi;
}

void ftpConnection::clearFeatureCache() {
    std::lock_guard<std::mutex> guard(featureLock());
    featureCache().clear();
}

// Mode 0 starts in plain text, mode 1 begins with the TLS handshake, and mode 2 asks for TLS after
// the greeting. The scheme is checked before any field changes.
void ftpConnection::open(const urlParts& url) {
    int mode;
    if (sameNoCase(url.scheme, "ftp"))
        mode = 0;
    else if (sameNoCase(url.scheme, "ftps"))
        mode = 1;
    else if (sameNoCase(url.scheme, "ftpes"))
        mode = 2;
    else
        throw invalid_input("Unsupported FTP URL scheme: " + url.scheme);
    mode_ = mode;
    user_ = url.user.empty() ? "anonymous" : url.user;
    password_ = url.password;
    host_ = url.host;
    port_ = url.port.empty() ? std::to_string(defaultPort(url.scheme)) : url.port;
    // The mode is part of the key, so what was learned over "ftp" is not applied to "ftps" on the
    // same host and port.
    key_ = host_ + ":" + port_ + ":" + std::to_string(mode_);
    connect();
}

void ftpConnection::disconnect() {
    channel_.reset();
    control_.close();
    host_.clear();
    key_.clear();
    secure_ = false;
}

void ftpConnection::connect() {
    channel_.reset();
    control_.close();
    secure_ = false;
    try {
        bool connected = false;
        for (const resolvedAddress& address : resolve(host_, port_, 60)) {
            // Only IPv4 addresses are tried, matching PASV, whose reply can name no other kind.
            if (address.family != AF_INET) continue;
            // One unreachable address does not end the attempt; the next is tried, and only when
            // none answers does the connect fail.
            try {
                control_.connect(addressToText(address.address, 0), port_, 0);
                connected = true;
                break;
            } catch (const network_error&) {
            }
        }
        if (!connected) throw network_error_connect("could not connect");
        login();
    } catch (...) {
        // A login that stops halfway must not leave an open connection behind, as isOpen would
        // then offer it for reuse.
        disconnect();
        throw;
    }
}

// The server's consent has to be read in plain text before the handshake starts. The channel goes
// on working afterwards because it refers to the same control_ stream.
void ftpConnection::requestTls() {
    const ftpReply reply = command("AUTH", "TLS");
    if (reply.code != "234") throwFtpReply(reply);
    control_.startTLS(host_);
    secure_ = true;
}

// The steps depend on each other: encryption comes before the name and password, FEAT after them,
// and OPTS, PBSZ and PROT follow from what FEAT or the cached record says.
void ftpConnection::login() {
    featureRecord record;
    const bool cached = lookupFeatures(key_, record);
    // With implicit TLS the server waits for the handshake and sends its greeting only inside it,
    // so this precedes the first read.
    if (mode_ == 1 && !secure_) {
        control_.startTLS(host_);
        secure_ = true;
    }
    channel_ = std::make_unique<lineChannel>(control_);
    ftpReply reply = readReply();
    if (reply.code != "220") throwFtpReply(reply);
    if (!secure_ && (mode_ == 2 || record.needsTls)) requestTls();

    bool needsTls = record.needsTls;
    if (!user_.empty()) {
        reply = command("USER", user_);
        // A 550 for USER on a plain connection is taken as a demand for TLS: the connection is
        // upgraded and the name sent again. needsTls then records it for later logins.
        if (reply.code == "550" && !secure_) {
            requestTls();
            needsTls = true;
            reply = command("USER", user_);
        }
        // A server that needs no password answers USER with 230 at once, and PASS is left out.
        if (reply.code == "331") reply = command("PASS", password_);
        if (reply.code != "230") throwFtpReply(reply);
    }

    // FEAT is asked only on the first login to a key. When just needsTls has changed, the known
    // features are kept and stored again with the new flag.
    if (!cached || needsTls != record.needsTls) {
        if (!cached) {
            record = featureRecord();
            try {
                for (const std::string& line : commandLines("FEAT", "211")) {
                    if (startsWithWord(line, "UTF8")) record.utf8 = true;
                    // Either name sets the flag for both commands; stat and list fall back to LIST
                    // if the server does not know the one they send.
                    if (startsWithWord(line, "MLST") || startsWithWord(line, "MLSD")) record.mlst = true;
                    if (startsWithWord(line, "PROT")) record.prot = true;
                    if (startsWithWord(line, "PBSZ")) record.pbsz = true;
                }
            } catch (const ftp_error_unknown_command&) {
                // A server without extensions.
            }
        }
        record.needsTls = needsTls;
        storeFeatures(key_, record);
    }
    mlst_ = record.mlst;

    if (!record.utf8On) {
        if (record.utf8) {
            reply = command("OPTS", "UTF8 ON");
            // A refused OPTS means names in the ANSI code page. Any 2xx reply keeps UTF-8, but
            // only 202 is remembered, so after a 200 the command is repeated at the next login.
            if (reply.code.size() != 3 || reply.code[0] != '2') channel_->ansi = true;
            if (reply.code == "202") {
                record.utf8On = true;
                storeFeatures(key_, record);
            }
        } else {
            channel_->ansi = true;
        }
    }

    if (secure_) {
        // PBSZ has to come before PROT. "PROT P" makes the server encrypt data connections, to
        // which the startTLS calls in streamOp and openStreamInternal correspond.
        if (record.pbsz) {
            reply = command("PBSZ", "0");
            if (reply.code != "200") throwFtpReply(reply);
        }
        if (record.prot) {
            reply = command("PROT", "P");
            if (reply.code != "200") throwFtpReply(reply);
        }
    }

    // Binary mode keeps the server from converting line ends, which would upset sizes and restart
    // offsets. A server that does not know the command is accepted.
    reply = command("TYPE", "I");
    if (reply.code == "500" || (reply.code.size() == 3 && reply.code[0] == '2')) return;
    throwFtpReply(reply);
}

std::string ftpConnection::readLine() {
    if (!channel_) throw network_error("Not connected");
    return channel_->readLine();
}

void ftpConnection::writeLine(std::string_view text) {
    if (!channel_) throw network_error("Not connected");
    channel_->writeLine(text);
}

ftpReply ftpConnection::command(std::string_view text) {
    writeLine(text);
    return readReply();
}

ftpReply ftpConnection::command(std::string_view name, std::string_view argument) {
    checkFtpArgument(argument);
    // An empty argument sends the bare command without a trailing space, for example PASS with no
    // password.
    if (argument.empty()) return command(name);
    std::string line(name);
    line += ' ';
    line += argument;
    return command(line);
}

// For "230-Welcome", some lines and "230 Ready" the result is code 230 with text "Ready": the
// lines between are read and dropped. Only the same code followed by a space ends the reply, so
// text lines may start with other numbers.
ftpReply ftpConnection::readReply() {
    char separator;
    ftpReply reply = parseFtpReplyLine(readLine(), separator);
    if (separator != '-') return reply;
    const std::string end = reply.code + " ";
    for (;;) {
        const std::string line = readLine();
        if (line.compare(0, end.size(), end) == 0) return ftpReply{reply.code, line.substr(end.size())};
    }
}

// Like readReply, but keeps the lines between the first and the last. For FEAT these are the
// feature names, for MLST the facts of one file.
std::vector<std::string> ftpConnection::commandLines(std::string_view text, std::string_view expectedCode) {
    writeLine(text);
    char separator;
    const std::string first = readLine();
    ftpReply reply = parseFtpReplyLine(first, separator);
    if (separator != '-' || reply.code != expectedCode) {
        // A server without extensions answers "FEAT" on one line.
        if (text == "FEAT" && reply.code == "211" && separator == ' ') return {};
        throwFtpReply(reply);
    }
    std::vector<std::string> lines;
    for (;;) {
        const std::string line = readLine();
        if (line.empty()) continue;
        // Just one leading space is removed, the one that marks a continuation line. A second one
        // is kept, since in fact lines a space has a meaning.
        if (line[0] == ' ') {
            lines.push_back(line.substr(1));
            continue;
        }
        if (!isDigit(line[0])) {
            lines.push_back(line);
            continue;
        }
        // A line that starts with a digit must be a reply line of the same code: "211 End"
        // finishes the list, while "211-UTF8" adds "UTF8".
        reply = parseFtpReplyLine(line, separator);
        if (reply.code != expectedCode) throwFtpReply(reply);
        if (separator == ' ') return lines;
        if (separator != '-') throw ftp_error_invalid_server_response("Invalid FTP server response");
        lines.push_back(reply.text);
    }
}

void ftpConnection::changeDirectory(const std::string& path) {
    checkFtpArgument(path);
    try {
        const ftpReply reply = command("CWD", path);
        if (reply.code != "250") throwFtpReply(reply);
    } catch (const ftp_error&) {
        // A refused CWD means to the callers that the folder is not there, whatever code the
        // server chose.
        throw file_not_found();
    }
}

// Two replies are due, one for the transfer that was cut off and one for ABOR itself, and both are
// read here to keep commands and replies in step. fileFTP closes the data stream before it calls
// this.
void ftpConnection::abortTransfer() {
    auto isAbortReply = [](const ftpReply& reply) {
        return reply.code == "150" || reply.code == "225" || reply.code == "226" || reply.code == "426";
    };
    ftpReply reply = command("ABOR");
    if (!isAbortReply(reply)) throwFtpReply(reply);
    reply = readReply();
    if (!isAbortReply(reply)) throwFtpReply(reply);
}

std::string ftpConnection::dataHost(const std::string& announced) {
    (void)announced; // a server may name any host; only its port is taken
    std::string peer;
    const int socket = control_.isOpen() ? control_.native().socket : -1;
    if (socket >= 0) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        // When the peer cannot be determined, peer stays empty and ftpDataHost falls back to the
        // URL's host.
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            try {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
                peer = addressToText(std::vector<uint8_t>(bytes, bytes + length), 0);
            } catch (const std::exception&) {
                peer.clear();
            }
        }
    }
    return ftpDataHost(!control_.proxy.empty(), host_, peer);
}

void ftpConnection::passiveAddress(std::string& host, std::string& port) {
    const ftpReply reply = command("PASV");
    if (reply.code != "227") throwFtpReply(reply);
    std::string announced;
    parsePassiveReply(reply.text, announced, port);
    host = dataHost(announced);
}

void ftpConnection::connectData(netStreamSecure& data, const std::string& host, const std::string& port,
                                const std::function<void()>& between) {
    // Without a native socket the connect and the command run one after the other.
    if (control_.native().socket < 0) {
        data.connect(host, port, 0);
        between();
        return;
    }
    // The connect overlaps with the command and its reply.
    localThread connector;
    // host and port are copied into the thread's function, but data is shared with it, so it must
    // outlive the wait below.
    connector.start([&data, host, port] { data.connect(host, port, 0); });
    between();
    connector.wait();
}

// Runs one whole transfer: PASV, data connection, command, callback, closing reply. The callback
// sees the data stream only after the server has accepted the command, and the connection is ready
// for the next command on return.
ftpReply ftpConnection::streamOp(std::string_view text, const std::function<void(netStreamBase&)>& callback) {
    std::string host, port;
    passiveAddress(host, port);
    netStreamSecure data;
    data.setTimeout(control_.timeout());
    ftpReply first;
    connectData(data, host, port, [&] {
        first = command(text);
        // 150 announces that the data connection will be opened, 125 that it is open already.
        if (first.code != "150" && first.code != "125") throwFtpReply(first);
    });
    if (secure_) data.startTLS(host_, control_);
    try {
        callback(data);
    } catch (const user_abort&) {
        throw;
    } catch (...) {
        // The transfer's final reply would otherwise answer the next command.
        data.close();
        try {
            readReply();
        } catch (const std::exception&) {
            disconnect();
        }
        throw;
    }
    // Closing comes before the reply is read: on an upload it is the end of the data, and the
    // server confirms only after seeing it.
    data.close();
    const ftpReply last = readReply();
    if (last.code != "226") throwFtpReply(last);
    return first;
}

std::vector<std::string> ftpConnection::streamOpReadLines(std::string_view text) {
    std::vector<std::string> lines;
    // Listing lines arrive over the data stream and bypass the channel, so they need the same
    // conversion here.
    const bool ansi = ansiMode();
    streamOp(text, [&](netStreamBase& data) {
        std::string line;
        while (KV::readLine(data, line, lineLimit))
            lines.push_back(ansi ? ansiToUtf8(line) : line);
    });
    return lines;
}

bool ftpConnection::retrieveFileToStream(const std::string& path, streamOut& out) {
    checkFtpArgument(path);
    bool done = false;
    try {
        streamOp("RETR " + path, [&](netStreamBase& data) {
            copyStream(data, out);
            done = true;
        });
    } catch (const ftp_error&) {
        throw file_not_found();
    }
    return done;
}

// Starts a transfer but does not finish it: on return data is running and the server's final reply
// is still to come. The caller has to read it or call abortTransfer before the next command.
void ftpConnection::openStreamInternal(std::string_view text, netStreamSecure& data, uint64_t offset) {
    std::string host, port;
    passiveAddress(host, port);
    data.close();
    data.proxy = control_.proxy;
    data.setTimeout(control_.timeout());
    connectData(data, host, port, [&] {
        if (offset != 0) {
            // REST applies to the command right after it, so nothing may be sent between it and
            // the transfer command. 350 means that the server waits for that command.
            const ftpReply rest = command("REST", std::to_string(offset));
            if (rest.code != "350") throwFtpReply(rest);
        }
        const ftpReply reply = command(text);
        if (reply.code != "150" && reply.code != "125") throwFtpReply(reply);
    });
    if (secure_) data.startTLS(host_, control_);
}

void ftpConnection::retrieveAt(const std::string& path, netStreamSecure& data, uint64_t offset) {
    checkFtpArgument(path);
    try {
        openStreamInternal("RETR " + path, data, offset);
    } catch (const ftp_error&) {
        // Leaves data closed after a refusal, so that fileFTP does not take it for a running
        // download.
        data.close();
        throw file_not_found();
    }
}

std::vector<ftpListEntry> ftpConnection::list(const std::string& path) {
    checkFtpArgument(path);
    // The listing commands below are sent without a path and list the current folder.
    changeDirectory(path);
    std::vector<ftpListEntry> entries;
    if (mlst_) {
        bool unknown = false;
        std::vector<std::string> lines;
        try {
            lines = streamOpReadLines("MLSD");
        } catch (const ftp_error_unknown_command&) {
            // The server announced facts but does not know MLSD; LIST is used instead.
            unknown = true;
        }
        if (!unknown) {
            for (const std::string& line : lines)
                if (!line.empty()) entries.push_back(parseFtpFacts(line));
            return entries;
        }
    }
    const int year = currentUtcYear();
    for (const std::string& line : streamOpReadLines("LIST")) {
        // LIST output may contain lines such as "total 12", so unreadable ones are skipped. A bad
        // MLSD line, by contrast, makes the whole call fail.
        try {
            entries.push_back(parseFtpListLine(line, year));
        } catch (const invalid_input&) {
        } catch (const ftp_error_invalid_server_response&) {
        }
    }
    return entries;
}

ftpListEntry ftpConnection::stat(const std::string& path) {
    checkFtpArgument(path);
    // The root has no parent whose listing could name it, so it is answered without asking the
    // server.
    if (path == "/") {
        ftpListEntry root;
        root.type = "dir";
        return root;
    }
    if (mlst_) {
        try {
            const std::vector<std::string> lines = commandLines("MLST " + path, "250");
            // MLST describes a single path, so any other number of lines cannot be matched to it.
            if (lines.size() != 1) throw ftp_error_invalid_server_response("FTP: Unexpected MLST response");
            return parseFtpFacts(lines[0]);
        } catch (const ftp_error_unknown_command&) {
        } catch (const ftp_error&) {
            throw file_not_found();
        }
    }
    // Without MLST the entry is looked up in its parent's listing. "/a//b/c" splits into a, b and
    // c, empty parts being dropped: the name is "c" and the parent "/a/b". For "/c" the parent is
    // "/".
    std::vector<std::string> components;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at) components.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    // Reached by an empty path or one of slashes only, such as "//".
    if (components.empty()) throw invalid_input();
    const std::string name = components.back();
    std::string parent;
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        parent += "/" + components[i];
    if (parent.empty()) parent = "/";
    changeDirectory(parent);
    const int year = currentUtcYear();
    for (const std::string& line : streamOpReadLines("LIST")) {
        try {
            ftpListEntry entry = parseFtpListLine(line, year);
            // Compared byte for byte, case included. A link matches by its own name, as the parser
            // has already cut off the arrow and target.
            if (entry.name == name) return entry;
        } catch (const invalid_input&) {
        } catch (const ftp_error_invalid_server_response&) {
        }
    }
    throw file_not_found();
}

} // namespace KV
