// The plug-in's log: the memory store of the last 1000 lines (which feeds
// the player's console), the masking of sensitive text, and the optional log
// file named by "log.path". Other code reads new lines through fetchNew and
// connectNewLine and adds masking rules through hide and addFilter.
//
// Threads: every operation may be called on any thread. One mutex guards the
// lines, the count, the hidden texts, the filters and the file; newLine is
// emitted after that mutex is released, on the thread that issued the
// record, under the memory destination's own (re-entrant) lock, so handlers
// run one at a time and may log themselves.
#pragma once

#include <atomic>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/video/core/log/log_core.h"
#include "sdk/service/service.h"

namespace util::log {

// Rewrites a finished line in place. Filters live as long as the process.
class Filter {
public:
    virtual void apply(std::string& line) = 0;

protected:
    ~Filter() = default;
};

class Log : public service_base {
    TAM_SERVICE_INTERFACE(Log, service_base,
                          {0x14CDA9B5, 0xE2C0, 0x421F, {0x9D, 0xE3, 0x1C, 0xE6, 0xAF, 0xD4, 0x22, 0xE7}})
public:
    // 3. The lines stored since cursor (a new reader starts at 0), masked;
    // cursor then holds the count of lines stored. A reader that fell behind
    // by more than is kept first gets "...skipped N message(s)".
    virtual std::vector<std::string> fetchNew(uint64_t& cursor) = 0;
    // 4. handler runs after each stored line until the connection is cut.
    virtual boost::signals2::connection connectNewLine(std::function<void()> handler) = 0;
    // 5. Records of a severity above level stop reaching memory; records
    // without severity (the outside libraries' channels) always pass.
    virtual void setLevel(Severity level) = 0;
    // 6. Erases text from every line from now on; empty or known texts are
    // ignored.
    virtual void hide(const std::string& text) = 0;
    // 7. Runs filter on every line after the hidden texts; not owned.
    virtual void addFilter(Filter& filter) = 0;
    // 8. Starts writing the file at path unless a file is being written; on
    // success "log.path" becomes path. A failure is logged as a warning.
    virtual void startFile(const std::string& path) = 0;
    // 9. Stops the file being written, flushing it, and clears "log.path".
    virtual void stopFile() = 0;
    // 10. "log.path".
    virtual std::string filePath() = 0;
};

class LogImpl : public Log {
public:
    static constexpr std::size_t kKeptLines = 1000;

    LogImpl();
    ~LogImpl();

    std::vector<std::string> fetchNew(uint64_t& cursor) override;
    boost::signals2::connection connectNewLine(std::function<void()> handler) override;
    void setLevel(Severity level) override;
    void hide(const std::string& text) override;
    void addFilter(Filter& filter) override;
    void startFile(const std::string& path) override;
    void stopFile() override;
    std::string filePath() override;

    // Adds the memory destination to the logging core; once.
    void install();
    // The memory destination's work for one formatted line: mask, keep,
    // count, then newLine.
    void storeLine(std::string line);
    // The masking every destination applies: hidden texts, the filters, then
    // the credentials of the network settings and of HTTP headers.
    void mask(std::string& line);
    // Writes what the file holds in its buffer.
    void flushFile();
    // Whether a record of this severity reaches memory.
    bool passesLevel(const Record& record) const;

private:
    class MemorySink;
    class FileSink;
    void mask_locked(std::string& line);

    boost::signals2::signal<void()> m_newLine;
    std::recursive_mutex m_memorySinkLock; // serialises the memory destination and newLine
    std::atomic<int> m_level{static_cast<int>(Severity::info)};
    std::mutex m_lock; // guards m_lines, m_count, m_hidden, m_filters, m_file
    std::list<std::string> m_lines;
    uint64_t m_count = 0;
    std::vector<std::string> m_hidden;
    std::vector<Filter*> m_filters;
    std::shared_ptr<MemorySink> m_memorySink;
    std::shared_ptr<FileSink> m_file;
};

// The log of the module, for the start-up hooks that run before services.
LogImpl& TheLog();

// Masks the video site's data-API key in every line: each occurrence, left
// to right, becomes ">>removed<<".
class SensitiveFilter final : public Filter {
public:
    void apply(std::string& line) override;
};

// When the line of text from at to end is a credential header (Cookie,
// Set-Cookie, Authorization, Proxy-Authorization, any case), its value
// becomes ">>removed<<" (a CR before end is kept). Returns where the line
// ends afterwards.
std::size_t MaskSecretHeader(std::string& text, std::size_t at, std::size_t end);

// Replaces every non-overlapping occurrence of what in line by with.
void ReplaceAll(std::string& line, const std::string& what, const char* with);

} // namespace util::log
