// The extractor program's hosts filter: the directive list of "ytdl.filter"
// parsed into directives, and the answer for one host name.
//
// A directive line is "allow" or "deny", then one or more hosts, each after
// at least one blank (space or tab). A host is an optional leading dot and
// labels joined by single dots; a label starts with a letter, digit or
// underscore, may go on with those and hyphens, and does not end with a
// hyphen. "all" matches every name. Lines are trimmed; empty lines and lines
// starting with "#" are ignored. A line that breaks the grammar is a syntax
// error at (line, column): lines count from 1 over the whole text, columns
// from 1 from the first character of the line, leading blanks included. It
// is skipped; the
// other lines keep their effect.
//
// No I/O but the plug-in log. Plain functions; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace settings::hosts {

struct Directive {
    bool allow = true;
    // As written, a leading dot included.
    std::vector<std::string> hosts;
    int line = 0;
    std::string text; // the trimmed line
};

struct SyntaxError {
    int line = 0;
    int column = 0;
};

struct DirectiveList {
    std::vector<Directive> directives; // top to bottom
    std::vector<SyntaxError> errors;   // in line order
};

DirectiveList Parse(std::string_view text);

// Whether the list lets the extractor program take a URL of host. The answer
// starts as allow; at the first matching host of a directive it becomes that
// directive's keyword, so the last matching directive decides. The host name
// is lower-cased and loses one trailing dot; each host of a directive is
// lower-cased: "all" matches any name, ".d" a name ending with ".d", and "d"
// the name "d" or one ending with ".d".
bool Allows(const DirectiveList& list, std::string_view host);

// Allows over the text of a list, with the log lines of an evaluation (a
// warning "syntax error in hosts filter on line L, column C" for each bad
// line, debug lines for the directives and the result).
bool Evaluate(std::string_view text, std::string_view host);

// Parses without matching: every bad line is logged as above and, when
// on_error is set, reported to it with its line and column. An exception
// from on_error ends the validation and reaches the caller.
void Validate(std::string_view text, const std::function<void(int line, int column)>& on_error);

} // namespace settings::hosts
