// The domain a cookie taken from a host is scoped to: the host's registrable
// domain (one label below its public suffix) as the system's public suffix
// list tells it, so that a pasted cookie never belongs to a whole suffix such
// as "co.uk". Any thread; the list is read once per process.
#pragma once

#include <string>

namespace inet {

// "name.co.uk" for "www.name.co.uk", "h.test" for "a.b.www.h.test". The host
// itself for an IP literal (bracketed or not), for a name the suffix list
// does not know ("localhost"), and when the suffix library cannot be opened.
// Empty for a public suffix itself ("co.uk", "com") and for text that is no
// host name (an empty label, a blank, ';', '=', a control byte or a NUL):
// no cookie may be scoped to either. host is expected lower case, as
// util::Url gives it. Never throws for a host's text.
std::string RegistrableDomain(const std::string& host);

} // namespace inet
