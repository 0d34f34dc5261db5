/*
 * Walks the text once, cutting at each separator, so "a,,b" split at a comma appends three
 * elements and empty text appends one.
 */
#include "foundation/zcl/containers/chain_list.h"

#include "foundation/zcl/stringLite.h"

namespace zcl {

void string_split_to_list(chain_list<stringLite>& out, const char* text, char separator) {
    for (;;) {
        const char* end = text;
        while (*end != 0 && *end != separator)
            ++end;
        out.insert_last(stringLite(text, std::size_t(end - text)));
        if (*end == 0) break;
        text = end + 1;
    }
}

} // namespace zcl
