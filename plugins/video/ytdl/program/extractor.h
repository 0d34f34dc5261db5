// The common base of the extractors that analyse a URL by running the
// outside extractor program: whether it runs before or after the built-in
// analysis, its command line, the run through the cancellable process
// runner, its standard error turned into log and result lines, its standard
// output parsed as JSON and handed to the subclass. It also holds the two
// readers every subclass shares: the playlist-type check and the metadata
// mapping from the program's JSON members to the media properties.
//
// A subclass appends its switches to the base's arguments (the URL or search
// term last, behind kEndOfSwitches) and handles the parsed output.
//
// Threads: an extractor lives for one Execute on the thread of the provider
// that made it; it blocks that thread while the program runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/tasks/extractors.h"

namespace task {
class Callback;
}
namespace ytdl {
class PrivateCookies;
}

namespace task::extractor {

// The program's end-of-switches marker: whatever follows is never read as
// a switch.
inline constexpr const char* kEndOfSwitches = "--";

// The pseudo host of URLs that only the program can read.
inline constexpr const char* kYoutubeDlHost = "youtube-dl";

// How long one run of the program may take: a program that never answers
// is stopped then, and its item gets a warning line.
inline constexpr int32_t kYoutubeDlTimeLimitMs = 300000;

// Test hook: the time limit of the runs that start afterwards (0: back to
// kYoutubeDlTimeLimitMs).
void SetYoutubeDlTimeLimitForTest(int32_t ms);

class YoutubeDlExtractor : public Extractor {
public:
    // The built-in analysis of the same URL; may be empty.
    using Analyzer = std::function<void(task::Callback&)>;

    // The path of the program is taken from the runner service here.
    YoutubeDlExtractor(Analyzer analyzer, const util::Url& url, task::Callback& callback,
                       ctx::MutableImplMT& context);
    virtual ~YoutubeDlExtractor();

    // The program's arguments. The base gives the common switches; every
    // subclass calls it first and appends its own, ending with
    // kEndOfSwitches and the URL.
    virtual std::vector<std::string> GetArguments();
    // What the program found: its top-level value (an object; any other
    // value comes as an empty object). Reports to the task callback.
    virtual void ParseOutput(const util::json::Object& output) = 0;

    // Runs the built-in analyzer and the program in the order "ytdl.prefer"
    // asks for. Throws what the analyzer throws (but task::Redirected) and
    // what ParseOutput lets through.
    void Execute();

    // Whether output["_type"] is "playlist"; any other answer adds its
    // result line.
    bool IsPlaylistOutput(const util::json::Value& output);
    // The metadata members of object as "media.<property>" keys of media.
    void ReadMetadata(const util::json::Object& object, sa::Media& media);

    const std::string& ProgramPath() const { return m_path; }

protected:
    // Runs the program once and hands its parsed output to ParseOutput.
    // Failures to run it are logged; nothing leaves but ParseOutput's
    // exceptions.
    void Run();
    // Whether the analysis already has what it needs (or was cancelled).
    bool HasResult() const;

private:
    Analyzer m_analyzer;
    std::string m_path; // copied from the runner service when built
    // The cookies file of the run under way, made by GetArguments.
    std::unique_ptr<ytdl::PrivateCookies> m_cookies;
};

} // namespace task::extractor
