// The shared part of the release requests.
#include "plugins/video/extbin/updates/release_request.h"

#include <cctype>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "plugins/video/core/json/json_reader.h"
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

rapidjson::Document Parse(const std::string& body) {
    std::size_t skip = 0;
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) skip = 3;
    // The document is built through a reader that bounds the nesting: the
    // document's own parse, and the writing and walking of its values,
    // recurse once per level.
    rapidjson::Document document;
    rapidjson::ParseResult result;
    auto generate = [&](rapidjson::Document& handler) {
        rapidjson::MemoryStream memory(body.data() + skip, body.size() - skip);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
        util::json::DepthLimited<rapidjson::Document> limited{handler};
        util::json::Reader reader;
        result = reader.Parse<rapidjson::kParseDefaultFlags>(stream, limited);
        return !result.IsError();
    };
    document.Populate(generate);
    if (result.IsError())
        throw tamberlyne_io::exception_io_data("error(" + std::to_string(result.Offset()) +
                                               "): " + rapidjson::GetParseError_En(result.Code()));
    return document;
}

std::string Compact(const rapidjson::Value& value) {
    util::json::StringBuffer buffer;
    util::json::Writer writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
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
        return rest.substr(0, end) == "200";
    }
    return rest.compare(0, 4, "200 ") == 0;
}

void Run(const std::string& url, const util::abort::Abort& abort,
         const std::function<void(const rapidjson::Value&)>& process) {
    std::string body;
    body.reserve(256);
    const inet::Result result = extbin::Fetch(
        url,
        [&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        },
        abort);
    if (result.kind != 0) throw tamberlyne_io::exception_io_net(extbin::FailureText(result));
    const rapidjson::Document document = Parse(body);
    const std::string status = extbin::StatusLine(result);
    if (IsSuccessStatus(status)) {
        process(document);
        return;
    }
    if (document.IsObject()) {
        const auto message = document.FindMember("message");
        if (message != document.MemberEnd() && message->value.IsString())
            throw tamberlyne_io::exception_io_data(std::string(message->value.GetString()));
    }
    throw tamberlyne_io::exception_io_data("unexpected response; HTTP status: " + status);
}

} // namespace reply

} // namespace acfu
