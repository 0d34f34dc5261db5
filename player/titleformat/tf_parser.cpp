/*
 * Reads a title script byte by byte and builds a tree of literal, field, section and call nodes
 * from it. A parser object walks one stretch of text: ordinary bytes gather in a pending literal,
 * which is flushed before another node is added, so nodes stay in script order. For a section or a
 * call argument, find_matching first finds where the text ends, and a new parser one level deeper
 * reads it. An npos from a step ends that parser's text, and what it gathered is still returned.
 */
#include "player/titleformat/tf_parser.h"

#include "player/titleformat/tf_function_table.h"

#include <string>
#include <utility>
#include <vector>

namespace titleformat_impl {

namespace {

bool is_line_break(char c) {
    return c == '\r' || c == '\n';
}

// ASCII only, whatever the locale; a function name ends at the first other byte.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Position after the comment that starts at pos: past the end of its line and
// every line break that follows; npos when the text ends first.
std::size_t skip_comment(std::string_view text, std::size_t pos) {
    const std::size_t eol = text.find_first_of("\r\n", pos);
    // No line follows, so a parser ends its text here and find_matching finds nothing.
    if (eol == std::string_view::npos) return std::string_view::npos;
    std::size_t after = eol;
    while (after < text.size() && is_line_break(text[after]))
        ++after;
    return after;
}

class parser {
public:
    explicit parser(int depth = 0) : depth_(depth) {}

    // Good for one run per object: the nodes are moved out at the end and not reset.
    tf_node_ptr run(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t next = step(text, pos);
            if (next == std::string_view::npos) break;
            pos = next;
        }
        flush();
        // A lone node is returned unwrapped, so "abc" gives just a literal; no nodes at all give a
        // sequence without children.
        if (nodes_.size() == 1) return std::move(nodes_.front());
        return make_sequence(std::move(nodes_));
    }

private:
    void flush() {
        if (!literal_.empty()) nodes_.push_back(make_literal(std::move(literal_), false));
        // A moved-from string has an unspecified value, so it must be emptied before more text is
        // added.
        literal_.clear();
    }

    // Handles the byte at pos; returns where to go on, or npos to stop.
    std::size_t step(std::string_view text, std::size_t pos) {
        const char c = text[pos];
        switch (c) {
        case '%': {
            const std::size_t close = text.find('%', pos + 1);
            if (close == std::string_view::npos) return std::string_view::npos;
            // Two percent signs in a row stand for one. With "%artist%" at 0, close is 7, the name
            // is the 6 bytes from 1, and reading goes on at 8.
            if (close == pos + 1) {
                literal_ += '%';
            } else {
                flush();
                nodes_.push_back(make_field(std::string(text.substr(pos + 1, close - pos - 1))));
            }
            return close + 1;
        }
        case '\'': {
            const std::size_t close = text.find('\'', pos + 1);
            if (close == std::string_view::npos) return std::string_view::npos;
            if (close == pos + 1) {
                literal_ += '\'';
            } else {
                std::string_view quoted = text.substr(pos + 1, close - pos - 1);
                const std::size_t zero = quoted.find('\0');
                // Literal text is later appended without a search for zero bytes, so it is cut
                // here; reading still resumes after the closing quote.
                if (zero != std::string_view::npos) quoted = quoted.substr(0, zero);
                literal_.append(quoted);
            }
            return close + 1;
        }
        case '[': {
            const auto inner = text.substr(pos + 1);
            const auto close = find_matching(inner, "]", inner_budget());
            // An unclosed section is dropped whole, while literal text before it stays pending for
            // run to flush.
            if (!close) return std::string_view::npos;
            flush();
            nodes_.push_back(make_section(parser(depth_ + 1).run(inner.substr(0, *close))));
            // Offsets in inner start one past the bracket: for "[ab]c" at 0, close is 2 and
            // reading resumes at 4.
            return pos + 1 + *close + 1;
        }
        case '$':
            return call(text, pos);
        case '/':
            // Position 0 counts as a line start in a section or an argument too, since each is
            // parsed as a text of its own.
            if (pos + 1 < text.size() && text[pos + 1] == '/' && (pos == 0 || is_line_break(text[pos - 1]))) {
                return skip_comment(text, pos);
            }
            literal_ += c;
            return pos + 1;
        case '\r':
        case '\n':
            return pos + 1;
        case '(':
        case ')':
        case ']':
            return std::string_view::npos;
        default:
            literal_ += c;
            return pos + 1;
        }
    }

    std::size_t call(std::string_view text, std::size_t pos) {
        if (pos + 1 >= text.size()) return std::string_view::npos;
        if (text[pos + 1] == '$') {
            literal_ += '$';
            return pos + 2;
        }
        flush();
        std::size_t name_end = pos + 1;
        while (name_end < text.size() && is_name_char(text[name_end]))
            ++name_end;
        // The parenthesis must follow the name directly: "$if (" ends the text.
        if (name_end >= text.size() || text[name_end] != '(') return std::string_view::npos;
        const std::string_view name = text.substr(pos + 1, name_end - pos - 1);
        const std::string_view rest = text.substr(name_end + 1);
        const auto close = find_matching(rest, ")", inner_budget());
        if (!close) return std::string_view::npos;

        std::vector<tf_node_ptr> args;
        // "$f()" has no arguments, while "$f(,)" has two empty ones.
        if (*close != 0) {
            // The argument text includes the closing parenthesis, which ends
            // the last argument.
            std::string_view arg_text = rest.substr(0, *close + 1);
            // For "$add(1,2)" the text is "1,2)": the comma at 1 ends the first argument, then in
            // "2)" the parenthesis at 1 ends the second and the loop.
            for (;;) {
                const auto sep = find_matching(arg_text, ",)", inner_budget());
                if (!sep) break; // cannot happen: the ')' at the end is found at depth zero
                args.push_back(parser(depth_ + 1).run(arg_text.substr(0, *sep)));
                if (arg_text[*sep] == ')') break;
                arg_text = arg_text.substr(*sep + 1);
            }
        }
        // A name missing from the function table is no parse error; it becomes a hook call.
        if (const tf_function_entry* entry = find_function(name)) {
            nodes_.push_back(
                make_builtin_call(std::string(name), entry->handler, entry->compile_time, std::move(args)));
        } else {
            nodes_.push_back(make_hook_call(std::string(name), std::move(args)));
        }
        return name_end + 1 + *close + 1;
    }

    // How many levels a construct opened at this depth may hold inside it.
    int inner_budget() const { return max_script_nesting - (depth_ + 1); }

    // Levels of calls and sections around the text this parser reads.
    const int depth_;
    std::string literal_;
    std::vector<tf_node_ptr> nodes_;
};

} // namespace

// The two bracket kinds are counted apart but share the max_depth limit.
std::optional<std::size_t> find_matching(std::string_view text, std::string_view terminators, int max_depth) {
    int parens = 0, brackets = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        // Tested before the counts change, so a closing bracket that is itself wanted is found,
        // not taken for a stray one.
        if (parens == 0 && brackets == 0 && terminators.find(c) != std::string_view::npos) return pos;
        if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '/') {
            pos = skip_comment(text, pos);
            if (pos == std::string_view::npos) return std::nullopt;
            continue;
        }
        switch (c) {
        case '\'': {
            // Brackets and separators inside quotes do not count; a doubled quote passes as an
            // empty quoted text.
            const std::size_t close = text.find('\'', pos + 1);
            if (close == std::string_view::npos) return std::nullopt;
            pos = close + 1;
            continue;
        }
        case '(':
            // With max_depth 1, "([" fails at the second bracket, as 1 + 1 exceeds 1.
            if (++parens + brackets > max_depth) return std::nullopt;
            break;
        case '[':
            if (parens + ++brackets > max_depth) return std::nullopt;
            break;
        case ')':
            if (--parens < 0) return std::nullopt;
            break;
        case ']':
            if (--brackets < 0) return std::nullopt;
            break;
        default:
            break;
        }
        ++pos;
    }
    return std::nullopt;
}

// Starts at depth 0, so a bracket opened there leaves 255 levels for its inside.
tf_node_ptr parse_script(std::string_view text) {
    return parser().run(text);
}

} // namespace titleformat_impl
