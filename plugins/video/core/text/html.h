// Character references of HTML fragments (titles and descriptions of the
// sites). Pure functions; any thread.
#pragma once

#include <boost/regex_fwd.hpp>

#include <string>
#include <string_view>

namespace util {

// Decodes the named references of the table (case-sensitive, ";" required),
// then "&#xH;" and then "&#D;" (";" optional). A "&" that a reference
// produces can start a further one with the text after it, as for
// "&amp;lt;" → "<"; a name earlier in the table than the one that produced
// the "&" is not decoded again ("&amp;quot;" → "&quot;"). A numeric value
// keeps its low 16 bits, as one UTF-16 unit.
std::u16string DecodeHtmlEntities(std::u16string text);
// The same over UTF-8: invalid input sequences are skipped; unpaired
// surrogates in the result are dropped.
std::string DecodeHtmlEntities(std::string_view utf8);

class Url;

// Plain text of an HTML fragment: references decoded, links replaced by
// their absolute targets (resolved against base, which may be not valid),
// tags removed and white space tidied, to one line (single_line) or to
// paragraphs with CR LF line ends. Repeats until a pass changes nothing, so
// references that decoding produced are decoded too.
std::string HtmlToText(std::string_view html, bool single_line, const Url& base);
// The one compiled pattern of a whole link element, case-insensitive:
// '<a[^>]+href\s*=\s*"([^"]*)".*?>.*?</a>'; group 1 is the link target.
// HtmlToText replaces each match by the target resolved against its base.
const boost::regex& LinkPattern();

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// The text with every byte that starts no valid UTF-8 sequence replaced by
// U+FFFD, for texts shown to the user that came from anywhere.
std::string ValidUtf8(std::string_view text);

} // namespace util
