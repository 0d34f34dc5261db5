// What a file opened over HTTP answers about the reply it reads: the status
// text and the reply's headers.
#pragma once

#include <string>
#include <vector>

#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

namespace tamberlyne_io {

// A part of the file objects of the HTTP file system. Same thread rules as
// the file; nothing blocks.
class http_reply : public service_base {
    TAM_SERVICE_INTERFACE(http_reply, service_base,
                          {0x7F02BF78, 0x5C98, 0x4D6D, {0x83, 0x6B, 0xB7, 0x77, 0xA4, 0xA3, 0x3E, 0xE5}})
public:
    // Position 3. The reason phrase of the status line ("Unspecified HTTP
    // Response" when the server sent none).
    virtual void get_status_text(zcl::string_base& out) = 0;
    // Position 4. The first value of the header (name in any ASCII case);
    // false when the reply has none.
    virtual bool find_header(const char* name, zcl::string_base& out) = 0;
    // Position 5. Every value of the header in reply order; false when none.
    virtual bool find_header_all(const char* name, std::vector<std::string>& out) = 0;
};

} // namespace tamberlyne_io
