// Parsing and evaluating the hosts filter's directive list.
#include "plugins/video/tasks/settings/hosts_filter.h"

#include <optional>

#include "plugins/video/core/log/log_core.h"

namespace settings::hosts {

using util::log::Severity;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Wider than IsBlank on purpose: trimming must also take the CR left by CR LF line ends, while
// only spaces and tabs may separate hosts.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsLabelStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsLabelChar(char c) { return IsLabelStart(c) || c == '-'; }

// The result still points into the caller's text; Parse relies on that to work out the indent.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The size test comes first because the subtraction would wrap for a suffix longer than s.
bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Reads one host at pos; on success pos stands after it. On failure the
// failing position (0-based) comes back.
std::optional<std::size_t> ReadHost(std::string_view line, std::size_t& pos) {
    // Works on a copy, so pos stays at the start of the host when reading fails.
    std::size_t p = pos;
    if (p < line.size() && line[p] == '.') ++p;
    // Each round starts where a label must begin, so a doubled or final dot fails just after the
    // dot. In "allow a.test." that is index 13, reported as column 14.
    for (;;) {
        // A label.
        if (p >= line.size() || !IsLabelStart(line[p])) return p;
        std::size_t end = p + 1;
        while (end < line.size() && IsLabelChar(line[end])) ++end;
        // It must not end with a hyphen: the label stops at its last
        // letter, digit or underscore and the hyphen is what fails.
        while (line[end - 1] == '-') --end;
        p = end;
        if (p < line.size() && line[p] == '.') {
            ++p;
            continue;
        }
        // Success says only that a host ended here. For "allow a-.test" pos stops on the hyphen at
        // index 7, and the blank check in ParseLine then fails there, giving column 8.
        pos = p;
        return std::nullopt;
    }
}

// The directive of one trimmed, non-comment line, or the failing column.
std::optional<std::size_t> ParseLine(std::string_view line, Directive& out) {
    std::size_t pos;
    // Keywords are compared with case, and only as a prefix. "allowed all" passes this test and
    // fails at index 5, where a blank has to follow.
    if (line.substr(0, 5) == "allow") {
        out.allow = true;
        pos = 5;
    } else if (line.substr(0, 4) == "deny") {
        out.allow = false;
        pos = 4;
    } else {
        // This is a failure at position 0, not success; success is the empty optional.
        return 0;
    }
    // The body runs at least once, so a keyword without a host fails: "deny" gives index 4. The
    // line comes trimmed, so blanks after the last host cannot cause a false error.
    do {
        if (pos >= line.size() || !IsBlank(line[pos])) return pos;
        while (pos < line.size() && IsBlank(line[pos])) ++pos;
        const std::size_t start = pos;
        if (auto failed = ReadHost(line, pos)) return failed;
        // Hosts read before a later failure stay in out; Parse discards the whole directive in
        // that case.
        out.hosts.emplace_back(line.substr(start, pos - start));
    } while (pos < line.size());
    return std::nullopt;
}

void LogSyntaxError(const SyntaxError& error) {
    util::log::Logger(Severity::warning) << "syntax error in hosts filter on line " << error.line << ", column "
                                         << error.column;
}

std::string NormalHost(std::string_view host) {
    std::string name = Lower(host);
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

// Both arguments must be lower-case already. The added dot keeps matches on label borders:
// "d.test" matches "w.d.test" but not "xd.test". The pattern ".d.test" does not match the bare
// "d.test", which is shorter than the suffix.
bool Matches(const std::string& pattern, const std::string& name) {
    if (pattern == "all") return true;
    if (!pattern.empty() && pattern.front() == '.') return EndsWith(name, pattern);
    return name == pattern || EndsWith(name, "." + pattern);
}

} // namespace

DirectiveList Parse(std::string_view text) {
    DirectiveList list;
    int number = 0;
    std::size_t start = 0;
    // The test includes the end of the text, so a last line without a newline is read too. After
    // it start is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        ++number;
        const std::string_view raw = text.substr(start, end - start);
        const std::string_view line = Trim(raw);
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        Directive directive;
        directive.line = number;
        directive.text = std::string(line);
        // Columns count from the first character of the line as written, so
        // that an editor can put its caret there.
        const std::size_t indent = std::size_t(line.data() - raw.data());
        // For "  deny *" the indent is 2 and the failing index 5, so the column is 2 + 5 + 1 = 8.
        if (auto failed = ParseLine(line, directive))
            list.errors.push_back({number, int(indent + *failed) + 1});
        else
            list.directives.push_back(std::move(directive));
    }
    return list;
}

namespace {

// The answer of the list; with trace, the log lines of an evaluation.
bool Decide(const DirectiveList& list, std::string_view host, bool trace) {
    const std::string name = NormalHost(host);
    // Stands when nothing matches, so an empty list, or one with only bad lines, allows every
    // host.
    bool allow = true;
    for (const auto& directive : list.directives) {
        if (trace) util::log::Logger(Severity::debug) << "processing directive " << directive.text;
        for (const auto& pattern : directive.hosts) {
            if (!Matches(Lower(pattern), name)) {
                if (trace)
                    util::log::Logger(Severity::debug) << "matching to (partial) domain name " << pattern
                                                       << ": does not match";
                continue;
            }
            allow = directive.allow;
            if (trace)
                util::log::Logger(Severity::debug) << "matching to (partial) domain name " << pattern
                                                   << ": matched, intermediate result: "
                                                   << (allow ? "allow" : "deny");
            // Leaves only this directive's hosts; later directives can still overturn the answer.
            // For "a.test", the lines "deny a.test", "allow all", "deny .test" give deny, allow,
            // deny.
            break;
        }
    }
    return allow;
}

} // namespace

bool Allows(const DirectiveList& list, std::string_view host) { return Decide(list, host, false); }

bool Evaluate(std::string_view text, std::string_view host) {
    util::log::Logger(Severity::debug) << "applying hosts filter to the host " << host;
    const DirectiveList list = Parse(text);
    for (const auto& error : list.errors) LogSyntaxError(error);
    const bool allow = Decide(list, host, true);
    util::log::Logger(Severity::debug) << "hosts filter result: " << (allow ? "allow" : "deny");
    return allow;
}

void Validate(std::string_view text, const std::function<void(int line, int column)>& on_error) {
    // The loop binds to a member of the temporary list, which keeps the whole list alive until the
    // loop ends. Each error is logged before it is reported, so a throwing on_error still leaves
    // its line in the log.
    for (const auto& error : Parse(text).errors) {
        LogSyntaxError(error);
        if (on_error) on_error(error.line, error.column);
    }
}

} // namespace settings::hosts
