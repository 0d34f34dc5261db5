// Set-up of one easy handle, its callbacks, and the classification of its
// end.
#include "plugins/video/inet/http/transfer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "plugins/video/core/log/log.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/inet/http/curl_binding.h"

namespace inet::transfer {

namespace {

// Information lines of a TLS back end that would flood the transfer log.
constexpr const char* kDroppedInfo[] = {
    "schannel: client wants to read",
    "schannel: schannel_recv cleanup",
    "schannel: failed to decrypt data, need more data",
    "schannel: decrypted cached: offset ",
    "schannel: decrypted data length: ",
    "schannel: decrypted data added: ",
    "schannel: decrypted data returned ",
    "schannel: decrypted data buffer: offset ",
    "schannel: decrypted data cached: offset ",
    "schannel: encrypted cached: offset ",
    "schannel: encrypted data buffer: offset ",
    "schannel: encrypted data cached: offset ",
    "schannel: encrypted data length: ",
    "schannel: encrypted data got ",
    "schannel: Curl_read_plain returned CURLE_AGAIN",
};

// The pointer is the Task address that SetUp stores as the callback data, so the Task must stay at
// one address for as long as its easy handle can run callbacks.
Task& task_of(void* data) {
    return *static_cast<Task*>(data);
}

// libcurl delivers one header line per call, without a terminating zero. A status line starts a
// new response, so after a redirect or an interim answer only the last block is kept. Lines that
// arrive after CompleteHeaders has run, such as trailers, are accepted but not stored. Returning
// the full length in each case matters, because any other count makes libcurl fail the transfer.
size_t header_callback(char* buffer, size_t size, size_t count, void* data) {
    Task& task = task_of(data);
    const size_t length = size * count;
    if (task.headers_done || length == 0) return length;
    std::string line(buffer, length);
    if (length > 4 && line.compare(0, 5, "HTTP/") == 0) task.response.headers.clear();
    task.response.headers.push_back(std::move(line));
    return length;
}

// The first body bytes show that the headers are complete, so the response is published before the
// sink sees any data. The sink is held weakly: once its owner drops it, the impossible count
// returned here ends the transfer with CURLE_WRITE_ERROR. The same follows when Write takes fewer
// bytes than it was offered.
size_t write_callback(char* buffer, size_t size, size_t count, void* data) {
    Task& task = task_of(data);
    const size_t length = size * count;
    CompleteHeaders(task);
    auto sink = task.get_data.lock();
    if (!sink) return static_cast<size_t>(-1);
    bool pause = false;
    const uint64_t taken = sink->Write(buffer, length, pause);
    if (pause) {
        // A paused transfer is not a stalled one.
        if (task.zero_speed_timeout > 0) Curl().easy_setopt(task.easy, CURLOPT_LOW_SPEED_LIMIT, 0L);
        // libcurl keeps this chunk and delivers the same bytes again after the transfer is
        // unpaused, so a sink that asks for a pause must not count them as consumed.
        return CURL_WRITEFUNC_PAUSE;
    }
    return static_cast<size_t>(taken);
}

// A return of 0 tells libcurl that the upload has ended, so Read may answer 0 only at the end of
// the data. A source that has gone aborts the transfer instead.
size_t read_callback(char* buffer, size_t size, size_t count, void* data) {
    Task& task = task_of(data);
    auto source = task.post_data.lock();
    if (!source) return CURL_READFUNC_ABORT;
    return static_cast<size_t>(source->Read(buffer, size * count));
}

// libcurl keeps calling this while the transfer is paused, which lets the handler ask for the
// resume that undoes the pause in write_callback. A non-zero return aborts the transfer, and
// Classify then reports the curl error.
int progress_callback(void* data, curl_off_t dl_total, curl_off_t dl_now, curl_off_t ul_total,
                      curl_off_t ul_now) {
    Task& task = task_of(data);
    auto handler = task.progress.lock();
    if (!handler) return 0;
    bool abort = false, resume = false;
    handler->OnProgress(dl_total, dl_now, ul_total, ul_now, abort, resume);
    if (resume) {
        // The limit comes back before the unpause because easy_pause may call write_callback
        // before it returns. If the sink pauses again there, its limit of 0 has to be the last one
        // set.
        if (task.zero_speed_timeout > 0) Curl().easy_setopt(task.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        Curl().easy_pause(task.easy, CURLPAUSE_CONT);
    }
    return abort ? 1 : 0;
}

// One call may carry several lines, and each becomes its own record: "GET / HTTP/1.1\r\nHost:
// a\r\n\r\n" gives two, as the empty line is skipped.
void log_header_lines(const char* prefix, const char* data, size_t size) {
    std::size_t start = 0;
    const std::string_view text(data, size);
    while (true) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) break; // a piece after the last LF is not logged
        std::string_view line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) {
            // Credentials are masked here, before any destination sees the
            // record.
            std::string text(line);
            util::log::MaskSecretHeader(text, 0, text.size());
            util::log::ChannelLogger("libcurl") << prefix << MaskUrlUserInfo(std::move(text));
        }
        start = lf + 1;
    }
}

// The data has no terminating zero, so the size bounds each use of it. Body and TLS payload types
// fall to the default case and are not logged.
int debug_callback(CURL*, curl_infotype type, char* data, size_t size, void*) {
    switch (type) {
    case CURLINFO_TEXT: {
        std::string text(data, size);
        for (const char* prefix : kDroppedInfo) {
            // A match at position 0 is a prefix test; the same words further into a line do not
            // drop it.
            if (text.rfind(prefix, 0) == 0) return 0;
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (!text.empty())
            util::log::ChannelLogger("libcurl") << MaskCookieValues(MaskUrlUserInfo(std::move(text)));
        break;
    }
    case CURLINFO_HEADER_IN:
        log_header_lines("in: ", data, size);
        break;
    case CURLINFO_HEADER_OUT:
        log_header_lines("out: ", data, size);
        break;
    default:
        break;
    }
    return 0;
}

// Type 1 and unknown values end up as an HTTP proxy. Types 3 and 5 leave name resolution to the
// proxy, while 2 and 4 resolve the host locally.
long curl_proxy_kind(int32_t type) {
    switch (type) {
    case 2:
        return CURLPROXY_SOCKS4;
    case 3:
        return CURLPROXY_SOCKS4A;
    case 4:
        return CURLPROXY_SOCKS5;
    case 5:
        return CURLPROXY_SOCKS5_HOSTNAME;
    default:
        return CURLPROXY_HTTP;
    }
}

// Only the line is lowered, so the prefix must be given in lower case or it cannot match.
bool starts_with_nocase(const std::string& line, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (line.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::string MaskCookieValues(std::string text) {
    // The cookie engine reports each cookie it stores with its value:
    // Added cookie sid="v1" for domain ...
    if (text.rfind("Added cookie ", 0) != 0 && text.rfind("Replaced cookie ", 0) != 0) return text;
    // For Added cookie sid="v1" the mark is found at 16 and the closing quote at 20, so the 2
    // characters from 18 on are replaced. The name and the domain stay readable.
    const std::size_t open = text.find("=\"");
    if (open == std::string::npos) return text;
    const std::size_t close = text.find('"', open + 2);
    if (close == std::string::npos) return text;
    text.replace(open + 2, close - open - 2, ">>removed<<");
    return text;
}

std::string MaskUrlUserInfo(std::string text) {
    std::size_t at = 0;
    // Each round moves past the authority it has examined, so the loop ends and several URLs in
    // one text are all treated.
    while ((at = text.find("://", at)) != std::string::npos) {
        const std::size_t start = at + 3;
        std::size_t end = start;
        while (end < text.size() && !std::strchr("/?#'\" \t\r\n", text[end]))
            ++end;
        // The last '@' within the authority is the separator, so an unescaped '@' inside a
        // password is masked along with the rest. An '@' in the path or query lies beyond end and
        // does not count.
        const std::size_t sign = text.rfind('@', end == start ? start : end - 1);
        if (sign != std::string::npos && sign >= start && sign < end) {
            text.replace(start, sign - start, ">>removed<<");
            end = start + std::strlen(">>removed<<") + (end - sign);
        }
        at = end;
    }
    return text;
}

// The handle keeps the address of task and the raw pointers to the header list, the form and the
// connect-to entries, so these must live until it is cleaned up. Plain strings are copied by
// libcurl. Options set later override earlier ones.
bool SetUp(Task& task, const Context& context, std::shared_ptr<curl_slist>& list) {
    const CurlApi& curl = Curl();
    CURL* easy = curl.easy_init();
    if (!easy) return false;
    task.easy = easy;
    const auto fail = [&] {
        curl.easy_cleanup(easy);
        task.easy = nullptr;
        return false;
    };
    // curl_easy_setopt is variadic and reads its argument by the option's type, hence the long and
    // curl_off_t casts and the L suffixes at the calls; a plain int could be misread.
    auto set = [&](CURLoption option, auto value) {
        return curl.easy_setopt(easy, option, value) == CURLE_OK;
    };

    // libcurl must not install its own signal handling in a plug-in: the
    // host owns the signals, and SIGPIPE is avoided by libcurl itself.
    if (!set(CURLOPT_NOSIGNAL, 1L)) return fail();
    if (!set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS))) return fail();
    if (!task.doh_url.empty() && !set(CURLOPT_DOH_URL, task.doh_url.c_str())) return fail();
    if (context.share) {
        if (!set(CURLOPT_SHARE, context.share) || !set(CURLOPT_SSL_SESSIONID_CACHE, 0L)) return fail();
        if (context.cookie_sharing && !set(CURLOPT_COOKIEFILE, "")) return fail();
    }
    // Without NOPROGRESS set to 0, libcurl would not call progress_callback at all, and neither an
    // abort nor a resume could be requested through it.
    if (task.has_progress) {
        if (!set(CURLOPT_NOPROGRESS, 0L) || !set(CURLOPT_XFERINFOFUNCTION, &progress_callback) ||
            !set(CURLOPT_XFERINFODATA, static_cast<void*>(&task)))
            return fail();
    } else if (!set(CURLOPT_NOPROGRESS, 1L)) {
        return fail();
    }
    if (!set(CURLOPT_HEADERFUNCTION, &header_callback) || !set(CURLOPT_HEADERDATA, static_cast<void*>(&task)))
        return fail();

    // These are all attempted before the set-up gives up.
    bool ok = set(CURLOPT_URL, task.url.c_str());
    if (task.header_list) ok &= set(CURLOPT_HTTPHEADER, task.header_list.get());
    if (!task.user_agent.empty()) ok &= set(CURLOPT_USERAGENT, task.user_agent.c_str());
    // An explicit referer is sent as given; without one, libcurl fills the header in itself when
    // it follows a redirect.
    if (!task.referer.empty())
        ok &= set(CURLOPT_REFERER, task.referer.c_str());
    else
        ok &= set(CURLOPT_AUTOREFERER, 1L);
    if (!task.range.empty()) ok &= set(CURLOPT_RANGE, task.range.c_str());
    // With a value of 30, a transfer that stays below 1 byte per second for 30 seconds fails, and
    // connecting gets the same 30 seconds. write_callback and progress_callback switch the limit
    // between 0 and 1 under this same condition.
    if (task.zero_speed_timeout > 0) {
        ok &= set(CURLOPT_LOW_SPEED_TIME, long(task.zero_speed_timeout));
        ok &= set(CURLOPT_CONNECTTIMEOUT, long(task.zero_speed_timeout));
        ok &= set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    }
    // The cap is in bytes per second and applies to each direction separately.
    if (task.max_speed > 0) {
        ok &= set(CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(task.max_speed));
        ok &= set(CURLOPT_MAX_SEND_SPEED_LARGE, curl_off_t(task.max_speed));
    }
    ok &= set(CURLOPT_BUFFERSIZE, 32768L);
    if (task.accept_encoding) ok &= set(CURLOPT_ACCEPT_ENCODING, "");
    // The system store; revocation is left to the TLS library's defaults
    // (NO_REVOKE only concerns a back end this build does not use).
    ok &= set(CURLOPT_SSL_VERIFYPEER, 1L);
    ok &= set(CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NO_REVOKE));
    ok &= set(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1));
    if (context.ca_file.empty()) {
        ok &= set(CURLOPT_CAINFO, kSystemCaFile);
    } else {
        // The added file takes the place of the system bundle, so the system directory is named as
        // well to keep the system certificates usable.
        ok &= set(CURLOPT_CAINFO, context.ca_file.c_str());
        ok &= set(CURLOPT_CAPATH, kSystemCaPath);
    }
    if (!context.connect_to.empty()) {
        curl_slist* entries = nullptr;
        const SystemCurlCalls* found = nullptr;
        try {
            // A runtime_error from the lookup becomes an ordinary set-up failure, with the handle
            // cleaned up.
            found = &SystemCurl();
        } catch (const std::runtime_error&) {
            return fail();
        }
        const SystemCurlCalls& lists = *found;
        for (const auto& entry : context.connect_to)
            entries = lists.slist_append(entries, entry.c_str());
        // libcurl stores the list pointer without copying the entries. The caller's list owns the
        // whole chain and frees it with the function that belongs to the append used above.
        list.reset(entries, lists.slist_free_all);
        ok &= set(CURLOPT_CONNECT_TO, entries);
    }
    if (!ok) return fail();

    if (!set(CURLOPT_FOLLOWLOCATION, 1L) || !set(CURLOPT_MAXREDIRS, 20L)) return fail();
    // Method 0 is GET, 1 a POST read from post_data, 2 HEAD and 3 a form POST. HEAD installs no
    // write callback and needs no sink; the others fail here if the sink has already gone.
    if (task.method == 2) {
        if (!set(CURLOPT_NOBODY, 1L)) return fail();
    } else {
        if (!set(CURLOPT_WRITEFUNCTION, &write_callback) ||
            !set(CURLOPT_WRITEDATA, static_cast<void*>(&task)))
            return fail();
        if (task.get_data.expired()) return fail();
        if (task.method == 0) {
            if (!set(CURLOPT_HTTPGET, 1L)) return fail();
        } else if (task.method == 1) {
            // The source is locked only to learn its size, which announces the body length;
            // read_callback locks it anew for each chunk.
            auto source = task.post_data.lock();
            if (!source) return fail();
            if (!set(CURLOPT_READFUNCTION, &read_callback) ||
                !set(CURLOPT_READDATA, static_cast<void*>(&task)) ||
                !set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(source->Size())) || !set(CURLOPT_POST, 1L))
                return fail();
        } else if (task.method == 3) {
            if (!task.form || !set(CURLOPT_HTTPPOST, task.form->first)) return fail();
        }
    }
    // The cookie file is loaded into and written from the shared store by
    // the worker itself; a handle never writes the file on its clean-up.
    if (!set(CURLOPT_COOKIEFILE, "")) return fail();
    for (const auto& line : task.cookies) {
        const CURLcode code = curl.easy_setopt(easy, CURLOPT_COOKIELIST, line.c_str());
        // A rejected cookie costs only a warning, and the transfer goes on without it. The record
        // holds the code alone, not the cookie line.
        if (code != CURLE_OK) {
            util::log::Logger(util::log::Severity::warning)
                << "failed to set cookie (code=" << int(code) << ")";
        }
    }
    if (task.proxy_type == kProxyNone) {
        // Also keeps the proxy variables of the environment out.
        if (!set(CURLOPT_PROXY, "")) return fail();
    } else {
        if (!set(CURLOPT_PROXYTYPE, curl_proxy_kind(task.proxy_type)) ||
            !set(CURLOPT_PROXY, task.proxy_server.c_str()) || !set(CURLOPT_PROXYPORT, long(task.proxy_port)))
            return fail();
        if (!task.proxy_user.empty()) {
            // This local string may end with its block, since libcurl copies it. A password
            // without a user name is not passed on.
            const std::string login = task.proxy_user + ":" + task.proxy_password;
            if (!set(CURLOPT_PROXYUSERPWD, login.c_str())) return fail();
        }
    }
    if (task.verbose) {
        if (!set(CURLOPT_VERBOSE, 1L) || !set(CURLOPT_DEBUGFUNCTION, &debug_callback)) return fail();
    }
    // Tuning comes last so that it can override every option set above.
    if (auto tune = task.tune.lock()) {
        if (!tune->OnTune(easy)) return fail();
    }
    return true;
}

// Called by write_callback at the first body chunk and by Classify for transfers without a body.
// The flag makes later calls return at once, so OnInfo runs no more than once per task. The easy
// handle must still exist.
void CompleteHeaders(Task& task) {
    if (task.headers_done) return;
    task.headers_done = true;
    const CurlApi& curl = Curl();
    Response& r = task.response;
    char* text = nullptr;
    if (curl.easy_getinfo(task.easy, CURLINFO_EFFECTIVE_URL, &text) == CURLE_OK && text)
        r.effective_url = text;
    text = nullptr;
    if (curl.easy_getinfo(task.easy, CURLINFO_CONTENT_TYPE, &text) == CURLE_OK && text) r.content_type = text;
    long status = 0;
    if (curl.easy_getinfo(task.easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) r.status = int32_t(status);
    if (r.status >= 200 && r.status <= 299) {
        double length = -1;
        // libcurl answers -1 when the server gave no length, and content_length then keeps its
        // earlier value.
        if (curl.easy_getinfo(task.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD, &length) == CURLE_OK &&
            length >= 0) {
            bool known = true;
            for (const auto& line : r.headers) {
                if (starts_with_nocase(line, "content-range")) {
                    const std::size_t slash = line.find('/');
                    if (slash != std::string::npos && slash + 1 < line.size() &&
                        std::isdigit(static_cast<unsigned char>(line[slash + 1]))) {
                        length = std::strtod(line.c_str() + slash + 1, nullptr);
                    } else {
                        known = false;
                    }
                    break;
                }
                if (starts_with_nocase(line, "content-encoding")) {
                    if (line.find("identity") != std::string::npos) continue;
                    // The announced length counts encoded bytes, whereas the sink may receive
                    // decoded ones, so it would not match what is written.
                    known = false;
                    break;
                }
            }
            if (known) r.content_length = static_cast<int64_t>(std::llround(length));
        }
    }
    if (auto info = task.info.lock()) info->OnInfo(r);
}

// Copies the response as it stands without asking libcurl, so fields that CompleteHeaders fills
// keep their defaults if it has not run yet. The sinks are not attached to the result.
Result PartialResult(const Task& task, int32_t kind, std::string message) {
    Result result;
    static_cast<Response&>(result) = task.response;
    result.kind = kind;
    result.message = std::move(message);
    return result;
}

// The result takes strong references to both sinks, which keeps them alive past this call.
// CompleteHeaders must run before the copy of the response, or a transfer without a body would
// report no URL, type or status.
Result Classify(Task& task, bool done, CURLcode code) {
    Result result;
    result.get_data = task.get_data.lock();
    result.post_data = task.post_data.lock();
    result.curl_code = int32_t(code);
    CompleteHeaders(task);
    static_cast<Response&>(result) = task.response;
    const auto failed = [&](const char* message) {
        result.kind = 1;
        result.message = message;
        return result;
    };
    const bool head = task.method == 2;
    if (!done) return failed("Program error");
    if (!head && !result.get_data) return failed("Write error");
    // A lost source makes read_callback abort, which libcurl reports as a callback abort. Testing
    // for it first gives the more exact message.
    if (task.method == 1 && !result.post_data) return failed("Read error");
    if (code == CURLE_WRITE_ERROR) {
        // A HEAD on a local file can end with a write error although the file was found, so it
        // counts as success with status 200.
        if (head && result.effective_url.rfind("file://", 0) == 0) {
            result.kind = 0;
            result.status = 200;
            return result;
        }
        return failed("Write error");
    }
    if (code == CURLE_READ_ERROR) return failed("Read error");
    if (code != CURLE_OK) {
        result.kind = 1;
        result.message = std::string(Curl().easy_strerror(code)) + " (" + std::to_string(int(code)) + ")";
        return result;
    }
    // Finish is reached only after an error-free transfer with a body sink; a false answer turns
    // the success into a failure. An HTTP error such as 404 still yields kind 0, so callers must
    // look at status.
    if (head || result.get_data->Finish()) {
        long status = 0;
        if (Curl().easy_getinfo(task.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
            return failed("Program error");
        result.kind = 0;
        result.status = int32_t(status);
        return result;
    }
    return failed("Write completion error");
}

} // namespace inet::transfer
