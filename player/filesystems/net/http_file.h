// The file that the HTTP file system hands out for one http or https
// resource: a remote media file read and seeked by byte ranges, or an
// endless radio stream whose ICY stream titles become live track info. Each
// blocking operation runs under the caller's abort_callback through the
// network runner. One thread at a time uses an object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/kv/net/file_http.h"
#include "sdk/filesystem/file.h"
#include "sdk/filesystem/file_dynamicinfo.h"
#include "sdk/filesystem/http_reply.h"

namespace tamberlyne_io {

class file_http_impl : public file_v2, public file_dynamicinfo_v2, public stream_receive, public http_reply {
public:
    using t_service_interfaces =
        service_interface_list<http_reply, file_dynamicinfo_v2, file_v2, stream_receive>;

    // "GET" or "POST".
    explicit file_http_impl(std::string method);
    // A connection that can carry another request goes back to the pool.
    ~file_http_impl();

    // What an HTTP request service adds before connect: header lines (each
    // ending in CR LF), and a body (raw bytes with a type, or form fields).
    std::string extra_headers;
    bool raw_body = false;
    std::vector<uint8_t> raw_body_bytes;
    std::string raw_body_type;
    std::vector<KV::httpRequest::formField> form_fields;

    // Opens url from its start. With accept_error_statuses an error reply
    // is kept and answered (status text, headers) instead of thrown. A
    // failure on a pooled connection is repeated on the next one. Network
    // failures throw exception_io kinds; an abort exception_aborted.
    void connect(const std::string& url, abort_callback& abort, bool accept_error_statuses);

    // file
    t_filesize get_size(abort_callback& abort) override;
    t_filesize get_position(abort_callback& abort) override;
    void resize(t_filesize, abort_callback&) override;
    // exception_io_object_not_seekable unless can_seek(); beyond a known
    // size KV::invalid_input.
    void seek(t_filesize position, abort_callback& abort) override;
    bool can_seek() override;
    bool get_content_type(zcl::string_base& out) override;
    t_filetimestamp get_timestamp(abort_callback& abort) override;
    // Connects again from the start, unless the position is 0.
    void reopen(abort_callback& abort) override;
    bool is_remote() override { return true; }
    // Reads until n bytes or the end of the resource.
    std::size_t read(void* buffer, std::size_t bytes, abort_callback& abort) override;
    void write(const void*, std::size_t, abort_callback&) override;

    // file_v2: the reply's headers and final URL (http_reply_info).
    service_ptr get_extra_object(abort_callback& abort) override;
    t_filestats2 get_stats2(uint32_t flags, abort_callback& abort) override;

    // file_dynamicinfo_v2
    bool get_static_info(file_info& out) override;
    bool is_dynamic_info_enabled() override;
    bool get_dynamic_info(file_info& out) override;
    bool get_dynamic_info_v2(file_info& out, t_filesize& offset) override;

    // stream_receive: returns once some bytes have arrived.
    std::size_t receive(void* buffer, std::size_t bytes, abort_callback& abort) override;

    // http_reply
    void get_status_text(zcl::string_base& out) override;
    bool find_header(const char* name, zcl::string_base& out) override;
    bool find_header_all(const char* name, std::vector<std::string>& out) override;

    // The file as its main interface.
    file_ptr as_file() { return file_ptr(static_cast<file*>(static_cast<file_v2*>(this))); }

private:
    void connect_internal(abort_callback& abort);
    std::size_t read_ex(void* buffer, std::size_t bytes, bool partial, abort_callback& abort);
    void report_station();

    const std::string m_method;
    KV::fileHttp m_reader;
    std::string m_url;
    std::string m_pool_key;
    t_filetimestamp m_timestamp = 0;
    bool m_seeking_allowed = true;
    bool m_want_icy = false;
};

} // namespace tamberlyne_io
