// The managed copies: update records, the check, the verified download,
// scheduling on Apply and the start-up step.
#include "plugins/video/extbin/updates/managed.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/zcl/format.h"
#include "foundation/zcl/digests/sha256.h"
#include "platform/shared/system_error.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/extbin/updates/https_fetch.h"
#include "plugins/video/core/process_run.h"
#include "plugins/video/core/screen_reader.h"
#include "plugins/video/extbin/updates/version_text.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/component.h"
#include "sdk/service/exceptions.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/popup_message.h"

namespace extbin {

namespace {

namespace fs = std::filesystem;
using Severity = util::log::Severity;

std::mutex g_rename_lock; // guards g_rename
// Empty unless SetManagedRenameForTest put a function here; while it is empty, Rename uses the
// system call.
RenameFunction g_rename;

// Copies the replacement under the lock and calls it after the lock is released, so a replacement
// that itself calls SetManagedRenameForTest does not deadlock. Both branches answer 0 or an errno
// value, which lets the start-up step treat them alike.
int Rename(const std::string& from, const std::string& to) {
    RenameFunction rename;
    {
        std::lock_guard lock(g_rename_lock);
        rename = g_rename;
    }
    if (rename) return rename(from, to);
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Falls back to the bare number when the system has no text for it, for example "error 5".
std::string ErrnoText(int error) {
    std::string text;
    if (!uFormatSystemErrorMessage(text, error)) text = "error " + std::to_string(error);
    return text;
}

std::string IdText(const GUID& id) {
    return zcl::guid_to_text(id).c_str();
}

// The record is a plain file next to the staged folders. RunManagedStartup looks at folders only,
// so it passes over it.
std::string RecordPath(const GUID& id) {
    return ManagedCacheDir() + "/" + IdText(id) + ".version";
}

void ShowPopup(const std::string& operation, const std::string& error) {
    popup_message_show((operation + ": " + error).c_str(), "Information", popup_icon::information);
}

// A folder that already exists is not an error, so callers need not test for it first. Any other
// failure becomes exception_io with the system's text.
void CreateFolders(const std::string& path) {
    util::log::Logger(Severity::debug) << "creating directory " << path;
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw tamberlyne_io::exception_io(error.message());
}

// ---- the record's stream form ----
// "TLYNREC1\n", then per field a kind letter ("m" meta, "i" info), the
// name's and the value's lengths in decimal and both texts, each piece
// ended by a line feed; meta fields repeat per value.

void PutPiece(std::string& out, const std::string& text) {
    // The text "version" becomes "7", a line feed, "version" and a line feed. Because the length
    // comes first, the text may hold line feeds of its own without confusing the reader.
    out += std::to_string(text.size()) + "\n" + text + "\n";
}

// A meta field with two values gives two "m" entries under the same name, and ReadRecordText
// appends them back in the same order. This form and the reader must be changed together, along
// with the first line that marks the format.
std::string WriteRecordText(const file_info& info) {
    std::string out = "TLYNREC1\n";
    for (std::size_t i = 0; i < info.count_meta_fields(); ++i)
        for (std::size_t v = 0; v < info.count_meta_values(i); ++v) {
            out += "m\n";
            PutPiece(out, info.meta_field_name_at(i));
            PutPiece(out, info.meta_value_at(i, v));
        }
    for (std::size_t i = 0; i < info.count_info_fields(); ++i) {
        out += "i\n";
        PutPiece(out, info.info_field_name_at(i));
        PutPiece(out, info.info_value_at(i));
    }
    return out;
}

// Parses into a local record and copies it to out only once the whole text was accepted, so a
// damaged or cut-off file answers false and leaves out as it was.
bool ReadRecordText(const std::string& text, file_info& out) {
    std::size_t at = 0;
    // Takes the text up to the next line feed and moves past it. A last line without its line feed
    // is refused, which catches a file that was cut short.
    auto line = [&](std::string& piece) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) return false;
        piece = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    // Reads a length line, then exactly that many bytes and the line feed after them.
    auto sized = [&](std::string& piece) {
        std::string length;
        // Nine digits at most keep the number within 999999999, so std::stoul cannot overflow. The
        // digit test also keeps out signs and blanks, which std::stoul would accept.
        if (!line(length) || length.empty() || length.size() > 9 ||
            length.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const std::size_t n = std::stoul(length);
        // The position never passes the end of the text, so the subtraction cannot wrap. For "7",
        // a line feed and "version", at least 8 bytes must remain: the 7 of the text and its line
        // feed.
        if (text.size() - at < n + 1 || text[at + n] != '\n') return false;
        piece = text.substr(at, n);
        at += n + 1;
        return true;
    };
    std::string magic;
    if (!line(magic) || magic != "TLYNREC1") return false;
    file_info_impl read;
    while (at < text.size()) {
        std::string kind, name, value;
        if (!line(kind) || !sized(name) || !sized(value)) return false;
        // Meta values are appended because a name may come back once per value. Info fields hold
        // one value, so a repeated name replaces the earlier one.
        if (kind == "m")
            read.append_meta_field(name.c_str(), text_zero_terminated, value.c_str(), text_zero_terminated);
        else if (kind == "i")
            read.replace_info_field(name.c_str(), value.c_str());
        else
            return false;
    }
    out.copy_from(read);
    return true;
}

// The age in whole seconds as an unsigned count: a time stamp in the future
// reads as very old.
uint64_t AgeSeconds(const struct stat& st) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Both times are counted in units of 100 nanoseconds, 10000000 to the second, and are
    // subtracted before the division so that no rounding happens in between.
    const int64_t now_units = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    const int64_t stamp_units = int64_t(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100;
    // A stamp one second ahead gives -10000000, which wraps to just under 2^64 and divides to
    // about 1.8 million million seconds. That is far over the record's lifetime, so the record is
    // fetched again.
    return uint64_t(now_units - stamp_units) / 10000000u;
}

// Runs the source's request and stores the answer before handing it out, so a failure to write the
// cache also fails the call. A record without "version" is stored too; GetUpdateInfo tests for
// that field each time it reads one back.
void FetchUpdateInfo(const GUID& id, file_info& out, const util::abort::Abort& abort) {
    service_ptr_t<acfu::source> source = FindAcfuSource(id);
    std::unique_ptr<acfu::request> request = source->CreateRequest();
    if (!request) throw std::runtime_error("source does not provide the way to check for update");
    file_info_impl fetched;
    request->Run(fetched, abort);
    // The outside update checker's results service is not part of this
    // system: nothing to hand the record to.
    CreateFolders(ManagedCacheDir());
    const std::string path = RecordPath(id);
    // The record is written under another name and then renamed, so a write that fails or is
    // interrupted leaves no half-written file under the name that GetUpdateInfo reads.
    const std::string part = path + ".part";
    if (util::WriteWholeFile(WriteRecordText(fetched), part, util::Disposition::create_always) != 0)
        throw tamberlyne_io::exception_io("could not write " + part);
    ::unlink(path.c_str());
    if (::rename(part.c_str(), path.c_str()) != 0) throw tamberlyne_io::exception_io(ErrnoText(errno));
    out.copy_from(fetched);
}

// ---- verification ----

std::string Hex(const zcl::sha256_digest& digest) {
    return zcl::sha256_hex(digest);
}

// The digest of the file, or empty when it cannot be read.
std::string FileDigest(const std::string& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a link
    // counts as unreadable here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    zcl::sha256 digest;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        digest.update(buffer, std::size_t(n));
    ::close(fd);
    // The loop ends with 0 at the end of the file and with -1 on a read error. After an error the
    // digest covers only part of the file and must not be returned.
    if (n < 0) return {};
    return Hex(digest.finish());
}

// A version text fit for a file name: extbin::ParseVersion reads it, and it
// holds only letters, digits, ".", "-" and "_", at most 64 bytes.
bool IsSafeVersionText(const std::string& text) {
    // The version comes from the fetched record and becomes part of a file name in
    // DownloadVerifiedPackage. Refusing "/" keeps it from naming another folder.
    if (text.empty() || text.size() > 64) return false;
    // The character is taken as unsigned because std::isalnum is undefined for negative values,
    // which a plain char can have for bytes above 127.
    for (const unsigned char c : text)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    util::Version parsed;
    return ParseVersion(text, " beta ", parsed);
}

// A recorded reply part as an object; none when the record has no such
// field or it holds no object.
std::optional<util::json::Value> InfoJson(const file_info& record, const char* name) {
    const std::size_t index = record.find_info_field(name);
    if (index == field_not_found) return std::nullopt;
    // Text that does not parse is treated like a missing field, so callers have one case to handle
    // and choose the error text themselves.
    try {
        util::json::Value document = util::json::read_document(record.info_value_at(index));
        if (document.is_object()) return document;
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

// A missing member and one that is not a string both read as empty, so callers only test for an
// empty text.
std::string TextMember(const util::json::Value& object, const char* name) {
    const util::json::Value* member = acfu::reply::Member(object, name);
    return member && member->is_string() ? member->get_str() : std::string();
}

// The sums asset's address in the recorded release; empty when it has none.
std::string SumsAddress(const file_info& record) {
    const auto release = InfoJson(record, "release");
    if (!release) return {};
    const util::json::Value* assets = acfu::reply::Member(*release, "assets");
    if (!assets || !assets->is_array()) return {};
    // The first asset with the sums name decides. If it has no address the result is empty, even
    // when a later asset has the same name.
    for (const auto& asset : assets->get_array())
        if (TextMember(asset, "name") == kSumsAssetName) return TextMember(asset, "browser_download_url");
    return {};
}

// The digest listed for name in "sha256sum" lines ("<64 hex>  <name>", or
// " *<name>" for binary mode); empty when none is.
std::string ListedDigest(const std::string& sums, const std::string& name) {
    std::size_t start = 0;
    while (start < sums.size()) {
        std::size_t end = sums.find('\n', start);
        // The last line may lack its line feed; it then runs to the end of the text, and the next
        // start lies past the end and stops the loop.
        if (end == std::string::npos) end = sums.size();
        std::string line = sums.substr(start, end - start);
        start = end + 1;
        // Lists written with carriage return and line feed would otherwise leave the carriage
        // return on the name, and no name would match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The digest takes positions 0 to 63, the space is at 64, the second space or the star at
        // 65, and the name starts at 66. Shorter lines, such as blank ones, are passed over rather
        // than treated as an error.
        if (line.size() < 66 || line[64] != ' ') continue;
        std::string digest = line.substr(0, 64);
        if (digest.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) continue;
        std::string listed = line.substr(65);
        // Only one mark is removed, so a name that itself starts with a space or a star keeps it.
        // A line with a single separating space is read as well.
        if (!listed.empty() && (listed[0] == ' ' || listed[0] == '*')) listed.erase(0, 1);
        if (listed != name) continue;
        // The digest is later compared as plain text with the result of Hex, so upper-case digits
        // from the list have to be lowered here.
        for (char& c : digest)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return digest;
    }
    return {};
}

// Gathers the sums list in memory and throws for anything but a complete answer with a status from
// 200 to 299, so ListedDigest is not given a partial list.
std::string FetchSums(const std::string& url, const util::abort::Abort& abort) {
    std::string body;
    bool over = false;
    FetchOptions options;
    options.https_only = true;
    const inet::Result result = Fetch(
        url,
        [&](const char* data, std::size_t size) {
            // Tested before the bytes are added, so the body never grows past the limit. Exactly
            // 65536 bytes are still accepted; one more sets the flag and stops the transfer.
            if (body.size() + size > kSumsLimit) {
                over = true;
                return false;
            }
            body.append(data, size);
            return true;
        },
        abort, options);
    // Comes before the test of the result, because stopping the transfer from the callback can
    // itself show up there as a failure and would hide the real cause.
    if (over) throw std::runtime_error(std::string(kSumsAssetName) + " is larger than 64 KiB");
    if (result.kind != 0) throw std::runtime_error(FailureText(result));
    if (result.status < 200 || result.status > 299) throw std::runtime_error(result.ToString());
    return body;
}

// Downloads url into path + ".part" while its digest is computed; renamed to
// path only when the digest is expected.
void DownloadChecked(const std::string& url, const std::string& path, const std::string& expected,
                     const std::string& asset_name, threaded_process_status* status,
                     const util::abort::Abort& abort) {
    const std::string part = path + ".part";
    ::unlink(part.c_str());
    // O_EXCL demands a new file, which is why a leftover from an interrupted download is removed
    // just before. The file is created readable and writable by the owner only.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw tamberlyne_io::exception_io(ErrnoText(errno));
    zcl::sha256 digest;
    bool write_failed = false;
    FetchOptions options;
    options.https_only = true;
    inet::Result result;
    // The descriptor has no owning object, so a throw, for example on abort, must close it and
    // remove the partial file before it travels on.
    try {
        result = Fetch(
            url,
            [&](const char* data, std::size_t size) {
                std::size_t done = 0;
                // write may take fewer bytes than offered, so the rest is offered again. Only a
                // result of zero or less counts as a failure.
                while (done < size) {
                    const ssize_t n = ::write(fd, data + done, size - done);
                    if (n <= 0) {
                        write_failed = true;
                        return false;
                    }
                    done += std::size_t(n);
                }
                // The digest is fed with the same bytes that were just written, once the whole
                // block is on its way to the file.
                digest.update(data, size);
                // The same half-way value is reported for each block, so the bar shows that data
                // is arriving, not how much is left.
                if (status) status->report_progress(threaded_process_status::progress_max / 2);
                return true;
            },
            abort, options);
    } catch (...) {
        ::close(fd);
        ::unlink(part.c_str());
        throw;
    }
    // Some write errors are only reported on close, so its result counts as part of the writing.
    const bool closed = ::close(fd) == 0;
    // Removes the partial file and throws, so none of the tests below continues after a failure.
    auto fail = [&](const std::string& text) {
        ::unlink(part.c_str());
        throw std::runtime_error(text);
    };
    if (write_failed || !closed) fail("could not write " + part);
    if (result.kind != 0) fail(FailureText(result));
    if (result.status < 200 || result.status > 299) fail(result.ToString());
    // Comes after the transfer and status tests, so an error page with status 404 is reported by
    // its status and not as a digest mismatch.
    if (Hex(digest.finish()) != expected) fail("SHA-256 mismatch for " + asset_name);
    // The error text is built before fail runs, so the unlink inside it cannot change errno first.
    if (::rename(part.c_str(), path.c_str()) != 0) fail(ErrnoText(errno));
}

// Copies the package to destination (mode 0700) while checking its digest.
void CopyChecked(const std::string& from, const std::string& destination, const std::string& expected,
                 const std::string& name) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) throw tamberlyne_io::exception_io(ErrnoText(errno));
    // The destination must not exist yet; ApplyImpl empties the staged folder before it calls
    // this. The process's umask can narrow the mode given here, so chmod sets it again at the end.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (out < 0) {
        // Saved at once because close may overwrite errno.
        const int error = errno;
        ::close(in);
        throw tamberlyne_io::exception_io(ErrnoText(error));
    }
    zcl::sha256 digest;
    char buffer[65536];
    ssize_t n;
    bool ok = true;
    // The digest is taken from the same buffer that is written out, so what is checked is what was
    // copied, without a second read of the source. Here a short write counts as a failure instead
    // of being continued.
    while (ok && (n = ::read(in, buffer, sizeof buffer)) > 0) {
        digest.update(buffer, std::size_t(n));
        ok = ::write(out, buffer, std::size_t(n)) == n;
    }
    if (n < 0) ok = false;
    ::close(in);
    // The close stands before the "and" so that it also runs when the copy has already failed.
    ok = ::close(out) == 0 && ok;
    // The partial destination stays behind in this case; ApplyImpl removes the whole staged folder
    // when it catches the exception.
    if (!ok) throw tamberlyne_io::exception_io("could not copy " + from);
    if (Hex(digest.finish()) != expected) {
        ::unlink(destination.c_str());
        throw std::runtime_error("SHA-256 mismatch for " + name);
    }
    ::chmod(destination.c_str(), 0700);
}

// The file a staged or installed copy of the member must hold; empty when
// the member is unknown (then any non-empty folder will do).
std::string MemberFileOf(const std::string& id_text) {
    if (id_text == IdText(kYtdlId)) return kYtdlFileName;
    return {};
}

// The folder's own name must be the member's GUID text, since the expected file is looked up by
// it. Both ApplyImpl and RunManagedStartup use this test, so they agree on what a complete copy
// is.
bool HoldsMemberFile(const fs::path& folder) {
    const std::string file = MemberFileOf(folder.filename().string());
    std::error_code error;
    // With an error code, is_empty answers false on failure, which would look like a filled
    // folder. The error is therefore tested as well, and after the call.
    if (file.empty()) return !fs::is_empty(folder, error) && !error;
    return fs::is_regular_file(folder / file, error);
}

// ---- the jobs ----

// The answer and the download it may start belong to the window the check
// was started from: the progress window handed to on_finish goes right
// after it, and a box it owned would go with it, unseen.
class CfuProcess : public threaded_process_callback {
public:
    CfuProcess(const GUID& id, std::function<void(platform::window_handle)> download,
               platform::window_handle parent)
        : m_id(id), m_download(std::move(download)), m_parent(parent) {}

    // Runs on the worker thread and leaves its result in m_record and m_fetched, which on_finish
    // reads afterwards. An abort ends quietly with m_fetched still false, and so does an error
    // that arrives while aborting.
    void run(threaded_process_status&, tamberlyne_io::abort_callback& abort) override {
        util::abort::Tlyn token(abort);
        try {
            GetUpdateInfo(m_id, m_record, token);
            m_fetched = true;
        } catch (const tamberlyne_io::exception_aborted&) {
        } catch (const std::exception& e) {
            if (!abort.is_aborting()) ShowPopup("Check for updates", e.what());
        }
    }

    void on_finish(platform::window_handle, bool aborted) override {
        if (aborted || !m_fetched) return;
        try {
            service_ptr_t<acfu::source> source = FindAcfuSource(m_id);
            popup_message_v3::query query;
            query.parent = m_parent;
            std::string text;
            if (source->IsNewer(m_record)) {
                text = util::TrFormat(11135, "Newer version %s is available on the server",
                                      m_record.meta_value_by_name("version"));
                // Without a download function there is nothing to offer, so the newer version is
                // only announced with an OK button.
                if (m_download) {
                    text += "\n\n" + util::Tr(11063, "Download it?");
                    query.buttons = popup_message_v3::buttonYes | popup_message_v3::buttonNo;
                    query.defaultButton = popup_message_v3::buttonYes;
                    query.icon = popup_icon::question;
                    // The question is shown asynchronously, so the answer may come after this
                    // object is gone. The Answer object therefore keeps its own copies of the
                    // function and the window.
                    query.reply = completion_notify::ptr(new service_impl_t<Answer>(m_download, m_parent));
                } else {
                    query.buttons = popup_message_v3::buttonOK;
                    query.icon = popup_icon::information;
                }
            } else {
                text = util::Tr(11136, "No update needed");
                query.buttons = popup_message_v3::buttonOK;
                query.icon = popup_icon::information;
            }
            query.message = text.c_str();
            service_get_checked<popup_message_v3>()->show_query_async(query);
        } catch (const std::exception& e) {
            ShowPopup("Check for updates", e.what());
        }
    }

private:
    class Answer : public completion_notify {
    public:
        Answer(std::function<void(platform::window_handle)> download, platform::window_handle parent)
            : m_download(std::move(download)), m_parent(parent) {}
        void on_completion(uint32_t code) override {
            // The code is tested as a bit mask; any answer other than Yes does nothing. The
            // function is never empty here because on_finish creates an Answer only when it has
            // one.
            if (code & popup_message_v3::buttonYes) m_download(m_parent);
        }

    private:
        std::function<void(platform::window_handle)> m_download;
        platform::window_handle m_parent;
    };

    const GUID m_id;
    const std::function<void(platform::window_handle)> m_download;
    const platform::window_handle m_parent;
    file_info_impl m_record;
    bool m_fetched = false;
};

class DownloadProcess : public threaded_process_callback {
public:
    // Only a reference is kept, so the Managed object must outlive the job.
    explicit DownloadProcess(Managed& managed) : m_managed(managed) {}

    void run(threaded_process_status& status, tamberlyne_io::abort_callback& abort) override {
        util::abort::Tlyn token(abort);
        try {
            file_info_impl record;
            // GetUpdateInfo throws for an id without a source, so this is asked first; the record
            // then stays empty.
            if (HasAcfuSource(m_managed.id)) GetUpdateInfo(m_managed.id, record, token);
            m_package = DownloadVerifiedPackage(m_managed, record, &status, token);
        } catch (const tamberlyne_io::exception_aborted&) {
            // The abort is passed on to the process framework, while other errors are shown in a
            // popup and end the job without a package.
            throw;
        } catch (const std::exception& e) {
            if (!abort.is_aborting()) ShowPopup("Download", e.what());
        }
    }

    void on_finish(platform::window_handle, bool aborted) override {
        if (aborted || !m_package) return;
        // Path and digest are set together, and only after a verified download. ApplyImpl checks
        // the bytes against this digest again, since the file may have changed between the
        // download and Apply.
        m_managed.waiting = m_package->path;
        m_managed.waiting_sha256 = m_package->sha256;
    }

private:
    Managed& m_managed;
    std::optional<VerifiedPackage> m_package;
};

// With a screen reader the progress window shows at once and takes the
// focus, so that the reader tells of it.
bool ScreenReader() {
    return IsScreenReaderRunning();
}

void StartDownloadImpl(Managed& managed, platform::window_handle parent) {
    // A package that already waits for Apply is kept, and no second download starts.
    if (managed.waiting) return;
    try {
        service_ptr_t<threaded_process_callback> job(new service_impl_t<DownloadProcess>(managed));
        // The delayed, unfocused window is used only without a screen reader; the download can be
        // aborted in both cases.
        const uint32_t flags = threaded_process::flag_allow_abort | threaded_process::flag_progress_bar |
                               (ScreenReader() ? 0u : threaded_process::flag_delayed_show | threaded_process::flag_no_focus);
        threaded_process::g_run_modal(job, flags, parent, "Downloading...");
    } catch (const std::exception& e) {
        ShowPopup("Download", e.what());
    }
}

void CheckForUpdatesImpl(const GUID& id, platform::window_handle parent, std::shared_ptr<Managed> managed) {
    try {
        std::function<void(platform::window_handle)> download;
        // The function holds a shared pointer, so the Managed object stays alive until the
        // question is answered. With a null pointer the function stays empty and CfuProcess offers
        // no download.
        if (managed) download = [managed](platform::window_handle window) { managed->StartDownload(window); };
        service_ptr_t<threaded_process_callback> job(new service_impl_t<CfuProcess>(id, download, parent));
        const uint32_t flags = threaded_process::flag_allow_abort |
                               (ScreenReader() ? 0u : threaded_process::flag_delayed_show | threaded_process::flag_no_focus);
        threaded_process::g_run_modal(job, flags, parent, util::Tr(11132, "Checking for updates...").c_str());
    } catch (const std::exception& e) {
        ShowPopup("Check for updates", e.what());
    }
}

// Changes nothing in the installed program itself: it leaves a marker for the deletion and a
// staged folder for the installation, and RunManagedStartup acts on both. The two may be asked for
// together, because marked copies are removed before staged ones are moved in.
void ApplyImpl(Managed& managed) {
    const std::string installed = ManagedDir(managed.id);
    if (managed.delete_requested) {
        struct stat st {};
        // Without an installed folder there is nothing to mark, and the request passes without a
        // message.
        if (::stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            const std::string marker = installed + "/.managed-delete";
            // The marker is an empty file whose presence is all that counts, so one that already
            // exists is simply opened again.
            const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                ShowPopup("Could not schedule binary deletion", ErrnoText(errno));
            else
                ::close(fd);
        }
    }
    if (!managed.waiting) return;
    // The staged folder carries the bare GUID text, which the start-up step reuses as the name of
    // the installed folder.
    const std::string staged = ManagedCacheDir() + "/" + IdText(managed.id);
    try {
        std::error_code error;
        // Files of an earlier staged package must not mix with the new ones. A folder that does
        // not exist is not an error for remove_all.
        fs::remove_all(staged, error);
        if (error) throw tamberlyne_io::exception_io(error.message());
        CreateFolders(staged);
        const std::string name = fs::path(*managed.waiting).filename().string();
        // A single executable is checked while it is copied and gets the member's own file name,
        // without the version. An archive is checked as a whole first, so nothing is unpacked from
        // one that does not match.
        if (managed.format == Managed::Format::executable) {
            CopyChecked(*managed.waiting, staged + "/" + managed.file_name, managed.waiting_sha256,
                        managed.file_name);
        } else {
            if (FileDigest(*managed.waiting) != managed.waiting_sha256)
                throw std::runtime_error("SHA-256 mismatch for " + name);
            tamberlyne_io::abort_callback_dummy never;
            ExtractToDir(*managed.waiting, staged + "/", never);
        }
        // Applies the start-up step's own test now, so a package without the expected file is
        // reported to the user instead of being dropped at the next start.
        if (!HoldsMemberFile(staged)) throw std::runtime_error("the package holds no " + managed.file_name);
    } catch (const std::exception& e) {
        // Whatever was staged before the failure is removed, so that the next start does not take
        // a partial folder for a finished one.
        std::error_code ignored;
        fs::remove_all(staged, ignored);
        ShowPopup("Could not schedule binary installation", e.what());
    }
}

class ManagedInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        // The flag limits the hook to one run per process; it is set before the work, so a
        // repeated stage call does not start it again.
        static bool done = false;
        if (stage != 10 || done) return;
        done = true;
        RunManagedStartup();
    }
};

service_factory_single_t<ManagedInit> g_managed_init;

} // namespace

std::string ManagedCacheDir() {
    return util::GetProfileSubfolder() + "/cache/managed";
}

// Hands back the function that was set before, so a test can restore it. An empty function brings
// back the system call.
RenameFunction SetManagedRenameForTest(RenameFunction rename) {
    std::lock_guard lock(g_rename_lock);
    std::swap(g_rename, rename);
    return rename;
}

service_ptr_t<acfu::source> FindAcfuSource(const GUID& id) {
    service_enum_t<acfu::source> sources;
    service_ptr_t<acfu::source> source;
    while (sources.next(source))
        if (source->GetGuid() == id) return source;
    throw zcl::exception_invalid_params("unregistered source: " + IdText(id));
}

// Turns the exception of FindAcfuSource into false, for callers that treat a missing source as a
// normal case.
bool HasAcfuSource(const GUID& id) noexcept {
    try {
        FindAcfuSource(id);
        return true;
    } catch (...) {
        return false;
    }
}

void GetUpdateInfo(const GUID& id, file_info& out, const util::abort::Abort& abort) {
    file_info_impl record;
    const std::string path = RecordPath(id);
    struct stat st {};
    // An entry that is missing, not a regular file or older than the lifetime is skipped, and the
    // empty record leads to a fetch below. A record exactly 60 seconds old is still used, and so
    // is one of 60.9 seconds, since the age is cut to whole seconds.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && AgeSeconds(st) <= uint64_t(kUpdateInfoLifetime)) {
        std::string text;
        // A failed read or parse needs no handling of its own: the record stays empty and the
        // version test below asks for a new one.
        if (util::ReadWholeFile(text, path, 16u << 20) == 0) ReadRecordText(text, record);
    }
    if (record.find_meta_field("version") == field_not_found) {
        file_info_impl fetched;
        FetchUpdateInfo(id, fetched, abort);
        if (fetched.find_meta_field("version") == field_not_found)
            throw tamberlyne_io::exception_io("response does not contain version");
        record = fetched;
    }
    out.copy_from(record);
}

std::string AssetDownloadUrlOf(const ::file_info* record) {
    // A null record is treated like one without the field, so both end in the same exception.
    const std::size_t index = record ? record->find_info_field("asset") : field_not_found;
    if (index == field_not_found) throw tamberlyne_io::exception_io_file_corrupted("response does not contain asset info");
    // A field that exists but holds no readable object gives no value here and ends in the second
    // message, about the missing address.
    const std::optional<util::json::Value> asset = InfoJson(*record, "asset");
    const util::json::Value* url = asset ? acfu::reply::Member(*asset, "browser_download_url") : nullptr;
    if (!url || !url->is_string())
        throw tamberlyne_io::exception_io_file_corrupted("asset does not have browser_download_url");
    return url->get_str();
}

// The address, the version and the published digest are all settled before the cache folder is
// touched, so a refusal leaves the disk unchanged.
VerifiedPackage DownloadVerifiedPackage(const Managed& managed, const ::file_info& record,
                                        threaded_process_status* status, const util::abort::Abort& abort) {
    const std::string address = managed.url(&record);
    if (!IsHttpsAddress(address)) throw std::runtime_error("only https addresses are accepted");
    if (record.find_meta_field("version") == field_not_found)
        throw std::runtime_error("unexpected version text");
    const std::string version = record.meta_value_by_name("version");
    if (!IsSafeVersionText(version)) throw std::runtime_error("unexpected version text");
    std::string extension;
    switch (managed.format) {
    case Managed::Format::zip:
        extension = ".zip";
        break;
    case Managed::Format::executable:
        break;
    default:
        // Reached only when the field holds a number outside the enumeration.
        throw std::logic_error("invalid managed format: " + std::to_string(int(managed.format)));
    }
    std::string asset_name;
    if (const auto asset = InfoJson(record, "asset")) asset_name = TextMember(*asset, "name");
    // This name is what the sums list is searched for, so the member's file name stands in only
    // when the record names no asset.
    if (asset_name.empty()) asset_name = managed.file_name;
    const std::string sums_address = SumsAddress(record);
    // The digest is required: without a sums asset, or without a line for this name, the download
    // does not start.
    if (sums_address.empty()) throw std::runtime_error("no published SHA-256 for " + asset_name);
    const std::string expected = ListedDigest(FetchSums(sums_address, abort), asset_name);
    if (expected.empty()) throw std::runtime_error("no published SHA-256 for " + asset_name);

    const std::string folder = ManagedCacheDir();
    // Version 1.2.3 gives "ID-1.2.3.zip" for an archive and "ID-1.2.3" for an executable, with ID
    // the GUID text. Each version thus has its own cached file.
    const std::string path = folder + "/" + IdText(managed.id) + "-" + version + extension;
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is not taken for a regular file and is
    // replaced by a new download.
    if (::lstat(path.c_str(), &st) == 0) {
        // The cached file is compared with the digest fetched in this call, so it is downloaded
        // again when the release now publishes another digest.
        if (S_ISREG(st.st_mode) && FileDigest(path) == expected) return {path, expected};
        // A cached package whose bytes changed is fetched again.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    CreateFolders(folder);
    DownloadChecked(address, path, expected, asset_name, status, abort);
    return {path, expected};
}

// Problems are gathered as messages and logged at the end instead of being thrown. Each folder has
// its own try block, so one that fails does not keep the others from being handled.
void RunManagedStartup() {
    std::vector<std::string> messages;
    const std::string installed_root = util::GetProfileSubfolder() + "/managed";
    std::error_code error;
    try {
        if (fs::is_directory(installed_root, error)) {
            for (const auto& entry : fs::directory_iterator(installed_root)) {
                const std::string path = entry.path().string();
                try {
                    std::error_code inner;
                    // Only folders that hold the marker are removed; all other entries stay.
                    if (!entry.is_directory(inner) || !fs::exists(entry.path() / ".managed-delete", inner)) continue;
                    fs::remove_all(entry.path());
                } catch (const std::exception& e) {
                    messages.push_back("managed: could not delete " + path + ": " + e.what());
                }
            }
        }
    } catch (const std::exception& e) {
        messages.push_back(std::string("managed: delete error: ") + e.what());
    }
    const std::string cache = ManagedCacheDir();
    try {
        if (fs::is_directory(cache, error)) {
            // A rename does not create missing parent folders, so the root must exist before the
            // first staged copy is moved.
            CreateFolders(installed_root);
            for (const auto& entry : fs::directory_iterator(cache)) {
                const std::string path = entry.path().string();
                try {
                    std::error_code inner;
                    // The update records and cached packages lie in the same folder as files and
                    // are passed over here.
                    if (!entry.is_directory(inner)) continue;
                    // An incomplete staged copy is discarded before the installed one is touched,
                    // so the working copy stays in place.
                    if (!HoldsMemberFile(entry.path())) {
                        fs::remove_all(entry.path());
                        messages.push_back("managed: error processing " + path + ": the staged copy is incomplete");
                        continue;
                    }
                    // The installed copy steps aside first and comes back
                    // when the staged one cannot be moved in.
                    const std::string target = installed_root + "/" + entry.path().filename().string();
                    const std::string previous = target + ".previous";
                    // Removes what an earlier run may have left under this name; a filled folder
                    // there would make the rename below fail.
                    fs::remove_all(previous);
                    // symlink_status does not follow links, so a link whose target is gone still
                    // counts as an existing copy and is moved aside.
                    const bool had_copy = fs::exists(fs::symlink_status(target));
                    if (had_copy && ::rename(target.c_str(), previous.c_str()) != 0)
                        throw std::runtime_error(ErrnoText(errno));
                    if (const int code = Rename(path, target); code != 0) {
                        // Puts the old copy back under its name, so a failed installation leaves
                        // the member as it was. The staged folder is still in the cache and is
                        // tried again at the next start.
                        if (had_copy) ::rename(previous.c_str(), target.c_str());
                        throw std::runtime_error(ErrnoText(code));
                    }
                    // The old copy is deleted only after the new one is in place. An error here is
                    // logged, but the new copy stays installed.
                    fs::remove_all(previous);
                } catch (const std::exception& e) {
                    messages.push_back("managed: error processing " + path + ": " + e.what());
                }
            }
        }
    } catch (const std::exception& e) {
        messages.push_back(std::string("managed: install error: ") + e.what());
    }
    for (const std::string& message : messages)
        util::log::Logger(Severity::warning) << message;
}

bool IsManagedCacheNonEmpty() noexcept {
    try {
        std::error_code error;
        // The error is tested last because is_empty answers false when it fails, which would
        // otherwise count as a filled cache. A cache folder that does not exist answers false.
        return fs::is_directory(ManagedCacheDir(), error) && !fs::is_empty(ManagedCacheDir(), error) && !error;
    } catch (...) {
        return false;
    }
}

void WipeManagedCache(platform::window_handle parent) {
    if (!IsManagedCacheNonEmpty()) return;
    std::error_code error;
    // Removes the whole folder: update records, downloaded packages and also staged copies, so an
    // installation that waited for the next start is dropped with it.
    fs::remove_all(ManagedCacheDir(), error);
    if (!error) return;
    popup_message_v3::query query;
    query.title = "Information";
    const std::string text = "Managed: could not wipe cache: " + error.message();
    query.message = text.c_str();
    query.buttons = popup_message_v3::buttonOK;
    query.icon = popup_icon::information;
    query.parent = parent;
    service_get_checked<popup_message_v3>()->show_query(query);
}

ManagedHandlers DefaultManagedHandlers() {
    ManagedHandlers handlers;
    handlers.start_download = StartDownloadImpl;
    handlers.apply = ApplyImpl;
    handlers.check_for_updates = CheckForUpdatesImpl;
    // Without the file the next GetUpdateInfo has to fetch, whatever the age of the last record.
    // The result is ignored, since a record that does not exist is already forgotten.
    handlers.forget_update_info = [](const GUID& id) { ::unlink(RecordPath(id).c_str()); };
    handlers.asset_download_url = AssetDownloadUrlOf;
    return handlers;
}

} // namespace extbin
