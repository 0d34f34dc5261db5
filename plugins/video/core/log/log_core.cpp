// The logging core: the sink list, scopes and the line format.
#include "plugins/video/core/log/log_core.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace util::log {

namespace {

// Push takes the lock shared, so threads can issue records at the same time; AddSink and
// RemoveSink take it exclusively to change the list.
struct Sinks {
    std::shared_mutex lock; // guards list
    std::vector<std::shared_ptr<Sink>> list;
};

Sinks& sinks() {
    static Sinks* s = new Sinks; // records may be issued during exit-time destruction
    return *s;
}

// Each thread has its own stack, so no lock is needed. The loggers copy it when a statement
// starts, which fixes the scopes that record carries.
thread_local std::vector<const char*> t_scopes;

} // namespace

std::string FormatLine(const Record& record) {
    std::string line = "tam_deridod: ";
    // A channel tag takes the place of a severity tag. A warning of task 7 in scope "load" with
    // text "slow" gives "tam_deridod: [warning] #07, load > slow".
    if (record.channel) {
        line += "[";
        line += *record.channel;
        line += "] ";
    } else if (record.severity) {
        switch (*record.severity) {
        case Severity::error: line += "[error] "; break;
        case Severity::warning: line += "[warning] "; break;
        case Severity::info:
        case Severity::verbose: break;
        case Severity::debug: line += "[debug] "; break;
        case Severity::trace: line += "[trace] "; break;
        // Quiet has no case of its own, so a record issued with it is tagged "[0] ".
        default: line += "[" + std::to_string(static_cast<int>(*record.severity)) + "] "; break;
        }
    }
    if (record.task) {
        char number[32];
        std::snprintf(number, sizeof(number), "#%02lld, ", static_cast<long long>(*record.task));
        line += number;
    }
    for (const char* scope : record.scopes) {
        line += scope;
        line += " > ";
    }
    line += record.message;
    return line;
}

void AddSink(std::shared_ptr<Sink> sink) {
    std::unique_lock lock(sinks().lock);
    sinks().list.push_back(std::move(sink));
}

void RemoveSink(const std::shared_ptr<Sink>& sink) {
    std::unique_lock lock(sinks().lock);
    auto& list = sinks().list;
    list.erase(std::remove(list.begin(), list.end(), sink), list.end());
}

void Push(Record&& record) {
    std::vector<std::shared_ptr<Sink>> targets;
    {
        std::shared_lock lock(sinks().lock);
        // The sinks run on a copy, after the lock is released, so a sink may log or change the
        // list itself. The copied pointers keep a sink alive if it is removed meanwhile.
        targets = sinks().list;
    }
    for (const auto& sink : targets) {
        try {
            if (sink->accepts(record)) sink->consume(record);
        } catch (...) {
            // A failing destination loses this record; the statement that
            // issued it must not fail because of the log.
        }
    }
}

NamedScope::NamedScope(const char* name) {
    t_scopes.push_back(name);
}

NamedScope::~NamedScope() {
    // Pops the newest name, so scopes must close in reverse order of opening on the thread that
    // opened them, as local variables do.
    t_scopes.pop_back();
}

RecordStream::~RecordStream() {
    try {
        m_record.message = m_text.str();
        Push(std::move(m_record));
    } catch (...) {
        // Out of memory while logging: the record is lost, the caller goes on.
    }
}

RecordStream Logger(Severity severity) {
    Record r;
    r.severity = severity;
    r.scopes = t_scopes;
    // The stream is built directly in the caller's statement, so its deleted copy constructor is
    // no obstacle and the record is pushed once, when that statement ends.
    return RecordStream(std::move(r));
}

RecordStream TaskLogger(int64_t task, Severity severity) {
    Record r;
    r.severity = severity;
    r.task = task;
    r.scopes = t_scopes;
    return RecordStream(std::move(r));
}

RecordStream ChannelLogger(const char* channel) {
    Record r;
    r.channel = std::string(channel);
    r.scopes = t_scopes;
    return RecordStream(std::move(r));
}

} // namespace util::log
