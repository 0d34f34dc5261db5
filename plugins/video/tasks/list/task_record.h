// SaTaskContext: what a task list keeps of one analysis it shows: the URL,
// the WARNING and ERROR lines, the media-description properties, the found
// media, and optional progress with its transfer speed. It is filled from
// the site-analysis notifications and tells its owning list when a shown
// property changes.
//
// Threads: no lock of its own; one thread at a time (the owning list's).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/core/abort.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/list/transfer_speed.h"
#include "plugins/video/tasks/notification.h"

class TaskList;

// A media description without its attachment.
struct SaMediaDescription {
    ctx::MutableImpl props;
    std::vector<ctx::MutableImpl> streams;
    sa::Tags tags;
    std::vector<sa::Chapter> chapters;
    std::vector<sa::Tags> streamTags;
};

class SaTaskContext : public std::enable_shared_from_this<SaTaskContext> {
public:
    // The state in which property changes are stored and reported.
    static constexpr int32_t kStarted = 2;

    explicit SaTaskContext(std::string url, MillisecondClock clock = SteadyMilliseconds());
    // Signals the finished event.
    ~SaTaskContext();
    SaTaskContext(const SaTaskContext&) = delete;
    SaTaskContext& operator=(const SaTaskContext&) = delete;

    // WARNING sets the warnings flag, ERROR the error text; both are kept in
    // lines. CANONICAL replaces the URL; LENGTH stores the leading number of
    // its text (0 without one) at single precision; the rest is ignored.
    void AddNotification(const sa::Notification& line);

    bool HasProperty(sa::Property kind) const { return properties.count(kind) != 0; }
    // The empty text when absent.
    std::string GetProperty(sa::Property kind) const;
    // Only in state 2 and for a text that differs from the stored one (an
    // absent kind counts as the empty text): stores it and tells the owner,
    // when it still exists, that properties changed.
    void SetProperty(sa::Property kind, const std::string& text);
    void SetOwner(std::weak_ptr<TaskList> owner) { m_owner = std::move(owner); }
    std::weak_ptr<TaskList> Owner() const { return m_owner; }
    // On: a new empty progress record and a new estimator, the progress
    // timer started; off: neither, the timer marked stopped.
    void EnableProgress(bool on);

    std::string url;
    int32_t state = 0;
    std::shared_ptr<util::abort::Event> finishedEvent;
    int64_t counter1 = 0;
    int64_t counter2 = 0;
    std::u16string title;
    std::u16string status;
    bool hasWarnings = false;
    std::string errorText;
    double listValue = 0;
    std::vector<sa::Notification> lines;
    int64_t created;      // seconds since 1970
    int64_t finished = 0; // seconds since 1970; 0 while not finished
    std::map<sa::Property, std::string> properties;
    double length = 0; // seconds
    std::string mediaSlotText;
    std::optional<SaMediaDescription> mediaSlot;
    sa::MediaList foundMedia;
    std::shared_ptr<sa::Progress> progress;
    std::shared_ptr<TransferSpeed> transferSpeed;
    WallTimer progressTimer;
    bool timing = false;

private:
    MillisecondClock m_clock;
    std::weak_ptr<TaskList> m_owner;
};

using SaTaskContextPtr = std::shared_ptr<SaTaskContext>;
