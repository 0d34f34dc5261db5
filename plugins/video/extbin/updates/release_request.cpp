// The shared part of the release requests.
#include "plugins/video/extbin/updates/release_request.h"

#include <cctype>
#include <stdexcept>

#include "plugins/video/extbin/updates/https_fetch.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"

namespace acfu {

void WriteMeta(file_info& info, const char* name, const std::string& value) {
    info.replace_meta_field(name, value.c_str());
}

void WriteInfo(file_info& info, const char* name, const std::string& value) {
    info.replace_info_field(name, value.c_str());
}

namespace reply {

util::json::Value Parse(const std::string& body) {
    std::size_t skip = 0;
    // compare clamps its range to the body, so a reply shorter than three bytes, even an empty
    // one, simply does not match and reaches the reader whole.
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) skip = 3;
    // The plug-in's reader: its nesting is bounded, its stacks sound and its
    // numbers kept digit for digit.
    try {
        return util::json::read_document(std::string_view(body).substr(skip));
    } catch (const std::runtime_error& e) {
        // Read errors become data errors here, while a well-formed reply of the wrong shape is
        // reported by the request classes as std::logic_error.
        throw tamberlyne_io::exception_io_data(e.what());
    }
}

std::string Compact(const util::json::Value& value) {
    return util::json::write(value);
}

const util::json::Value* Member(const util::json::Value& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const util::json::Object& members = object.get_obj();
    // The result points into the object itself and is good only while that object lives unchanged.
    const auto found = members.find(name);
    return found == members.end() ? nullptr : &found->second;
}

bool IsSuccessStatus(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string rest = line.substr(space + 1);
    // An HTTP/2 (or later) status line carries no reason phrase.
    if (line.compare(0, 5, "HTTP/") == 0 && line.compare(0, 6, "HTTP/1") != 0) {
        std::size_t end = 0;
        while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end])))
            ++end;
        // The whole run of digits has to match: "HTTP/2 200 " gives "200" and passes, "HTTP/2
        // 2000" gives "2000" and fails.
        return rest.substr(0, end) == "200";
    }
    return rest.compare(0, 4, "200 ") == 0;
}

void Run(const std::string& url, const util::abort::Abort& abort,
         const std::function<void(const util::json::Value&)>& process) {
    std::string body;
    body.reserve(256);
    const inet::Result result = extbin::Fetch(
        url,
        [&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        },
        abort);
    // A failed transfer may have left part of a body, so it is reported before anything is parsed.
    if (result.kind != 0) throw tamberlyne_io::exception_io_net(extbin::FailureText(result));
    // Parsing comes before the status test, because an error reply may carry its "message". An
    // HTML page sent with status 502 is therefore reported as a read error, not by its status.
    const util::json::Value document = Parse(body);
    const std::string status = extbin::StatusLine(result);
    if (IsSuccessStatus(status)) {
        process(document);
        return;
    }
    // Member gives null for a root that is no object, so such an error reply falls through to the
    // text with the status line.
    if (const util::json::Value* message = Member(document, "message"); message && message->is_string())
        throw tamberlyne_io::exception_io_data(message->get_str());
    throw tamberlyne_io::exception_io_data("unexpected response; HTTP status: " + status);
}

} // namespace reply

} // namespace acfu
