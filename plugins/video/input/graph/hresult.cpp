// The English texts of the graph's result codes.
#include "plugins/video/input/graph/hresult.h"

#include <cstdio>

namespace graph {
namespace {

// Turns a result code into English text by scanning a constant table from the top and stopping at
// the first equal code. HResultText does the lookup and builds a fallback text for codes the table
// lacks, so a caller gets a non-empty string for every value. DsErrorText runs on top of it and
// filters the result, so a new table row reaches both functions at once. Nothing here changes
// after start-up, which is why no lock is needed.
struct Entry {
    // Matched by exact value, success codes included; a second row with the same code would never
    // be reached.
    HRESULT code;
    const char* text;
};

// Raw texts as the system gives them: ending with CR LF.
constexpr Entry kTexts[] = {
    {S_OK, "The operation completed successfully.\r\n"},
    {S_FALSE, "The operation completed, with a result of false.\r\n"},
    {E_NOTIMPL, "Not implemented\r\n"},
    {E_NOINTERFACE, "No such interface supported\r\n"},
    {E_POINTER, "Invalid pointer\r\n"},
    {E_ABORT, "Operation aborted\r\n"},
    {E_FAIL, "Unspecified error\r\n"},
    {E_UNEXPECTED, "Catastrophic failure\r\n"},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {E_INVALIDARG, "The parameter is incorrect.\r\n"},
    {HResultFromWin32(126), "The specified module could not be found.\r\n"},
    {HResultFromWin32(127), "The specified procedure could not be found.\r\n"},
    {REGDB_E_CLASSNOTREG, "Class not registered\r\n"},
    {E_ACCESSDENIED, "Access is denied.\r\n"},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class\r\n"},
    {VFW_S_NO_MORE_ITEMS, "The end of the list has been reached.\r\n"},
    {VFW_S_STATE_INTERMEDIATE, "The state transition has not completed.\r\n"},
    {VFW_E_INVALIDMEDIATYPE, "The specified media type is invalid.\r\n"},
    {VFW_E_NO_ALLOCATOR, "No sample buffer allocator is available.\r\n"},
    {VFW_E_NOT_CONNECTED, "The operation cannot be performed because the pins are not connected.\r\n"},
    {VFW_E_NOT_COMMITTED, "Cannot allocate a sample when the allocator is not active.\r\n"},
    {VFW_E_NOT_FOUND, "An object or name was not found.\r\n"},
    {VFW_E_CANNOT_RENDER, "No combination of filters could be found to render the stream.\r\n"},
    {VFW_E_ALREADY_CONNECTED, "The operation cannot be performed because the pins are already connected.\r\n"},
    {VFW_E_TYPE_NOT_ACCEPTED, "This pin cannot use the supplied media type.\r\n"},
    {VFW_E_WRONG_STATE, "The operation could not be performed because the filter is in the wrong state.\r\n"},
    {VFW_E_NO_ACCEPTABLE_TYPES, "There is no common media type between these pins.\r\n"},
    {VFW_E_INVALID_DIRECTION, "The pin's direction does not fit the operation.\r\n"},
    {VFW_E_NOT_STOPPED, "The operation cannot be performed because the filter is not stopped.\r\n"},
    {VFW_E_NOT_IN_GRAPH, "The filter is not in a graph.\r\n"},
    {VFW_E_TIMEOUT, "The time-out period has elapsed.\r\n"},
    {VFW_E_UNKNOWN_FILE_TYPE, "The media type of this file is not recognized.\r\n"},
    {VFW_E_CANNOT_CONNECT, "No combination of intermediate filters could be found to make the connection.\r\n"},
    {VFW_E_SAMPLE_TIME_NOT_SET, "No time stamp has been set for this sample.\r\n"},
    {VFW_E_NO_TIME_FORMAT, "The time format is not supported.\r\n"},
    {VFW_E_DUPLICATE_NAME, "A filter with this name already exists in the graph.\r\n"},
};

} // namespace

// Returns a fresh copy, so trimming never touches the table.
std::string HResultText(HRESULT hr) {
    for (const Entry& e : kTexts)
        if (e.code == hr) {
            std::string text = e.text;
            // The size test comes first because size() - 2 would wrap around for a shorter text.
            // Just one final CR LF goes: the 17 characters of "Not implemented\r\n" become 15.
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
            return text;
        }
    // The longest result is 16 characters of prefix, 8 digits and the terminator, 25 bytes in all.
    char buffer[48];
    // The cast gives %X the unsigned argument it expects and keeps the bit pattern: -1 prints as
    // 0xFFFFFFFF.
    std::snprintf(buffer, sizeof buffer, "Unknown error 0x%08X", static_cast<unsigned>(hr));
    return buffer;
}

// Breaks are dropped, not replaced by a space, so words parted only by a break would run together.
std::string DsErrorText(HRESULT hr) {
    std::string text = HResultText(hr);
    std::string out;
    // Filtering can only shorten the text, so this one reservation is enough.
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

} // namespace graph
