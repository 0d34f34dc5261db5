// The plug-in's logging core: records with their attributes (severity,
// channel, task, open scopes), the loggers that issue them, and the sinks
// that receive them. Every destination formats a record into the one line
// form of FormatLine.
//
// Threads: records are issued on any thread. Sinks are added at start-up and
// removed by their owners; the sink list has one lock. A sink that throws
// loses that record and nothing else: the core swallows the failure, so a
// log statement never throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace util::log {

// A smaller value is more important.
enum class Severity : int { quiet = 0, error, warning, info, verbose, debug, trace };

struct Record {
    std::optional<Severity> severity;
    std::optional<std::string> channel;
    std::optional<int64_t> task;
    // The open scopes of the issuing thread, outermost first.
    std::vector<const char*> scopes;
    std::string message;
};

// "tam_deridod: ", the channel or severity tag, the task, the scopes and the
// message.
std::string FormatLine(const Record& record);

class Sink {
public:
    virtual ~Sink() = default;
    // Whether the record is for this sink; cheap, called on the issuing thread.
    virtual bool accepts(const Record& record) = 0;
    // The accepted record. May throw; the core swallows it.
    virtual void consume(const Record& record) = 0;
};

// The sinks receive records in the order they were added. Any thread.
void AddSink(std::shared_ptr<Sink> sink);
void RemoveSink(const std::shared_ptr<Sink>& sink);
// Hands the record to every sink that accepts it.
void Push(Record&& record);

// Opens a named scope on this thread for its lifetime: every record issued
// inside carries the name. The name must outlive the scope (a literal).
class NamedScope {
public:
    explicit NamedScope(const char* name);
    ~NamedScope();
    NamedScope(const NamedScope&) = delete;
    NamedScope& operator=(const NamedScope&) = delete;
};

// Collects one record's text and pushes it when it goes out of scope.
class RecordStream {
public:
    explicit RecordStream(Record record) : m_record(std::move(record)) {}
    RecordStream(const RecordStream&) = delete;
    ~RecordStream();
    template <typename T> RecordStream& operator<<(const T& value) {
        m_text << value;
        return *this;
    }

private:
    Record m_record;
    std::ostringstream m_text;
};

// The plug-in's global severity logger: Logger(Severity::warning) << "text";
RecordStream Logger(Severity severity);
// The logger of one analysis task: its records carry the task id.
RecordStream TaskLogger(int64_t task, Severity severity);
// The loggers of the outside libraries' output ("ffmpeg", "libcurl",
// "youtube-dl"): no severity.
RecordStream ChannelLogger(const char* channel);

} // namespace util::log
