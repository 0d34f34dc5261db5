// The log's memory store, masking and file, and the start-up hooks that set
// them up: the memory destination and the key filter at stage 0, the file of
// "log.path" at stage 20, the console forwarder at stage 50.
#include "plugins/video/core/log/log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/zcl/format.h"
#include "plugins/video/core/settings.h"
#include "sdk/service/component.h"
#include "sdk/service/console.h"

namespace util::log {

namespace {

constexpr const char* kRemoved = ">>removed<<";
constexpr const char* kLibcurlPrefix = "tam_deridod: [libcurl] ";
// HTTP headers whose values are credentials.
constexpr const char* kSecretHeaders[] = {"cookie", "set-cookie", "authorization", "proxy-authorization"};

bool starts_with_nocase(const std::string& text, std::size_t at, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() - at < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    }
    return true;
}

// In the libcurl channel's verbose output, header lines may come one per
// record or several in one; each line holding a credential header keeps its
// name and loses its value.
void mask_secret_headers(std::string& line) {
    if (line.rfind(kLibcurlPrefix, 0) != 0) return;
    std::size_t start = std::strlen(kLibcurlPrefix);
    while (start <= line.size()) {
        std::size_t end = line.find('\n', start);
        if (end == std::string::npos) end = line.size();
        std::size_t at = start;
        if (at + 1 < end && (line[at] == '>' || line[at] == '<') && line[at + 1] == ' ') at += 2;
        // The HTTP worker's own transfer log marks each header line.
        if (line.compare(at, 5, "out: ") == 0) at += 5;
        else if (line.compare(at, 4, "in: ") == 0) at += 4;
        end = MaskSecretHeader(line, at, end);
        start = end + 1;
    }
}

// The proxy password and its Basic form ("user:pass" in base64) reach the
// log through the HTTP layer's verbose output and error texts.
void mask_proxy_credentials(std::string& line) {
    const std::string pass = settings::net_proxy_pass.get();
    if (pass.empty()) return;
    const std::string pair = settings::net_proxy_user.get() + ":" + pass;
    zcl::stringLite basic;
    zcl::base64_encode(basic, pair.data(), pair.size());
    ReplaceAll(line, basic.c_str(), kRemoved);
    ReplaceAll(line, pass, kRemoved);
}

std::string skipped_entry(uint64_t k) {
    std::string text = "...skipped " + std::to_string(k) + " message";
    if (k != 1) text += "s";
    return text;
}

} // namespace

std::size_t MaskSecretHeader(std::string& text, std::size_t at, std::size_t end) {
    for (const char* header : kSecretHeaders) {
        const std::size_t n = std::strlen(header);
        if (!starts_with_nocase(text, at, header) || at + n >= end || text[at + n] != ':') continue;
        std::size_t value_end = end;
        if (value_end > at + n + 1 && text[value_end - 1] == '\r') --value_end;
        const std::string replacement = std::string(" ") + kRemoved;
        text.replace(at + n + 1, value_end - (at + n + 1), replacement);
        return end - (value_end - (at + n + 1)) + replacement.size();
    }
    return end;
}

void ReplaceAll(std::string& line, const std::string& what, const char* with) {
    if (what.empty()) return;
    const std::size_t with_length = std::strlen(with);
    std::size_t at = 0;
    while ((at = line.find(what, at)) != std::string::npos) {
        line.replace(at, what.size(), with);
        at += with_length;
    }
}

// ---- destinations ----

class LogImpl::MemorySink final : public Sink {
public:
    explicit MemorySink(LogImpl& log) : m_log(log) {}
    bool accepts(const Record& record) override { return m_log.passesLevel(record); }
    void consume(const Record& record) override { m_log.storeLine(FormatLine(record)); }

private:
    LogImpl& m_log;
};

// Appends CR LF lines to the file; written out when the buffer fills, when
// the file stops and when the process ends.
class LogImpl::FileSink final : public Sink {
public:
    FileSink(LogImpl& log, int fd, std::string path) : m_log(log), m_fd(fd), m_path(std::move(path)) {}
    ~FileSink() {
        flush();
        ::close(m_fd);
    }
    bool accepts(const Record&) override { return true; }
    void consume(const Record& record) override {
        std::string line = FormatLine(record);
        m_log.mask(line);
        std::string out;
        out.reserve(line.size() + 2);
        for (char c : line) {
            if (c == '\n') out += '\r';
            out += c;
        }
        if (out.empty() || out.back() != '\n') out += "\r\n";
        std::lock_guard lock(m_lock);
        m_buffer += out;
        if (m_buffer.size() >= kBufferSize) write_buffer();
    }
    void flush() {
        std::lock_guard lock(m_lock);
        write_buffer();
    }
    const std::string& path() const { return m_path; }

private:
    static constexpr std::size_t kBufferSize = 16384;
    void write_buffer() {
        std::size_t done = 0;
        while (done < m_buffer.size()) {
            const ssize_t put = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) break; // a full disk loses the buffered lines, not the program
            done += static_cast<std::size_t>(put);
        }
        m_buffer.clear();
    }

    LogImpl& m_log;
    const int m_fd;
    const std::string m_path;
    std::mutex m_lock; // guards m_buffer and the descriptor's writes
    std::string m_buffer;
};

// ---- LogImpl ----

LogImpl::LogImpl() : m_memorySink(std::make_shared<MemorySink>(*this)) {}

LogImpl::~LogImpl() {
    RemoveSink(m_memorySink);
    if (m_file) RemoveSink(m_file);
}

void LogImpl::install() {
    static std::once_flag once;
    if (this == &TheLog()) {
        std::call_once(once, [this] { AddSink(m_memorySink); });
    } else {
        AddSink(m_memorySink);
    }
}

bool LogImpl::passesLevel(const Record& record) const {
    return !record.severity || static_cast<int>(*record.severity) <= m_level.load();
}

void LogImpl::mask_locked(std::string& line) {
    for (const std::string& h : m_hidden) {
        std::size_t at;
        // From the start each time: an erasure can join the parts of a new
        // occurrence.
        while ((at = line.find(h)) != std::string::npos) line.erase(at, h.size());
    }
    for (Filter* f : m_filters) f->apply(line);
    mask_secret_headers(line);
    mask_proxy_credentials(line);
}

void LogImpl::mask(std::string& line) {
    std::lock_guard lock(m_lock);
    mask_locked(line);
}

void LogImpl::storeLine(std::string line) {
    std::lock_guard sink_lock(m_memorySinkLock);
    {
        std::lock_guard lock(m_lock);
        mask_locked(line);
        m_lines.push_back(std::move(line));
        ++m_count;
        while (m_lines.size() > kKeptLines) m_lines.pop_front();
    }
    m_newLine();
}

std::vector<std::string> LogImpl::fetchNew(uint64_t& cursor) {
    std::lock_guard lock(m_lock);
    std::vector<std::string> out;
    const uint64_t n = m_count > cursor ? m_count - cursor : 0;
    if (n > 0) {
        if (n < m_lines.size()) {
            auto it = m_lines.end();
            std::advance(it, -static_cast<std::ptrdiff_t>(n));
            out.assign(it, m_lines.end());
        } else {
            if (cursor != 0 && n > m_lines.size()) out.push_back(skipped_entry(n - m_lines.size()));
            out.insert(out.end(), m_lines.begin(), m_lines.end());
        }
        // Masked again on the way out: a text to hide that became known
        // after the line was stored (the key read with the configuration)
        // still leaves no trace.
        for (std::string& line : out) mask_locked(line);
    }
    cursor = m_count;
    return out;
}

boost::signals2::connection LogImpl::connectNewLine(std::function<void()> handler) {
    return m_newLine.connect(std::move(handler));
}

void LogImpl::setLevel(Severity level) {
    std::lock_guard sink_lock(m_memorySinkLock);
    m_level.store(static_cast<int>(level));
}

void LogImpl::hide(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard lock(m_lock);
    if (std::find(m_hidden.begin(), m_hidden.end(), text) == m_hidden.end()) m_hidden.push_back(text);
}

void LogImpl::addFilter(Filter& filter) {
    std::lock_guard lock(m_lock);
    m_filters.push_back(&filter);
}

void LogImpl::startFile(const std::string& path) {
    std::string failure;
    {
        std::lock_guard lock(m_lock);
        if (m_file || !settings::log_path.get().empty()) return;
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            failure = path + ": " + std::strerror(errno);
        } else {
            m_file = std::make_shared<FileSink>(*this, fd, path);
        }
    }
    if (!failure.empty()) {
        Logger(Severity::warning) << "could not setup log recording to file: " << failure;
        return;
    }
    AddSink(m_file);
    settings::log_path.set(path);
}

void LogImpl::stopFile() {
    std::shared_ptr<FileSink> file;
    {
        std::lock_guard lock(m_lock);
        file = std::move(m_file);
    }
    if (!file) return;
    RemoveSink(file);
    file->flush();
    settings::log_path.set("");
}

std::string LogImpl::filePath() {
    return settings::log_path.get();
}

void LogImpl::flushFile() {
    std::shared_ptr<FileSink> file;
    {
        std::lock_guard lock(m_lock);
        file = m_file;
    }
    if (file) file->flush();
}

LogImpl& TheLog() {
    // Never destroyed: records may still be issued while the module's other
    // globals go away. The file is written out by g_flush_at_exit below.
    static service_impl_single_t<LogImpl>* log = new service_impl_single_t<LogImpl>();
    return *log;
}

void SensitiveFilter::apply(std::string& line) {
    ReplaceAll(line, settings::yt_api_key.get(), kRemoved);
}

namespace {

struct flush_at_exit {
    ~flush_at_exit() { TheLog().flushFile(); }
} g_flush_at_exit;

service_factory_single_ref_t<Log> g_log_factory(TheLog());

// Sets up the memory destination at stage 0 and opens the file named by
// "log.path" once the configuration is read (stage 20). A path that cannot
// be opened is cleared, so the next start does not try it again.
class LogInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 0) {
            TheLog().install();
        } else if (stage == 20) {
            const std::string path = settings::log_path.get();
            if (path.empty()) return;
            settings::log_path.set("");
            TheLog().startFile(path);
        }
    }
};

// The key filter goes in with the memory destination, before the
// configuration is read: the lines that arrive before the key is known are
// masked again when they leave memory.
class LogSensitiveInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 0) TheLog().addFilter(m_filter);
    }

private:
    SensitiveFilter m_filter;
};

// Copies every log line to the player's console from stage 50 on: first the
// lines kept so far, then each new one.
class LogToConsole : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage != 50) return;
        Flush();
        TheLog().connectNewLine([this] { Flush(); });
    }

private:
    void Flush() {
        std::lock_guard lock(m_lock);
        for (std::string& line : TheLog().fetchNew(m_cursor)) {
            line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
            console_broadcast(line.c_str());
        }
    }
    std::mutex m_lock; // guards m_cursor
    uint64_t m_cursor = 0;
};

// Registered in this order so that stage 0, which goes from the last
// registered to the first, installs the memory destination before the filter.
service_factory_single_t<LogSensitiveInit> g_sensitive_init;
service_factory_single_t<LogInit> g_log_init;
service_factory_single_t<LogToConsole> g_log_to_console;

} // namespace

} // namespace util::log
