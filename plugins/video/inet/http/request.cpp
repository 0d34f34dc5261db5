// The text form of a result.
#include "plugins/video/inet/http/request.h"

#include "plugins/video/core/text/url.h"

namespace inet {

bool IsHeaderText(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fail the test
        // below 0x20; the cast lets it pass.
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
    }
    return true;
}

std::string Result::ToString() const {
    // Must precede the switch, whose default would turn -1 into "canceled (-4)".
    if (kind < 0) return "unexpected result";
    switch (kind) {
    case 0: {
        if (status >= 200 && status <= 299) return "success (" + std::to_string(status) + ")";
        std::string text = "server error (" + std::to_string(status) + ")";
        util::Url url;
        url.Parse(effective_url);
        if (url.valid()) text += " from " + url.host();
        return text;
    }
    case 1:
        return message.empty() ? "client error" : "client error: " + message;
    case 2:
        return "prepare failed";
    default:
        // Kinds from 3 up carry the cancel entry's index: 4 gives "canceled (1)", the second
        // entry.
        return "canceled (" + std::to_string(kind - 3) + ")";
    }
}

} // namespace inet
