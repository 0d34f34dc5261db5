// Provider-backed file and HTTP request objects of the player.
#include "plugins/video/inet/providers/player_file.h"

#include <boost/algorithm/string.hpp>
#include <climits>

#include "foundation/zcl/exceptions.h"
#include "plugins/video/core/abort.h"
#include "sdk/service/exceptions.h"

namespace dp2tlyn {

// Each new event of a kind overwrites the one before. The payload must hold exactly the type cast
// to, or any_cast throws. Returning false lets the event travel on to other sinks.
bool UpstreamSink::Handle(data::provider::notify::Event& event) {
    std::lock_guard lock(m_lock);
    if (event.kind == data::provider::notify::HttpResponse)
        m_response = std::any_cast<const inet::Response&>(event.payload);
    else if (event.kind == data::provider::notify::Error)
        m_error = std::any_cast<const std::string&>(event.payload);
    return false;
}

// Returns a copy made under the lock, since the posting thread may replace the response at any
// moment.
inet::Response UpstreamSink::Response() {
    std::lock_guard lock(m_lock);
    return m_response;
}

std::optional<std::string> UpstreamSink::Error() {
    std::lock_guard lock(m_lock);
    return m_error;
}

File::File(std::string url, bool allow_server_error, std::string headers)
    : m_url(std::move(url)), m_allowServerError(allow_server_error), m_headers(std::move(headers)) {}

// The new count is kept in a local because no member may be touched after the delete.
int File::release() noexcept {
    const int now = --m_count;
    if (now == 0) delete this;
    return now;
}

bool File::service_query(service_ptr& out, const GUID& guid) {
    if (guid == tamberlyne_io::file::class_guid) {
        out = static_cast<tamberlyne_io::file*>(this);
        return true;
    }
    // The reply is a member of this file and forwards its add_ref and release here, so a caller
    // holding just the reply keeps the whole file alive.
    if (guid == tamberlyne_io::http_reply::class_guid) {
        out = static_cast<tamberlyne_io::http_reply*>(&m_reply);
        return true;
    }
    return false;
}

// The first call opens the provider, probes it and records the response. Later calls, from seek
// and reopen, find m_provider set and only replace the reader, so m_response stays as the first
// open left it.
void File::OpenAt(int64_t position, tamberlyne_io::abort_callback& abort) {
    const util::abort::Tlyn token(abort);
    auto fail = [&] {
        throw tamberlyne_io::exception_io(
            ("could not create reader at " + std::to_string(position) + " for " + m_url).c_str());
    };
    if (m_provider) {
        // The old reader goes before the new one is made. If creation fails the file has no
        // reader, and read throws exception_io_no_data until a later OpenAt succeeds.
        m_reader.reset();
        m_reader = m_provider->CreateReader(position, token, nullptr);
        if (!m_reader) fail();
        return;
    }
    auto& factory = data::provider::TheFactory();
    // The root node refers to the sink weakly, so this local pointer must live until the error and
    // response have been taken from it below.
    auto sink = std::make_shared<UpstreamSink>();
    auto root = factory.CreateRoot(sink);
    auto options = std::make_shared<ctx::MutableImplMT>();
    options->Set("allow_server_error", m_allowServerError ? "true" : "false");
    if (!m_headers.empty()) options->Set("http_headers", m_headers);
    m_provider = factory.Open(m_url, root, options);
    if (!m_provider) fail();
    auto first = m_provider->CreateReader(position, token, nullptr);
    if (!first) return;
    // One byte makes the provider start the transfer and take the headers.
    char scratch;
    first->Read(&scratch, 1, token);
    // The probe has used up a byte, so a fresh reader is made at the same position; otherwise an
    // open at 0 would hand the caller the data from byte 1.
    first.reset();
    m_reader = m_provider->CreateReader(position, token, nullptr);
    if (!m_reader) fail();
    // The provider's own error text is checked before the status, as it takes precedence when both
    // are present.
    if (auto error = sink->Error()) throw tamberlyne_io::exception_io(error->c_str());
    m_response = sink->Response();
    // 200 to 299 pass; a 404 throws unless the file was made with allow_server_error.
    if (!m_allowServerError && (m_response.status < 200 || m_response.status > 299))
        throw tamberlyne_io::exception_io(
            ("received non-2xx HTTP status code: " + std::to_string(m_response.status)).c_str());
}

std::size_t File::read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback& abort) {
    // The reader counts in int32_t, so a request above 2147483647 bytes is rejected before the
    // cast could change it.
    if (bytes > std::size_t(INT32_MAX)) throw zcl::exception_overflow();
    if (!m_reader) throw tamberlyne_io::exception_io_no_data();
    const util::abort::Tlyn token(abort);
    const int32_t n = m_reader->Read(buffer, int32_t(bytes), token);
    if (n >= 0) return std::size_t(n);
    // A cancelled read may come back with another negative code, so the abort state is tested too,
    // and the caller sees an abort and not an I/O error.
    if (n == data::kInterrupted || abort.is_aborting()) throw tamberlyne_io::exception_aborted();
    throw tamberlyne_io::exception_io(("read failed (" + std::to_string(n) + ") for " + m_url).c_str());
}

void File::write(const void*, std::size_t, tamberlyne_io::abort_callback&) {
    throw tamberlyne_io::exception_io_denied();
}

tamberlyne_io::t_filesize File::get_size(tamberlyne_io::abort_callback& abort) {
    if (!m_provider) throw tamberlyne_io::exception_io_no_data();
    const int64_t size = m_provider->Size(util::abort::Tlyn(abort));
    // A negative size means the provider does not know it; it is mapped before the cast to a file
    // size.
    return size < 0 ? tamberlyne_io::filesize_invalid : tamberlyne_io::t_filesize(size);
}

tamberlyne_io::t_filesize File::get_position(tamberlyne_io::abort_callback& abort) {
    if (!m_reader) throw tamberlyne_io::exception_io_no_data();
    return tamberlyne_io::t_filesize(m_reader->Tell(util::abort::Tlyn(abort)));
}

void File::resize(tamberlyne_io::t_filesize, tamberlyne_io::abort_callback&) {
    throw tamberlyne_io::exception_io_denied();
}

// Seeking does not move the current reader but replaces it with one created at the new position.
// Before the first open, can_seek throws exception_io_no_data, and so does this.
void File::seek(tamberlyne_io::t_filesize position, tamberlyne_io::abort_callback& abort) {
    if (!can_seek()) throw tamberlyne_io::exception_io_object_not_seekable();
    OpenAt(int64_t(position), abort);
}

bool File::can_seek() {
    if (!m_provider) throw tamberlyne_io::exception_io_no_data();
    // Only the value 1 counts as seekable; every other answer is treated as no.
    return m_provider->Seekable() == 1;
}

void File::Reply::get_status_text(zcl::string_base& out) {
    const auto& headers = m_file.m_response.headers;
    if (headers.empty()) throw tamberlyne_io::exception_io_net();
    out.set_bounded(headers.front().c_str());
}

// The first matching line wins, and out is left alone when none matches. Names compare without
// case, and the value is trimmed.
bool File::Reply::find_header(const char* name, zcl::string_base& out) {
    const std::string wanted(name);
    for (const auto& line : m_file.m_response.headers) {
        const auto colon = line.find(':');
        // For "Content-Type: text/html" the colon is at 12, so only a 12-character name goes on to
        // the comparison. Lines without a colon are passed over.
        if (colon == std::string::npos || colon != wanted.size()) continue;
        if (!boost::iequals(line.substr(0, colon), wanted)) continue;
        out.set_bounded(boost::trim_copy(line.substr(colon + 1)).c_str());
        return true;
    }
    return false;
}

bool File::Reply::find_header_all(const char*, std::vector<std::string>&) {
    throw zcl::exception_not_implemented();
}

void HttpRequest::add_header_line(const char* line) {
    // The separator goes between lines only: adding "A: 1" and "B: 2" gives "A: 1", LF, "B: 2",
    // with no LF at the end.
    if (!m_headers.empty()) m_headers += '\n';
    m_headers += line;
}

tamberlyne_io::file_ptr HttpRequest::perform(const char* url, tamberlyne_io::abort_callback& abort) {
    // A new File has a count of 0, and this pointer takes the first reference. If OpenAt throws,
    // the pointer's release deletes the file.
    service_ptr_t<File> file(new File(url, false, m_headers));
    file->OpenAt(0, abort);
    return tamberlyne_io::file_ptr(file.get_ptr());
}

// Differs from perform only in the flag: a 404 answer comes back as a file whose status and
// headers can be read through its reply.
tamberlyne_io::file_ptr HttpRequest::perform_keep_errors(const char* url,
                                                         tamberlyne_io::abort_callback& abort) {
    service_ptr_t<File> file(new File(url, true, m_headers));
    file->OpenAt(0, abort);
    return tamberlyne_io::file_ptr(file.get_ptr());
}

int HttpRequest::release() noexcept {
    const int now = --m_count;
    if (now == 0) delete this;
    return now;
}

bool HttpRequest::service_query(service_ptr& out, const GUID& guid) {
    if (guid == tamberlyne_io::http_request::class_guid) {
        out = static_cast<tamberlyne_io::http_request*>(this);
        return true;
    }
    return false;
}

} // namespace dp2tlyn
