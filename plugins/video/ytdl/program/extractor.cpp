// Running the extractor program for one URL and reading what it printed.
#include "plugins/video/ytdl/program/extractor.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>

#include "plugins/video/core/abort.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/process_run.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/extractors/framework/page_helpers.h"
#include "plugins/video/ytdl/program/private_cookies.h"
#include "plugins/video/ytdl/program/runner.h"
#include "sdk/service/exceptions.h"

namespace task::extractor {

namespace {

using util::log::Logger;
using util::log::Severity;
using util::log::YtdlSeverity;

// Output nested deeper than this is not read: the reader and the values it
// builds recurse once per level.
constexpr int kMaxJsonDepth = 512;

// Atomic because a test may set it from another thread. Each run reads it once at its start, so a
// change does not touch a run under way.
std::atomic<int32_t> g_time_limit_ms{kYoutubeDlTimeLimitMs};

// Fired once either of two tokens is. It has no descriptor of its own: a
// waiter on it looks again every few milliseconds.
class EitherToken final : public util::abort::Abort {
public:
    // Keeps references only, so both tokens must outlive this object; Run uses it as a temporary
    // for a single ExecuteProcess call.
    EitherToken(const util::abort::Abort& a, const util::abort::Abort& b) : m_a(a), m_b(b) {}
    bool IsAborted() const override { return m_a.IsAborted() || m_b.IsAborted(); }
    // Sleeps on the first token in slices of at most 20 ms and looks at the second after each, so
    // 50 ms becomes 20, 20 and 10. The second token is thus noticed up to a slice late. With ms at
    // 0 or below it only reports the present state.
    bool Sleep(int32_t ms) const override {
        for (; ms > 0; ms -= 20)
            if (!m_a.Sleep(std::min<int32_t>(ms, 20)) || m_b.IsAborted()) return false;
        return !IsAborted();
    }
    int GetHandle() const override { return -1; }

private:
    const util::abort::Abort& m_a;
    const util::abort::Abort& m_b;
};

// Spelled out instead of calling std::isspace, which depends on the locale and is undefined for
// negative char values, as UTF-8 bytes can be.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// substr cuts the length to what is there, so a text shorter than the prefix simply compares
// unequal.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Splits the program's standard error in front of every "ERROR: " and
// "WARNING: "; the text before the first is a piece too.
std::vector<std::string> SplitMessages(const std::string& text) {
    // "x ERROR: a WARNING: b" becomes "x ", "ERROR: a " and "WARNING: b"; markers count anywhere,
    // not just at the start of a line.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::string_view rest(text.data() + at, text.size() - at);
        // Without at > start, a marker at the beginning of a piece would split off an empty piece
        // and match itself again and again.
        if (at > start && (StartsWith(rest, "ERROR: ") || StartsWith(rest, "WARNING: "))) {
            pieces.push_back(text.substr(start, at - start));
            start = at;
        }
    }
    // Added even when empty, so an empty text gives one empty piece; Run drops blank pieces after
    // trimming.
    pieces.push_back(text.substr(start));
    return pieces;
}

// Empties every line that begins with "[debug]"; the line breaks stay.
std::string StripDebugLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // "[debug]" alone is no match: the pattern wants at least one more
        // character on the line.
        if (!(StartsWith(line, "[debug]") && line.size() > 7)) out.append(line);
        // A last line without a line break does not gain one: "[debug] x\n{}" turns into "\n{}",
        // which a JSON reader takes as leading white space.
        if (end < text.size()) out.push_back('\n');
        start = end + 1;
    }
    return out;
}

// Whether the nesting of arrays and objects stays within kMaxJsonDepth
// (brackets inside strings not counted).
bool DepthWithinLimit(const std::string& text) {
    // A flat scan without recursion, so that it can judge any text before the recursive reader
    // sees it. It does not check that brackets pair up; malformed text is left for the reader to
    // refuse.
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string and brackets after
            // it stay uncounted.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            // Depth 512 still passes; the 513th open bracket is refused.
            if (++depth > kMaxJsonDepth) return false;
        } else if (c == ']' || c == '}') --depth;
    }
    return true;
}

// The pointer leads into object and is good only as long as that object lives; null means there is
// no such member.
const util::json::Value* Member(const util::json::Object& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &it->second;
}

// Ties two places together: GetArguments adds "--verbose" under this setting, and Run then strips
// the "[debug]" lines from the output before parsing it.
bool IsDebugLog() { return settings::log_ytdl.get() == YtdlSeverity::debug; }

} // namespace

YoutubeDlExtractor::YoutubeDlExtractor(Analyzer analyzer, const util::Url& url, task::Callback& callback,
                                       ctx::MutableImplMT& context)
    : Extractor(callback, context, url), m_analyzer(std::move(analyzer)), m_path(ytdl::TheYoutubeDl().GetPath()) {}

// Defined here, where PrivateCookies is complete; the header only declares it, and the unique_ptr
// member needs the full type to delete it.
YoutubeDlExtractor::~YoutubeDlExtractor() = default;

std::vector<std::string> YoutubeDlExtractor::GetArguments() {
    std::vector<std::string> arguments{"--no-call-home", "--youtube-skip-dash-manifest"};
    if (settings::net_store_cookies.get()) {
        // Created on the first call and kept as a member, because the file must exist until the
        // program has ended. Run then merges or drops it.
        if (!m_cookies) m_cookies = std::make_unique<ytdl::PrivateCookies>();
        arguments.push_back("--cookies");
        arguments.push_back(m_cookies->path());
    }
    if (IsDebugLog()) arguments.push_back("--verbose");
    return arguments;
}

void YoutubeDlExtractor::Execute() {
    const bool prefer = settings::ytdl_prefer.get();
    if (prefer) Run();
    // Under "prefer" the program has already run by now, and the analyzer only fills in when it
    // found nothing. URLs of the pseudo host skip the analyzer, which leaves the program as their
    // only reader.
    if (!HasResult() && m_analyzer && address.host() != kYoutubeDlHost) {
        try {
            m_analyzer(*callback);
        } catch (const task::Redirected&) {
            // The redirection ends Execute either way. The message appears only when the program
            // would still have had its turn, that is, when it did not go first and no result
            // exists.
            if (!prefer && !HasResult())
                Logger(Severity::debug) << "skipped youtube-dl analysis due to redirection to another site";
            return;
        }
    }
    // Reached only if the analyzer returned normally or was skipped; its other exceptions leave
    // Execute before this point.
    if (!prefer && !HasResult()) Run();
}

bool YoutubeDlExtractor::HasResult() const {
    // A cancelled task counts as having a result, so Execute starts neither the analyzer nor the
    // program after it.
    if (Token().IsAborted()) return true;
    if (ctx::GetBool(context, "found_media").value_or(false)) return true;
    // A count of 0 is no result, whereas "no_media" below is one: a firm answer that there is
    // nothing to play.
    if (const auto clips = ctx::GetInt32(context, "expected_clips_count"); clips && *clips > 0) return true;
    return ctx::GetBool(context, "no_media").value_or(false);
}

void YoutubeDlExtractor::Run() {
    if (m_path.empty()) {
        callback->AddResultLine(sa::Notification::WARNING, "youtube-dl is not configured");
        return;
    }
    extbin::ProcessResult result;
    try {
        const std::vector<std::string> arguments = GetArguments();
        {
            auto line = callback->Log(Severity::debug);
            line << "youtube-dl";
            for (const auto& argument : arguments) line << " " << argument;
        }
        // The task's token or the time limit, whichever fires first.
        const int32_t limit_ms = g_time_limit_ms.load();
        const util::abort::AbortPtr limit = util::abort::Timeout(limit_ms);
        try {
            result = extbin::ExecuteProcess(m_path, arguments, EitherToken(Token(), *limit));
        } catch (const tamberlyne_io::exception_aborted&) {
            // Both tokens end the process with the same exception, so the tokens themselves tell
            // the cause. Only a fired limit on a task that was not cancelled is reported as a
            // timeout; anything else is passed on.
            if (Token().IsAborted() || !limit->IsAborted()) throw;
            m_cookies.reset();
            // Whole seconds by integer division: the default of 300000 ms reads "300 s".
            const std::string text = "youtube-dl gave no answer within " + std::to_string(limit_ms / 1000) + " s";
            Logger(Severity::warning) << text;
            callback->AddResultLine(sa::Notification::WARNING, text);
            return;
        }
    } catch (const std::exception& e) {
        // A program that was stopped may have left its cookies file half
        // written: the copy goes without being merged.
        m_cookies.reset();
        Logger(Severity::warning) << "failed to execute youtube-dl: " << e.what();
        return;
    }
    // Happens before the exit code is looked at, so cookies of a run that ended with an error code
    // are merged too, and before ParseOutput, whose exceptions would skip it. The reset makes the
    // next run start with a new file.
    if (m_cookies) {
        m_cookies->MergeBack();
        m_cookies.reset();
    }
    const auto& [out, err, code] = result;

    // Standard error is handled ahead of the exit code, so the program's own messages are reported
    // for failed runs as well.
    if (!err.empty()) {
        if (settings::log_ytdl.get() != YtdlSeverity::quiet) {
            std::size_t start = 0;
            while (start < err.size()) {
                std::size_t end = err.find('\n', start);
                if (end == std::string::npos) end = err.size();
                if (end > start) util::log::ChannelLogger("youtube-dl") << err.substr(start, end - start);
                start = end + 1;
            }
        }
        for (std::string piece : SplitMessages(err)) {
            // A message may span several lines; turning the breaks into blanks keeps it to one log
            // line and one result line.
            for (char& c : piece)
                if (c == '\n') c = ' ';
            piece = Trim(piece);
            if (piece.empty()) continue;
            Logger(Severity::warning) << "youtube-dl: " << piece;
            // Warnings stay in the log; only errors also become result lines, without their
            // 7-character prefix. A bare "ERROR: " has lost its blank to Trim and no longer
            // matches.
            if (StartsWith(piece, "ERROR: "))
                callback->AddResultLine(sa::Notification::WARNING, "youtube-dl: " + piece.substr(7));
        }
    }
    if (code != 0) {
        Logger(Severity::warning) << "youtube-dl finished with error code " << code;
        return;
    }

    util::json::Value output;
    try {
        const std::string text = IsDebugLog() ? StripDebugLines(out) : out;
        // Has to come before the read, which recurses once per level. Throwing here gives deep
        // output the same result line as unparsable output.
        if (!DepthWithinLimit(text)) throw std::runtime_error("nested too deeply");
        output = util::json::read(text);
    } catch (const std::exception&) {
        callback->AddResultLine(sa::Notification::WARNING, "could not parse json output from youtube-dl");
        return;
    }
    // Static because object below is a reference and needs something lasting to refer to when the
    // output is not an object.
    static const util::json::Object empty;
    const util::json::Object& object = output.is_object() ? output.get_obj() : empty;
    if (!ctx::GetBool(context, "analyze_unsupported").value_or(false)) {
        // An output without a text member "extractor" is not held back; only the exact name
        // "generic" is.
        const auto* extractor = Member(object, "extractor");
        if (extractor && extractor->is_string() && extractor->get_str() == "generic") {
            Logger(Severity::verbose) << "skipped results from 'generic' youtube-dl extractor: analyzing URLs "
                                         "from unsupported sites is disallowed";
            return;
        }
    }
    ParseOutput(object);
}

bool YoutubeDlExtractor::IsPlaylistOutput(const util::json::Value& output) {
    // Output that is not an object is treated like one without "_type" and gets the same result
    // line.
    const util::json::Value* type = output.is_object() ? Member(output.get_obj(), "_type") : nullptr;
    if (!type || !type->is_string()) {
        callback->AddResultLine(sa::Notification::WARNING, "field _type is not found in output");
        return false;
    }
    if (type->get_str() == "playlist") return true;
    callback->AddResultLine(sa::Notification::WARNING, "field _type is not a playlist: " + type->get_str());
    return false;
}

void YoutubeDlExtractor::ReadMetadata(const util::json::Object& object, sa::Media& media) {
    // The second name is a fallback, read only when the first gives no text: "uploader" fills the
    // channel title if "channel" is missing. With neither present the property is left unset.
    struct Mapping {
        const char* first;
        const char* second;
        sa::Property property;
    };
    static const Mapping mappings[] = {
        {"fulltitle", "title", sa::Property::title},
        {"description", nullptr, sa::Property::description},
        {"thumbnail", nullptr, sa::Property::thumbnail_url},
        {"channel", "uploader", sa::Property::channel_title},
        {"channel_url", "uploader_url", sa::Property::channel_url},
        {"view_count", nullptr, sa::Property::view_count},
        {"like_count", nullptr, sa::Property::like_count},
        {"dislike_count", nullptr, sa::Property::dislike_count},
        {"playlist_title", nullptr, sa::Property::playlist_title},
        {"playlist_index", nullptr, sa::Property::playlist_pos},
    };
    const auto set = [&](sa::Property property, const std::string& text) {
        // PropertyName's result is dereferenced unchecked, so each property in the table, and
        // upload_date, must have a name.
        media.props.Set("media." + *sa::PropertyName(property), text);
    };
    for (const auto& mapping : mappings) {
        auto text = JsonValueAsString(object, mapping.first);
        if (!text && mapping.second) text = JsonValueAsString(object, mapping.second);
        if (text) set(mapping.property, *text);
    }
    const auto* date = Member(object, "upload_date");
    if (date && date->is_string()) {
        const std::string& text = date->get_str();
        // Eight digits are cut 4-2-2, so "19991231" becomes "1999-12-31". Any other text is logged
        // and sets nothing, while a missing or non-text member is passed over silently.
        if (text.size() == 8 && IsDigits(text))
            set(sa::Property::upload_date, text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2));
        else
            Logger(Severity::warning) << "unexpected date format: " << text;
    }
}

// Negative values restore the default just as 0 does.
void SetYoutubeDlTimeLimitForTest(int32_t ms) { g_time_limit_ms = ms > 0 ? ms : kYoutubeDlTimeLimitMs; }

} // namespace task::extractor
