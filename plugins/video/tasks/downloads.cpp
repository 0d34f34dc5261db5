// The jobs of download tasks: items, subtitles, start-up errors.
#include "plugins/video/tasks/downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "platform/shared/system_error.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/inet/media/subtitle_list.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/messages.h"
#include "plugins/video/tasks/scheduler.h"
#include "sdk/service/exceptions.h"

namespace task {

using data::provider::wrapper::error;
using util::log::Severity;

namespace {

// Runs the jobs of a download task on its workers. DownloadRequest::Run picks by kind, and a
// subtitle item goes through Callback::DownloadSubtitles, which queues a SubtitleDownload on the
// scheduler. That job fetches the body, converts it by the medium's format, and writes it through
// a temporary file renamed over the target. Errors travel as exceptions up to
// SubtitleDownload::Run, which turns them into one error report but lets a cancellation pass.
// StartupErrorJob stands apart and only reports what the task's context says about a failed start.
constexpr char kBom[] = "\xEF\xBB\xBF";

std::string KindName(int32_t kind) {
    switch (kind) {
    case 0: return "media";
    case 1: return "subtitle";
    case 2: return "image";
    default: return "";
    }
}

// The quoting of the task's log: double quotes, '&' escaping.
std::string Quoted(const std::string& text) {
    std::ostringstream out;
    out << std::quoted(text, '"', '&');
    return out.str();
}

// Takes the code as an argument because callers that clean up first must save errno before their
// next system call changes it.
[[noreturn]] void ThrowSystemError(int code) {
    std::string text;
    if (!uFormatSystemErrorMessage(text, code)) text = "error " + std::to_string(code);
    throw error(text);
}

// Data shorter than three bytes compares unequal, so short or empty text counts as having no mark.
bool StartsWithBom(const std::string& data) {
    return data.compare(0, 3, kBom) == 0;
}

// The permissions a new file of this process gets.
mode_t NewFileMode() {
    // The mask is read from proc because umask() can only return it by setting a new one, which
    // would briefly affect files created by other threads.
    std::ifstream status("/proc/self/status");
    std::string line;
    // The number is octal: "Umask: 0022" gives 0666 & ~0022 = 0644.
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return mode_t(0666 & ~std::stoul(line.substr(6), nullptr, 8));
    return 0644;
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // write() may take fewer bytes than asked, so the loop goes on from done; an interrupted call
    // is repeated with nothing lost.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowSystemError(errno);
        }
        done += std::size_t(n);
    }
}

// The text to write for data of a format; empty when there is none.
std::string ConvertedText(const std::string& data, const std::optional<std::string>& format) {
    // SubRip data is returned byte for byte, without the UTF-8 filtering the other formats get. An
    // unknown format returns empty text, which WriteFile reports as an error.
    if (!format || *format == "subrip") return data;
    int32_t form;
    if (*format == "timedtext3")
        form = SubtitleList::TimedText;
    else if (*format == "transcript")
        form = SubtitleList::Transcript;
    else
        return {};
    // Through UTF-16, which drops what is not UTF-8.
    const std::string body = util::Utf16ToUtf8(util::Utf8ToUtf16(data));
    SubtitleList cues;
    if (!cues.Parse(body, form)) return {};
    std::string srt;
    cues.ToSrt(srt);
    return util::Utf16ToUtf8(util::Utf8ToUtf16(srt));
}

} // namespace

void DownloadRequest::Run(Callback& callback, int64_t position) const {
    const std::string prefix = std::to_string(position);
    callback.Log(Severity::debug) << prefix << ": " << KindName(kind) << " to "
                                  << Quoted(util::Utf16ToUtf8(target));
    for (const auto& medium : selected)
        if (medium) callback.Log(Severity::debug) << prefix << ":    " << sa::ShortUrlText(*medium);
    // Only the first medium is ever downloaded; the others are just logged. A null first entry
    // counts as nothing selected.
    if (selected.empty() || !selected.front()) {
        callback.ReportError(util::TrUtf8(sa::kMsgNothingSelected, "nothing selected for download"));
        return;
    }
    switch (kind) {
    case 0: callback.AddResultLine(sa::Notification::ERROR, "Not implemented"); break;
    case 1: callback.DownloadSubtitles(target, selected.front()); break;
    default: callback.AddResultLine(sa::Notification::ERROR, "unknown download type " + std::to_string(kind));
    }
}

void Callback::DownloadSubtitles(const std::u16string& target, const sa::MediaPtr& media) {
    // Target and medium are captured by value because the job runs later on a worker, when the
    // request may be gone. The callback is captured by pointer and must outlive the queued job.
    m_scheduler.Post([this, target, media] { SubtitleDownload(*this, target, media).Run(); });
}

SubtitleDownload::SubtitleDownload(Callback& callback, std::u16string target, sa::MediaPtr media)
    : m_callback(callback), m_target(std::move(target)), m_media(std::move(media)) {}

void SubtitleDownload::Run() {
    Scheduler& scheduler = m_callback.GetScheduler();
    std::string name;
    if (const auto* stream = sa::FirstStreamOfType(*m_media, 3)) name = sa::SubtitleDisplayName(*stream);
    const std::string what =
        sa::Fill(util::TrUtf8(sa::kMsgDownloadingSubs, "Downloading %s subtitles"), {name});
    m_callback.Log(Severity::verbose) << what;
    try {
        auto options = ctx::CreateMutableMT(nullptr);
        std::string folder;
        // Only the output folder is carried over from the task's context; the provider sees none
        // of its other properties.
        if (scheduler.Context()->Get("output_folder", folder)) options->Set("output_folder", folder);
        const std::string url = ctx::GetUrl(m_media->props).value_or("");
        // The address comes from a site's answer: web addresses only.
        auto& factory = data::provider::TheFactory();
        auto provider = factory.Open(url, nullptr, options, data::provider::Origin::Remote);
        const std::string body =
            data::provider::wrapper::ReadAll(provider, scheduler.Combined(), kSubtitleBodyLimit);
        provider.reset();
        // A cancellation that arrived during the read is raised here, before the target is
        // touched.
        scheduler.Combined().Check();
        WriteFile(body);
    } catch (const tamberlyne_io::exception_aborted&) {
        throw;
    } catch (const std::exception& e) {
        // Once the task is aborted, any other exception is taken as a result of that and passed
        // on, so no error line appears for a cancelled download.
        if (scheduler.Combined().IsAborted()) throw;
        m_callback.ReportError(e.what());
        return;
    }
    m_callback.Log(Severity::verbose)
        << JoinStage(what, util::TrUtf8(sa::kMsgDownloaded, "successfully downloaded"));
}

void SubtitleDownload::WriteFile(const std::string& data) {
    // Conversion comes before any file is created, so unusable data leaves nothing behind.
    const std::string text = ConvertedText(data, ctx::GetSubsFmt(m_media->props));
    if (text.empty() || text.size() >= 4294967295u)
        throw error(util::TrUtf8(sa::kMsgUnexpectedError, "unexpected error") + " (no subs data)");
    const std::string target = util::Utf16ToUtf8(m_target);
    // No name: nothing to create, and no temporary in the working folder.
    if (target.empty()) ThrowSystemError(ENOENT);
    // The replaced file keeps its permissions; a new one gets the usual ones.
    struct stat existing {};
    // The mask strips the file type from st_mode: 0100640 becomes 0640.
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : NewFileMode();
    // The temporary sits beside the target because rename() cannot cross file systems. mkstemp
    // writes the real name over the X's in this string, which the later unlink and rename calls
    // rely on.
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // O_CREAT | O_EXCL, 0600
    if (fd < 0) ThrowSystemError(errno);
    try {
        // The check looks at the converted text, so a body that already starts with the mark does
        // not get a second one.
        if (!StartsWithBom(text)) WriteAll(fd, kBom);
        WriteAll(fd, text);
        // The mode is set before the rename, so the target never appears with the temporary's
        // 0600. fchmod ignores the process mask, which is why NewFileMode applies it itself.
        if (::fchmod(fd, mode) != 0) ThrowSystemError(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // close() can report a delayed write error, so the target is replaced only after it succeeds.
    // It stands outside the try block so that the descriptor is not closed twice.
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        ThrowSystemError(code);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        ThrowSystemError(code);
    }
}

void StartupErrorJob::Run() {
    const std::string stage = m_callback.StageText();
    m_callback.Log(Severity::info) << stage;
    const auto& context = *m_callback.GetScheduler().Context();
    const auto reason = ctx::GetProperty(context, "startup_error");
    // The warning is looked up only when there is a startup error; without one the result line
    // ends in "unknown".
    if (reason) {
        m_callback.Log(Severity::debug) << "task startup error";
        if (const auto warning = ctx::GetProperty(context, "startup_warning"))
            m_callback.AddResultLine(sa::Notification::WARNING, *warning);
    }
    m_callback.AddResultLine(sa::Notification::ERROR, JoinStage(stage, reason.value_or("unknown")));
}

} // namespace task
