// The extractor program's runner service.
#include "plugins/video/ytdl/program/runner.h"

#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/process_run.h"
#include "plugins/video/tasks/settings/hosts_filter.h"

namespace ytdl {

namespace {

// Folds only A to Z, so the result doesn't depend on the locale and bytes outside ASCII stay as
// they are.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

class YoutubeDlImpl : public YoutubeDl {
public:
    void SetPath(const std::string& path) override {
        std::lock_guard lock(m_pathLock);
        m_path = path;
    }

    std::string GetPath() override {
        std::lock_guard lock(m_pathLock);
        // The returned string is built before the lock is released, so a SetPath on another thread
        // can't change it halfway.
        return m_path;
    }

    bool IsHostAllowed(const std::string& host) override {
        // The setting hands out a copy taken under its own lock.
        const std::string text = settings::ytdl_filter.get();
        return settings::hosts::Evaluate(text, host);
    }

    void CheckFilter(const std::string& text, const FilterErrorCallback& callback) override {
        // The empty host selects the check alone; the result says nothing about the text and is
        // dropped.
        ApplyHostsFilter({}, text, callback);
    }

    std::optional<std::vector<std::string>> ListExtractors(platform::window_handle parent) override {
        // Works on a copy, so the lock isn't held while the program runs and SetPath never waits
        // for it.
        const std::string path = GetPath();
        struct stat st {};
        // A path that no longer leads to a file is treated like no path: the caller gets no list
        // instead of an exception.
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
        const auto [out, err, code] =
            extbin::ExecuteProcessAbortableUi(path, {"--list-extractors"}, parent, GetComponentName());
        // The program's own error text is preferred; the exit code is named only when it printed
        // none.
        if (code != 0)
            throw std::runtime_error(err.empty() ? "process finished with exit code " + std::to_string(code) : err);
        return ParseExtractorList(out);
    }

private:
    std::mutex m_pathLock; // guards m_path
    std::string m_path;
};

service_factory_single_t<YoutubeDlImpl> g_youtube_dl;

} // namespace

YoutubeDl& TheYoutubeDl() { return g_youtube_dl.get_static_instance(); }

// With an empty host the return is true even if bad lines were reported, so only the callback
// tells. With a host the callback may be empty, and bad lines are reported without altering the
// answer. If the callback throws, the caller gets no answer.
bool ApplyHostsFilter(const std::string& host, const std::string& text, const FilterErrorCallback& callback) {
    if (host.empty()) {
        settings::hosts::Validate(text, callback);
        return true;
    }
    const bool allowed = settings::hosts::Evaluate(text, host);
    if (callback)
        for (const auto& error : settings::hosts::Parse(text).errors) callback(error.line, error.column);
    return allowed;
}

// Compares each name only with the last one kept. "youtube", "YouTube", "youtube:tab", "vimeo"
// give "youtube" and "vimeo", but "a", "b", "a" stay three names.
std::vector<std::string> ParseExtractorList(const std::string& output) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // The last line may lack its newline; start then moves past the end and the loop stops.
        if (end == std::string::npos) end = output.size();
        const std::string piece = output.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        // Without a colon find returns npos, and substr then takes the whole line.
        std::string name = piece.substr(0, piece.find(':'));
        // The sizes are compared first because std::equal reads as many characters from the second
        // name as the first one has.
        const bool repeated =
            !names.empty() && names.back().size() == name.size() &&
            std::equal(name.begin(), name.end(), names.back().begin(),
                       [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
        if (!repeated) names.push_back(std::move(name));
    }
    return names;
}

} // namespace ytdl
