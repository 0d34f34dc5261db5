// Making HTTP requests from any component: GET or POST with extra header
// lines and a body (form fields or raw bytes); the reply is read as a file
// whose http_reply part gives the status text and headers.
#pragma once

#include <cstddef>

#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {

// One request; used by one thread at a time.
class http_request : public service_base {
    TAM_SERVICE_INTERFACE(http_request, service_base,
                          {0x48580056, 0x2C5F, 0x45A8, {0xB8, 0x6E, 0x05, 0x83, 0x55, 0x3E, 0xAA, 0x4F}})
public:
    // Position 3. Appends a header line (without line end); a line holding
    // a control byte other than TAB (CR and LF among them):
    // zcl::exception_invalid_params, earlier lines stay.
    virtual void add_header_line(const char* line) = 0;
    // Position 4. Runs the request; HTTP error statuses throw the
    // exception_io kinds of the network runner. Blocks.
    virtual file_ptr perform(const char* url, abort_callback& abort) = 0;
    // Position 5. As perform, but an HTTP error reply is returned as the
    // file, for its http_reply part.
    virtual file_ptr perform_keep_errors(const char* url, abort_callback& abort) = 0;
};

// A POST request: form fields, sent as multipart form data.
class http_request_post : public http_request {
    TAM_SERVICE_INTERFACE(http_request_post, http_request,
                          {0x95309335, 0xD301, 0x4946, {0x99, 0x27, 0x2D, 0xB7, 0x9B, 0x22, 0x46, 0x9C}})
public:
    // Position 6. Appends a field (copied); the fields become the body again
    // after a set_raw_body. file_name and content_type may be null.
    virtual void add_form_field(const char* name, const void* data, std::size_t size, const char* file_name,
                                const char* content_type) = 0;
};

// A POST request that can also send raw bytes as its body.
class http_request_post_v2 : public http_request_post {
    TAM_SERVICE_INTERFACE(http_request_post_v2, http_request_post,
                          {0xE254B804, 0xEAC5, 0x4BE0, {0x99, 0x4D, 0x53, 0x1C, 0x17, 0xEA, 0xFD, 0x37}})
public:
    // Position 7. The body becomes a copy of the bytes with this content
    // type (null: none), until the next add_form_field.
    virtual void set_raw_body(const void* data, std::size_t size, const char* content_type) = 0;
};

// The service that makes requests. Any thread.
class http_client : public service_base {
    TAM_SERVICE_INTERFACE(http_client, service_base,
                          {0x3B5FFE0C, 0xD75A, 0x491E, {0xBB, 0x6F, 0x10, 0x3F, 0x73, 0x1E, 0x81, 0x84}})
public:
    // Position 3. "GET" gives an http_request, "POST" an
    // http_request_post_v2 (exact case); anything else:
    // zcl::exception_not_implemented.
    virtual service_ptr create_request(const char* method) = 0;
};

} // namespace tamberlyne_io
