// Local paths, unknown addresses and what their servers return.
#include "plugins/video/tasks/direct_jobs.h"

#include <sys/stat.h>

#include <boost/regex.hpp>
#include <cctype>
#include <mutex>
#include <strings.h>

#include "plugins/video/core/translation.h"
#include "plugins/video/inet/providers/provider_factory.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/messages.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/extractors.h"

namespace task {

using util::log::Severity;

namespace {

// SplitVisitedUrls cuts at this character whatever separator JoinVisitedUrls was given, so a list
// meant to be read back must be joined with it.
constexpr char kVisitedSeparator = '\0';

// The read, test and write of a task's "urls" are one step under this lock,
// so that two generic jobs of one task started together cannot both miss
// each other's address. Every writer of "urls" goes through here.
std::mutex g_visitedLock;

std::mutex g_contentLock; // guards g_content
ContentJobs g_content;

// Returns a copy, so a job is used outside the lock and a concurrent setter cannot change it
// halfway.
ContentJobs Content() {
    std::lock_guard lock(g_contentLock);
    return g_content;
}

std::string Lower(std::string text) {
    // The cast matters: tolower is undefined for negative values, which plain char gives for bytes
    // above 127 where it is signed.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The extension of a file name without its dot; empty without one.
std::string ExtensionOf(const std::string& name) {
    // The last dot counts: "archive.tar.gz" gives "gz". A name ending in a dot gives an empty
    // text, just like a name without one.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    return name.substr(dot + 1);
}

bool Flag(const ctx::Context& bag, const char* key) {
    return ctx::GetBool(bag, key).value_or(false);
}

// False when the address was visited before in this task; else records it.
bool Visit(ctx::MutableImplMT& context, const std::string& url) {
    std::lock_guard lock(g_visitedLock);
    std::string text;
    context.Get("urls", text);
    auto visited = SplitVisitedUrls(text);
    // insert reports in second whether the address was new, so one call both tests and records it.
    if (!visited.insert(url).second) return false;
    context.Erase("urls");
    context.Set("urls", JoinVisitedUrls(visited, kVisitedSeparator));
    return true;
}

} // namespace

std::string LocalFileAddress(const std::string& path) {
    if (path.rfind("//", 0) != 0) {
        const auto marker = path.find("://");
        if (marker != std::string::npos && Lower(path.substr(0, marker)) == "file") {
            if (path.compare(0, 8, "file:///") == 0) return path;
            return path.substr(0, 5) + "/" + path.substr(5);
        }
    }
    // A POSIX path brings its own leading slash.
    if (!path.empty() && path[0] == '/') return "file://" + path;
    return "file:///" + path;
}

LocalFilesJob::LocalFilesJob(Callback& callback, std::vector<std::string> paths)
    : m_callback(callback), m_context(*callback.GetScheduler().Context()), m_paths(std::move(paths)) {}

void LocalFilesJob::Run() {
    m_callback.Log(Severity::debug) << "Local " << m_paths.size()
                                    << (m_paths.size() == 1 ? " path" : " paths");
    // The flag has to be in place before the first AddMedium: the callback takes addresses that
    // are not remote only in a task that is a local item, and all of these are file addresses.
    m_context.Erase("is_local_file");
    ctx::SetBool(m_context, "is_local_file", true);
    for (const auto& path : m_paths)
        m_callback.AddMedium(MediumOfPath(path));
}

sa::MediaPtr LocalFilesJob::MediumOfPath(const std::string& path) {
    auto medium = std::make_shared<sa::Media>();
    const std::string url = LocalFileAddress(path);
    // stat needs a path, so the address goes through LocationOf first. For a missing file or a
    // directory the size is left out, but the medium is still returned with its address.
    struct stat attributes {};
    if (::stat(data::provider::LocationOf(url).c_str(), &attributes) == 0 && S_ISREG(attributes.st_mode))
        ctx::SetSize(medium->props, int64_t(attributes.st_size));
    medium->props.Set("url", url);
    return medium;
}

std::string FileNameOfPath(const std::string& text) {
    // Both kinds of slash are cut, whichever system the name came from. A text that ends in a
    // slash gives an empty name.
    const auto slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string JoinVisitedUrls(const std::set<std::string>& urls, char separator) {
    std::string text;
    for (const auto& url : urls) {
        // The separator goes between entries only; the set's order makes the text sorted and free
        // of duplicates.
        if (!text.empty()) text += separator;
        text += url;
    }
    return text;
}

std::set<std::string> SplitVisitedUrls(const std::string& text) {
    std::set<std::string> urls;
    std::size_t start = 0;
    // When no separator is left, end is the text's size and start moves one past it, which ends
    // the loop. Empty pieces are skipped, so an empty text gives an empty set and not one empty
    // address.
    while (start <= text.size()) {
        auto end = text.find(kVisitedSeparator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) urls.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return urls;
}

// Recognises the search engine's link page by its path "/url" and takes the real target from the
// "url" parameter. None is returned when the address is another page or the target does not parse.
std::optional<util::Url> SearchRedirectTarget(const util::Url& address) {
    if (!address.valid() || address.SiteName() != site::search_engine_label || address.PathString() != "/url")
        return std::nullopt;
    util::Url target;
    target.Parse(util::QueryParams::Parse(address.query()).Get("url"));
    if (!target.valid()) return std::nullopt;
    return target;
}

util::Url MetaRefreshTarget(const std::string& text) {
    // \2 demands the same quote on both sides of refresh. Only the matched tag is searched for
    // content afterwards, so a content attribute of another tag cannot be picked up.
    static const boost::regex tag_pattern("(<meta[^>]+http-equiv=(['\"])refresh\\2[^>]+>)");
    // The lazy group ends at the first quote of the kind that opened the attribute; quotes of the
    // other kind may stand inside the value.
    static const boost::regex content_pattern("content=(['\"])\\d+;\\s*url=(.+?)\\1");
    util::Url target;
    boost::smatch tag, content;
    if (!boost::regex_search(text, tag, tag_pattern)) return target;
    const std::string whole = tag[1].str();
    if (!boost::regex_search(whole, content, content_pattern)) return target;
    std::string value = content[2].str();
    // Handles content="0;url='X'", where the capture still has its inner quotes. The length test
    // keeps a single quote character from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    target.Parse(value);
    return target;
}

// The size of buffer on entry is the most that is read; on success it shrinks to what arrived. On
// failure it is emptied, even after a partial read, and reply is left untouched.
bool PeekUrl(std::vector<char>& buffer, const std::string& url, const ctx::ContextPtr& properties,
             ReplyInfo& reply, const util::abort::Abort& token) {
    // The sink hangs below the root the provider is opened with and gathers the server's answer,
    // which is fetched after the read loop.
    auto sink = std::make_shared<data::provider::notify::sink::HttpResponse>();
    auto& factory = data::provider::TheFactory();
    auto root = factory.CreateRoot(sink);
    auto provider = factory.Open(url, root, properties);
    if (!provider) {
        buffer.clear();
        return false;
    }
    auto reader = provider->CreateReader(0, token, properties);
    if (!reader) {
        buffer.clear();
        return false;
    }
    // A reader may answer with less than it will have; read on until the
    // buffer is full or the resource ends.
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const int32_t n = reader->Read(buffer.data() + filled, int32_t(buffer.size() - filled), token);
        if (n < 0) {
            buffer.clear();
            return false;
        }
        // Zero is the end of the resource, not an error; without this exit a short resource would
        // keep the loop running for ever.
        if (n == 0) break;
        filled += std::size_t(n);
    }
    buffer.resize(filled);
    const inet::Response response = sink->Get();
    reply.headers = response.headers;
    reply.contentType = response.content_type;
    reply.finalUrl = response.effective_url;
    reply.contentLength = response.content_length;
    return true;
}

// Records the address, follows redirects, then judges the content from the first kPeekSize bytes.
// Redirect throws, so whatever follows a call to it runs only when there was no target.
void Task::AnalyzeGenericUrl() {
    const std::string url = address.ToString();
    callback->Log(Severity::info) << JoinStage(callback->StageText(), url);
    // Must come before any redirect: with A leading to B and B back to A, the second visit to A
    // ends here instead of going round again.
    if (!Visit(*context, url)) {
        callback->AddResultLine(sa::Notification::ERROR,
                                util::TrUtf8(sa::kMsgUnexpectedError, "unexpected error") +
                                    " (infinite redirect)");
        return;
    }
    // Targets taken from outside content are followed to web addresses
    // only; the callback refuses any other scheme.
    if (auto target = SearchRedirectTarget(address)) callback->Redirect(target->ToString());
    std::vector<char> buffer(kPeekSize);
    // The provider gets a bag of its own holding just the output folder, not the task's whole
    // context.
    auto properties = std::make_shared<ctx::MutableImplMT>();
    std::string folder;
    if (context->Get("output_folder", folder)) properties->Set("output_folder", folder);
    ReplyInfo reply;
    const bool peeked = PeekUrl(buffer, url, properties, reply, Token());
    // Checked before the result is used: a cancelled read can also return false, and must not be
    // reported as an address without video.
    Token().Check();
    if (peeked) {
        // A refresh tag counts only if it lies within the bytes read; it takes precedence over
        // analysing the content.
        const util::Url refresh = MetaRefreshTarget(std::string(buffer.begin(), buffer.end()));
        if (refresh.valid()) callback->Redirect(refresh.ToString());
        if (Flag(*context, "analyze_unsupported"))
            AnalyzeContent(reply);
        else
            ReportNoVideo("");
        return;
    }
    std::string name;
    // The address could not be read. A feed or page provider that knows it supplies the name for
    // the message; an empty name makes ReportNoVideo call the site unsupported, so whatever a
    // failed lookup left there is cleared.
    if (Flag(*context, "is_feed_url")) {
        if (!extractor::FindFeedProvider(address, false, &name)) name.clear();
    } else {
        if (!extractor::FindPageProvider(address, false, &name)) name.clear();
    }
    ReportNoVideo(name);
}

// Sorts the answer by content type: text and DASH manifests go to the registered jobs, HLS
// playlists to a medium job, and the rest becomes a medium described by the address and the
// headers.
void Task::AnalyzeContent(const ReplyInfo& reply) {
    const std::string url = address.ToString();
    callback->AddResultLine(sa::Notification::CANONICAL, url);
    std::string major;
    if (!reply.contentType.empty()) {
        callback->Log(Severity::trace) << "Content-Type: " << reply.contentType;
        // Without a slash, find returns npos and the whole type is taken. "Video/MP4" gives
        // "video".
        major = Lower(reply.contentType.substr(0, reply.contentType.find('/')));
        const auto queue = [&](std::function<void(Callback&, const util::Url&)> job) {
            // The posted job holds its own copies of callback and address, because the Task is a
            // temporary in DefaultDirectJobs and may be gone when the scheduler runs it.
            callback->GetScheduler().Post([owner = callback, target = address, job = std::move(job)] {
                // A job that was never registered is an empty function, and calling it would
                // throw; the post then does nothing.
                if (job) job(*owner, target);
            });
        };
        if (major == "text") return queue(Content().scanPageLinks);
        if (reply.contentType == "video/vnd.mpeg.dash.mpd") return queue(Content().dashManifest);
        if (reply.contentType == "application/x-mpegurl" ||
            reply.contentType == "application/vnd.apple.mpegurl") {
            // No size is set from the reply here, since its length is that of the playlist text
            // and not of the media.
            auto medium = std::make_shared<sa::Media>();
            medium->props.Set("url", url);
            callback->AddMedium(medium);
            callback->SetExpectedClipsCount(1);
            return;
        }
    }
    auto medium = std::make_shared<sa::Media>();
    medium->props.Set("url", url);
    // A negative length stands for unknown; zero is a real size and is stored.
    if (reply.contentLength >= 0) ctx::SetSize(medium->props, reply.contentLength);
    // The last path segment serves as the name until a header gives a better one: "/v/clip.mp4"
    // yields "clip.mp4" and the format "mp4".
    std::string name = address.path().empty() ? std::string() : address.path().back();
    if (auto extension = ExtensionOf(name); !extension.empty()) ctx::SetFormatName(medium->props, extension);
    for (const auto& line : reply.headers) {
        // 20 is the length of "Content-Disposition:" with its colon; the comparison ignores case,
        // as header names do.
        if (line.size() < 20 || strncasecmp(line.c_str(), "Content-Disposition:", 20) != 0) continue;
        static const boost::regex file_name("filename=\"(.+?)\"");
        boost::smatch match;
        if (boost::regex_search(line, match, file_name)) {
            // The server chooses this text, so any folders in it are cut off and just the last
            // part is used.
            name = FileNameOfPath(match[1].str());
            // The format guessed from the address must go even if the new name has no extension.
            // For an address ending in "get.php" with the header name "clip.mp4", "php" gives way
            // to "mp4".
            medium->props.Erase("format_name");
            if (auto extension = ExtensionOf(name); !extension.empty())
                ctx::SetFormatName(medium->props, extension);
        }
        // Just the first such header is considered, also when it holds no file name.
        break;
    }
    if (!name.empty()) callback->SetProperty(sa::Property::title, FileNameOfPath(name));
    // Declared media goes through a medium job, which probes it when needed. Anything else,
    // including a reply without a content type, is handed over as found directly, with no expected
    // count set.
    if (major == "video" || major == "audio" || major == "flv-application") {
        callback->AddMedium(medium);
        callback->SetExpectedClipsCount(1);
    } else {
        callback->OnMediaFound({medium});
    }
}

// Both cases end with an ERROR line. An empty name adds an UNSUPPORTED line with the address
// first; otherwise the name is filled into the message.
void Task::ReportNoVideo(const std::string& name) {
    std::string reason;
    if (name.empty()) {
        reason = util::TrUtf8(sa::kMsgUnsupportedSite, "unsupported site URL");
        callback->AddResultLine(sa::Notification::UNSUPPORTED, address.ToString());
    } else {
        reason = sa::Fill(util::TrUtf8(sa::kMsgNoVideoFound, "no video found on %s URL"), {name});
    }
    callback->AddResultLine(sa::Notification::ERROR, JoinStage(callback->StageText(), reason));
}

// Replaces the whole set, including jobs put in place by the two setters below, so call it before
// them. Jobs already posted keep the copy they were queued with.
void SetContentJobs(ContentJobs jobs) {
    std::lock_guard lock(g_contentLock);
    g_content = std::move(jobs);
}

void SetDashManifestJob(std::function<void(Callback&, const util::Url&)> job) {
    std::lock_guard lock(g_contentLock);
    g_content.dashManifest = std::move(job);
}

void SetScanPageLinksJob(std::function<void(Callback&, const util::Url&)> job) {
    std::lock_guard lock(g_contentLock);
    g_content.scanPageLinks = std::move(job);
}

DirectJobs DefaultDirectJobs() {
    // The Task lives just for this call; the work it posts must not refer back to it.
    return {[](Callback& callback, const util::Url& url) { Task(callback, url).AnalyzeGenericUrl(); },
            [](Callback& callback, const std::vector<std::string>& paths) {
                LocalFilesJob(callback, paths).Run();
            }};
}

} // namespace task
