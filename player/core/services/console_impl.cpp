/*
 * Turns printed text into time-stamped lines that go three ways: crash log, log file and backlog.
 * A print repairs and splits the text on the calling thread, writes the log file under m_logLock,
 * then posts the batch to the main thread, where the backlog and listeners are updated. The log
 * file is opened lazily: m_reopen asks for it, and the next write acts on that. The first look at
 * the folder setting also starts watching it, and a later change starts a new file from the whole
 * backlog.
 */
#include "player/core/services/console_impl.h"

#include "foundation/zcl/format.h"
#include "foundation/zcl/utf8.h"
#include "platform/shared/crash_info.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* logFolderKey = "core.consoleLogsFolder";

uint64_t filetimeNow() {
    // 100 ns units between 1601-01-01 and 1970-01-01.
    constexpr uint64_t epochOffset = 116444736000000000ULL;
    // One second after the start of 1970 gives 116444736010000000: the nanoseconds are divided by
    // 100 and added to the offset.
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    return epochOffset + static_cast<uint64_t>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100);
}

// write may take only part of the data, so the loop goes on from where it stopped. An interrupted
// call is repeated; other errors end it with false.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

console_core::console_core() : console_core(options{}) {}

console_core::console_core(options opts) : m_options(std::move(opts)) {}

console_core::~console_core() {
    // The listener goes before m_logLock is taken, because the change handler takes that lock
    // itself.
    if (m_watching) store().removeChangeListener(logFolderKey, &m_folderListener);
    std::lock_guard<std::mutex> lk(m_logLock);
    closeLogLocked();
}

tlyn::configStore& console_core::store() {
    if (m_options.store) return *m_options.store;
    if (m_storeRef.is_empty()) m_storeRef = tlyn::configStore::get();
    return *m_storeRef;
}

void console_core::post(std::function<void()> fn) {
    if (m_options.poster)
        m_options.poster(std::move(fn));
    else
        tlyn::postToMainThread(std::move(fn));
}

bool console_core::onMainThread() {
    return m_options.isMainThread ? m_options.isMainThread() : core_api::is_main_thread();
}

// ---- Text ----

std::string console_core::repairUtf8(const char* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    std::size_t at = 0;
    while (at < length) {
        uint32_t cp = 0;
        const std::size_t n = zcl::utf8_decode_bounded(text + at, cp, length - at);
        // Only one byte is given up for a bad sequence, so decoding resumes at the very next byte:
        // 'a', 0xFF, 'b' becomes "a_b".
        if (n == 0) {
            out += '_';
            ++at;
        } else {
            out.append(text + at, n);
            at += n;
        }
    }
    return out;
}

// "a\r\nb\n" gives "a", "b" and an empty last line; empty text gives one empty line, so the result
// is never empty.
std::vector<std::string> console_core::splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = text.find('\n', start);
        std::string piece = text.substr(start, feed == std::string::npos ? std::string::npos : feed - start);
        while (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        lines.push_back(std::move(piece));
        if (feed == std::string::npos) break;
        start = feed + 1;
    }
    return lines;
}

std::string console_core::lineTimeText(uint64_t filetime) {
    return zcl::filetime_to_text_ms(filetime).c_str();
}

std::string console_core::logFileName(uint64_t filetime, long pid) {
    std::string stamp = std::string(zcl::filetime_to_text(filetime).c_str()) + "-P" + std::to_string(pid);
    // Colons and the space become dashes, so "2024-01-02 03:04:05" with pid 42 gives
    // "console-2024-01-02-03-04-05-P42.txt".
    for (char& c : stamp)
        if (c == ':' || c == ' ') c = '-';
    return "console-" + stamp + ".txt";
}

// ---- Printing ----

void console_core::print(const char* text, std::size_t length) {
    if (!text) return;
    // A zero byte ends the text even inside the given length.
    length = ::strnlen(text, length);
    const std::string repaired = repairUtf8(text, length);
    uPrintCrashInfo_OnEvent(repaired.c_str(), static_cast<std::ptrdiff_t>(repaired.size()));

    std::vector<std::string> pieces = splitLines(repaired);
    // The newest lines win: of 450 pieces the first 150 are skipped. The lines kept share one time
    // stamp.
    const std::size_t skip = pieces.size() > maxBatchLines ? pieces.size() - maxBatchLines : 0;
    const uint64_t now = filetimeNow();
    std::vector<line> batch;
    batch.reserve(pieces.size() - skip);
    for (std::size_t i = skip; i < pieces.size(); ++i)
        batch.push_back({std::move(pieces[i]), now});

    {
        std::lock_guard<std::mutex> lk(m_logLock);
        try {
            writeLinesLocked(batch);
        } catch (const std::exception&) {
            // The log file is a convenience; printing goes on without it.
        }
    }
    // Posted after the log write because the batch is moved away here. The posted function uses
    // this, so the console must outlive it.
    post([this, batch = std::move(batch)]() mutable { appendToBacklog(std::move(batch)); });
}

void console_core::appendToBacklog(std::vector<line> batch) {
    std::size_t dropped = 0;
    // With 320 lines held and 11 arriving, 331 exceeds 330, so 31 old lines go and 300 remain
    // after the append. A batch from print has at most 300 lines, so it always fits once the old
    // ones are gone.
    if (m_backlog.size() + batch.size() > backlogLimit) {
        while (!m_backlog.empty() && m_backlog.size() + batch.size() > maxBatchLines) {
            m_backlog.pop_front();
            ++dropped;
        }
    }
    std::vector<std::string> lines, linesWithTime;
    lines.reserve(batch.size());
    linesWithTime.reserve(batch.size());
    for (line& l : batch) {
        lines.push_back(l.text);
        linesWithTime.push_back(lineTimeText(l.time) + " " + l.text);
        m_backlog.push_back(std::move(l));
    }
    // A copy: listeners may add or remove themselves while being called.
    const std::vector<console_listener*> listeners = m_listeners;
    // The dropped count refers to lines taken from the front before this batch was added at the
    // back.
    for (console_listener* listener : listeners)
        listener->on_lines_added(dropped, lines, linesWithTime);
}

// ---- Backlog (main thread) ----

void console_core::clearBacklog() {
    m_backlog.clear();
    const std::vector<console_listener*> listeners = m_listeners;
    for (console_listener* listener : listeners)
        listener->on_refresh();
}

std::vector<std::string> console_core::getLines() const {
    std::vector<std::string> out;
    out.reserve(m_backlog.size());
    for (const line& l : m_backlog)
        out.push_back(l.text);
    return out;
}

std::vector<std::string> console_core::getLinesWithTime() const {
    std::vector<std::string> out;
    out.reserve(m_backlog.size());
    for (const line& l : m_backlog)
        out.push_back(lineTimeText(l.time) + " " + l.text);
    return out;
}

void console_core::addListener(console_listener* listener) {
    m_listeners.push_back(listener);
}

// Takes out the first match only, so a listener added twice has to be removed twice. An unknown
// listener is ignored.
void console_core::removeListener(console_listener* listener) {
    for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it) {
        if (*it == listener) {
            m_listeners.erase(it);
            return;
        }
    }
}

// ---- Log file ----

std::string console_core::logLocationGet() {
    // The first call to store() happens inside call_once, so m_storeRef is filled before another
    // thread reads it. If adding the listener throws, m_watching stays false and the next call
    // tries again.
    std::call_once(m_watchOnce, [this] {
        store().addChangeListener(logFolderKey, &m_folderListener);
        m_watching = true;
    });
    return store().getConfigStringText(logFolderKey, "");
}

std::string console_core::logFilePath() {
    std::lock_guard<std::mutex> lk(m_logLock);
    return m_logFd >= 0 ? m_logPath : std::string();
}

// m_logFolder is kept on purpose: folderChangedLocked still needs it for its comparison.
void console_core::closeLogLocked() {
    if (m_logFd >= 0) ::close(m_logFd);
    m_logFd = -1;
    m_logPath.clear();
}

void console_core::openLogLocked() {
    closeLogLocked();
    // Remembered before the file is opened, so a folder that can't be opened is not tried again on
    // every print, only after the setting differs.
    m_logFolder = logLocationGet();
    if (m_logFolder.empty()) return;
    std::string path = m_logFolder;
    if (path.back() != '/') path += '/';
    path += logFileName(filetimeNow(), static_cast<long>(::getpid()));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static constexpr char bom[] = "\xEF\xBB\xBF";
    // The descriptor becomes the log only once the UTF-8 byte order mark is written, so m_logFd
    // never refers to a file without it.
    if (!writeAll(fd, bom, 3)) {
        ::close(fd);
        return;
    }
    m_logFd = fd;
    m_logPath = path;
}

void console_core::writeLinesLocked(const std::vector<line>& lines) {
    // The flag is cleared before the attempt, so one request leads to one attempt, whether or not
    // a file opens.
    if (m_reopen) {
        m_reopen = false;
        openLogLocked();
    }
    if (m_logFd < 0) return;
    // The whole batch is built in one buffer, so it normally reaches the file in a single write.
    std::string out;
    for (const line& l : lines) {
        out += '[';
        out += lineTimeText(l.time);
        out += "] ";
        out += l.text;
        out += '\n';
    }
    writeAll(m_logFd, out.data(), out.size());
}

// Reads the setting afresh instead of relying on the notice: a change from A to B and back to A
// before a posted check runs leaves the current log open. Also true while an earlier request to
// open is still pending, as before the first print.
bool console_core::folderChangedLocked() {
    if (logLocationGet() != m_logFolder) m_reopen = true;
    return m_reopen;
}

// The backlog may only be read on the main thread, so a change noticed elsewhere is handed over
// through saveBacklog.
void console_core::onLogFolderChanged() {
    if (onMainThread()) {
        std::lock_guard<std::mutex> lk(m_logLock);
        if (folderChangedLocked()) {
            // The new file starts with the lines still in the backlog, not just those printed from
            // now on.
            std::vector<line> all(m_backlog.begin(), m_backlog.end());
            writeLinesLocked(all);
        }
        return;
    }
    saveBacklog();
}

void console_core::saveBacklog() {
    post([this] {
        std::lock_guard<std::mutex> lk(m_logLock);
        if (folderChangedLocked()) {
            std::vector<line> all(m_backlog.begin(), m_backlog.end());
            writeLinesLocked(all);
        }
    });
}
