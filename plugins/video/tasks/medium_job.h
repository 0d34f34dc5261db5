// The medium job: one medium that a job of the task added, opened with the
// media library (through the data providers) when it must be, merged with
// what the extractor said, given sizes and bitrates and published to the
// task. A medium that cannot be opened is dropped with a warning in the
// task's log; the task goes on.
//
// Threads: the medium jobs of a task run in parallel on its workers, each on
// its own medium and result. The notification sink is written by provider
// threads and read by the job, under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "plugins/video/inet/providers/data_provider.h"
#include "plugins/video/tasks/analysis.h"

namespace task {

class Callback;

// Keeps the text of the last error notification (kind 5) that the
// providers of a probe sent; never consumes an event.
class ProbeNotificationSink : public data::provider::notify::sink::Sink {
public:
    ~ProbeNotificationSink() override = default;
    // Throws std::bad_any_cast for an error event whose payload is no text.
    virtual bool Notify(data::provider::notify::Event& event);
    bool Handle(data::provider::notify::Event& event) override { return Notify(event); }
    std::optional<std::string> Message() const;

private:
    mutable std::mutex m_lock; // guards m_message
    std::optional<std::string> m_message;
};

class MediumJob {
public:
    MediumJob(Callback& callback, sa::MediaPtr medium);

    // Probe and publish; every error drops the medium with the warning line
    // "omitting stream <description>: <error>".
    void Run();
    // The medium as the task reports it; never empty. Throws what the open
    // raises.
    sa::MediaPtr Probe();
    // Opens the medium's "url" into target. True when the library is sure
    // of the format (score 100). Throws std::runtime_error with a
    // provider's error text, "error <library text>" or "unsupported or
    // corrupted file", and the cancellation error.
    bool OpenInput(sa::Media& target, data::provider::ProviderStatus& statistics, int64_t& size);

    // Sees the address and options of every open, for tests; empty to stop.
    using OpenObserver =
        std::function<void(const std::string& url, const std::map<std::string, std::string>& options)>;
    static void SetOpenObserver(OpenObserver observer);

private:
    Callback& m_callback;
    ctx::MutableImplMT& m_context;
    sa::MediaPtr m_medium;
};

// The medium's describing values in one line, joined by ", ".
std::string DescribeMedium(const sa::Media& medium);

} // namespace task
