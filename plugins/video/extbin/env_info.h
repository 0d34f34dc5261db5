// Where the outside programs' start-up descriptions are shown: the
// "env.extbin<N>" entries of the settings export, the text of the
// maintenance page's "Information" box, and the problem report opened in
// the browser through a short-lived local redirect page.
//
// Threads: the entries on the exporting thread, the rest on the main
// thread; the page's removal on a detached thread of its own.
#pragma once

#include <cstdint>
#include <string>

namespace extbin {

struct EnvEntry {
    std::string key;
    std::string value;
    uint32_t type = 4; // text
};

class env_extbin_info {
public:
    // The number of outside-program members.
    static std::size_t GetCount();
    // "env.extbin<index>" with that member's description; an index at or
    // beyond the count throws std::out_of_range "requested info item is out
    // of range".
    static EnvEntry GetEntry(std::size_t index);
};

// The members' non-empty descriptions, one per line; the first ": " of each
// becomes ":", a line feed and a tab.
std::string InformationText();

// The report address: base with the query "version", "env" (the
// modified-only settings export) and, when log is not empty, "log"; every
// byte outside the unreserved set percent-encoded.
std::string ReportAddress(const std::string& base, const std::string& log);
// The redirect page for the address (escaped where it is put in).
std::string ReportPage(const std::string& address);
// Writes the page to a new private temporary file, opens it in the browser
// and removes it after the page lifetime. A page that cannot be written is
// not opened; nothing is reported.
void OpenReportPage(const std::string& base, const std::string& log);
// The page lifetime in milliseconds (30000); tests shorten it.
void SetReportPageLifetimeForTest(int32_t ms);

} // namespace extbin
