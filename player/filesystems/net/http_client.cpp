// The HTTP request service: request objects that run through the HTTP file
// object of the HTTP file system.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/zcl/exceptions.h"
#include "player/filesystems/net/http_file.h"
#include "sdk/net/http_client.h"

namespace tamberlyne_io {
namespace {

// What both kinds of request hold and how they run.
struct request_body {
    std::string header_lines;
    std::vector<KV::httpRequest::formField> post_fields;
    std::vector<uint8_t> raw_body;
    std::string raw_body_type;
    bool use_raw_body = false;

    void add_header_line(const char* line) {
        // A control byte (CR and LF among them) could add a line to the
        // request; a TAB may stand in a value.
        for (const char* c = line; *c; ++c)
            if ((static_cast<unsigned char>(*c) < 0x20 && *c != '\t') || *c == 0x7F)
                throw zcl::exception_invalid_params();
        header_lines += line;
        header_lines += "\r\n";
    }

    file_ptr run(const char* method, const char* url, abort_callback& abort, bool keep_errors) const {
        auto* impl = new service_impl_t<file_http_impl>(method);
        file_ptr file = impl->as_file(); // owns it from here on
        impl->extra_headers = header_lines;
        impl->form_fields = post_fields;
        impl->raw_body = use_raw_body;
        impl->raw_body_bytes = raw_body;
        impl->raw_body_type = raw_body_type;
        impl->connect(url, abort, keep_errors);
        return file;
    }
};

// The operations both kinds of request answer, with the method they send.
template <typename Interface> class request_impl : public Interface {
public:
    void add_header_line(const char* line) override { m_body.add_header_line(line); }
    file_ptr perform(const char* url, abort_callback& abort) override { return m_body.run(method(), url, abort, false); }
    file_ptr perform_keep_errors(const char* url, abort_callback& abort) override {
        return m_body.run(method(), url, abort, true);
    }

protected:
    virtual const char* method() const = 0;
    request_body m_body;
};

class http_request_get_impl : public request_impl<http_request> {
    const char* method() const override { return "GET"; }
};

class http_request_post_impl : public request_impl<http_request_post_v2> {
public:
    void add_form_field(const char* name, const void* data, std::size_t size, const char* file_name,
                        const char* content_type) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_body.post_fields.push_back({name ? name : "", file_name ? file_name : "", content_type ? content_type : "",
                                      std::vector<uint8_t>(bytes, bytes + size)});
        m_body.use_raw_body = false;
    }
    void set_raw_body(const void* data, std::size_t size, const char* content_type) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_body.raw_body.assign(bytes, bytes + size);
        m_body.raw_body_type = content_type ? content_type : "";
        m_body.use_raw_body = true;
    }

private:
    const char* method() const override { return "POST"; }
};

class http_client_impl : public http_client {
public:
    service_ptr create_request(const char* method) override {
        if (std::strcmp(method, "GET") == 0) return service_ptr(new service_impl_t<http_request_get_impl>());
        if (std::strcmp(method, "POST") == 0) return service_ptr(new service_impl_t<http_request_post_impl>());
        throw zcl::exception_not_implemented();
    }
};

service_factory_single_t<http_client_impl, http_client> g_http_client;

} // namespace
} // namespace tamberlyne_io
