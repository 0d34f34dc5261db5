// Media types as HTTP headers and UPnP protocol lists write them: the type
// and subtype, then ";"-separated parameters.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace KV {

struct mediaType {
    std::string type; // type and subtype as written
    std::map<std::string, std::string> params;
};

// The text before the first ";" without surrounding white space, then each
// parameter (";" inside double quotes does not separate) as name "=" value,
// both trimmed, double quotes removed from the value; no "=" gives an empty
// value.
mediaType parseMediaType(std::string_view text);
// The types are equal ignoring ASCII case and every parameter of b is in a
// with an equal value.
bool mediaTypeMatches(std::string_view a, std::string_view b);
// The type's text before ";" without trailing spaces equals one of the
// ";"-separated entries of list, ignoring ASCII case.
bool mediaTypeIn(std::string_view type, std::string_view list);
// Equality ignoring ASCII case.
bool equalNoCaseASCII(std::string_view a, std::string_view b);

} // namespace KV
