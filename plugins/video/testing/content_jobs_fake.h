// Stand-ins for the page scan and the standalone DASH manifest reader: each
// records the address it was queued for and reads nothing. Installed for the
// object's life. Header only.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/tasks/direct_jobs.h"

namespace video_test {

class ContentJobsFake {
public:
    ContentJobsFake() {
        task::SetContentJobs({[this](task::Callback&, const util::Url& url) { Record("scan", url); },
                              [this](task::Callback&, const util::Url& url) { Record("dash", url); }});
    }
    ~ContentJobsFake() { task::SetContentJobs({}); }
    ContentJobsFake(const ContentJobsFake&) = delete;
    ContentJobsFake& operator=(const ContentJobsFake&) = delete;

    // (kind, address) of every job run, "scan" or "dash".
    std::vector<std::pair<std::string, std::string>> queued() {
        std::lock_guard lock(m_lock);
        return m_queued;
    }

private:
    void Record(const char* kind, const util::Url& url) {
        std::lock_guard lock(m_lock);
        m_queued.emplace_back(kind, url.ToString());
    }

    std::mutex m_lock; // guards m_queued
    std::vector<std::pair<std::string, std::string>> m_queued;
};

} // namespace video_test
