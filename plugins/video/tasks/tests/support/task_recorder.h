// What tasks report: RecordingEvents stands in for the service behind one
// scheduler (Task), Recorder gathers the signals of a site-analysis
// service while it lives. Header only.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/tasks/site_analysis.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace video_test {

// Records what a task reports; waits for its end.
class RecordingEvents : public task::TaskEvents {
public:
    // The task number is dropped in the overrides that get one, since a recorder serves a single
    // scheduler. The lock is needed because jobs report from worker threads while the test's own
    // thread may be reading.
    void Started(int64_t, sa::WorkStage stage) override {
        std::lock_guard lock(m);
        started.push_back(stage);
    }
    void ResultLine(int64_t, const sa::Notification& line) override {
        std::lock_guard lock(m);
        lines.push_back(line);
    }
    void PropertyChanged(int64_t, sa::Property kind, const std::string& text) override {
        std::lock_guard lock(m);
        properties.emplace_back(kind, text);
        order.push_back("property");
    }
    void MediaFound(int64_t, const sa::MediaList& media) override {
        std::lock_guard lock(m);
        // Goes into the same list as the property events, so a test can check which came first; a
        // call with two media adds "media 2".
        order.push_back("media " + std::to_string(media.size()));
    }
    // Records the end and wakes the waiters before it may throw, so WaitEnded succeeds even when
    // throwOnEnd is set. The inner scope releases the mutex first, so a woken waiter does not
    // block on it.
    void TaskEnded(int64_t, sa::WorkStage stage) override {
        {
            std::lock_guard lock(m);
            ended.push_back(stage);
        }
        cv.notify_all();
        if (throwOnEnd) throw std::runtime_error("end subscriber failed");
    }
    void PostRun(task::Scheduler&, const std::string& url, bool) override {
        std::lock_guard lock(m);
        runs.push_back(url);
    }
    // The predicate looks at the recorded ends, so an end that came before this call is seen at
    // once and a spurious wake-up is ignored. Returns false if ten seconds pass without an end.
    bool WaitEnded() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return !ended.empty(); });
    }
    std::vector<std::string> LineTexts(int32_t kind) {
        std::lock_guard lock(m);
        std::vector<std::string> texts;
        for (const auto& l : lines)
            if (l.kind == kind) texts.push_back(l.text);
        return texts;
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<sa::WorkStage> started, ended;
    std::vector<sa::Notification> lines;
    std::vector<std::pair<sa::Property, std::string>> properties;
    std::vector<std::string> order, runs;
    // TaskEnded reads this outside the lock, so set it before the first job is posted.
    bool throwOnEnd = false;
};

using Props = std::map<std::string, std::string>;

struct Task {
    explicit Task(Props props = {}, util::abort::AbortPtr parent = util::abort::never()) {
        video_test::core();
        context = std::make_shared<ctx::MutableImplMT>();
        // The context is filled before the scheduler is built from it, so settings such as the
        // pool size are there from the start.
        for (const auto& [k, v] : props) context->Set(k, v);
        events = std::make_shared<RecordingEvents>();
        scheduler = std::make_unique<task::Scheduler>(context, parent, events, 7);
    }
    // Members are destroyed in reverse order: the scheduler goes first, while the events object
    // and the context it was given still exist here.
    std::shared_ptr<ctx::MutableImplMT> context;
    std::shared_ptr<RecordingEvents> events;
    std::unique_ptr<task::Scheduler> scheduler;
};

struct Recorder {
    explicit Recorder(sa::SiteAnalysis& service) {
        connections.emplace_back(service.ConnectStarted([this](int64_t t, sa::WorkStage s) {
            std::lock_guard lock(m);
            started.emplace_back(t, s);
        }));
        connections.emplace_back(service.ConnectResultLine([this](int64_t t, const sa::Notification& n) {
            std::lock_guard lock(m);
            lines.emplace_back(t, n);
        }));
        connections.emplace_back(service.ConnectFinished([this](int64_t t, sa::WorkStage s) {
            {
                std::lock_guard lock(m);
                finished.emplace_back(t, s);
            }
            cv.notify_all();
        }));
    }
    // Waits up to limit for the task's end.
    bool WaitFinished(int64_t task, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m);
        // The list can hold the ends of several tasks of the service, so another task's end may
        // wake this wait but does not satisfy it.
        return cv.wait_for(lock, limit, [&] {
            return std::any_of(finished.begin(), finished.end(), [&](const auto& f) { return f.first == task; });
        });
    }
    std::vector<std::string> Lines(int64_t task, int32_t kind) {
        std::lock_guard lock(m);
        std::vector<std::string> texts;
        for (const auto& [t, n] : lines)
            if (t == task && n.kind == kind) texts.push_back(n.text);
        return texts;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int64_t, sa::WorkStage>> started, finished;
    std::vector<std::pair<int64_t, sa::Notification>> lines;
    // Declared last and so destroyed first: the slots, which capture a bare this, are disconnected
    // before the lists and the mutex they use go away.
    std::vector<boost::signals2::scoped_connection> connections;
};

} // namespace video_test
