// The field conditions (HAS, IS, numbers, presence), simple search and the
// logical matchers.
#include "player/titleformat/search/query_matchers.h"

#include "player/titleformat/search/word_matcher.h"
#include "sdk/filesystem/filesystem.h"

namespace search_tools {

namespace {

// ---- Texts of a track ----

// The track's path as people read it: the index's copy when tested from an
// index, else the display form its file system gives.
const char* path_text(const match_context& context, zcl::stringLite& out) {
    // The index's text is returned as it stands and out is left alone, so callers must use the
    // returned pointer and not out.
    if (context.index) return context.index->path;
    tamberlyne_io::filesystem::g_get_display_path(context.handle.get_location().get_path(), out);
    return out.c_str();
}

// The result points into out, so it holds only until out is changed or its scratch buffer is used
// again.
const char* script_text(const match_context& context, titleformat_object* script, zcl::stringLite& out) {
    context.handle.format_title_record(context.record, nullptr, out, script, nullptr);
    return out.c_str();
}

// The text of the field or script for this track, or null for a field the track lacks.
// Field values are joined, each followed by a tab.
const char* spec_text(const field_spec& spec, const match_context& context, zcl::stringLite& out) {
    switch (spec.kind) {
    case field_spec::path:
        return path_text(context, out);
    case field_spec::script:
        return script_text(context, spec.compiled.get_ptr(), out);
    case field_spec::field:
        break;
    }
    // Paths and scripts have returned by now. A field that is there but has no values gives an
    // empty text, not null.
    const std::size_t index = context.info.find_meta_field(spec.text.c_str());
    if (index == field_not_found) return nullptr;
    const std::size_t count = context.info.count_meta_values(index);
    for (std::size_t i = 0; i < count; ++i) {
        // Values are appended, so out has to come in empty. The tab keeps the end of one value and
        // the start of the next from running into one word: "Rock" and "Pop" give "Rock\tPop\t",
        // not "RockPop".
        out.add_string(context.info.meta_value_at(index, i));
        out.append("\t", 1);
    }
    return out.c_str();
}

// Tells whether a condition on spec reads the track's metadata. A path does not and a field does,
// while a script answers for itself, so compiled must be set whenever the kind is script.
bool spec_needs_info(const field_spec& spec) {
    switch (spec.kind) {
    case field_spec::path:
        return false;
    case field_spec::script:
        return spec.compiled->needs_info();
    case field_spec::field:
        break;
    }
    return true;
}

// A path is always written as "path", whatever case the query used; the other kinds keep their
// text as given.
const char* spec_name(const field_spec& spec) {
    return spec.kind == field_spec::path ? "path" : spec.text.c_str();
}

// Makes a node without operands; the logical matchers hang their children on left and right
// themselves.
std::unique_ptr<query_node> make_node(int kind, std::string name = {}, std::string value = {}) {
    auto node = std::make_unique<query_node>();
    node->kind = kind;
    node->name = std::move(name);
    node->value = std::move(value);
    return node;
}

// Leading and trailing whitespace of an operand, which splitting into words
// ignores anyway.
std::string trimmed(std::string_view text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // The last position is inclusive, hence the + 1: for " a b " first is 1 and last is 3, so
    // three characters, "a b", are taken.
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// ---- Simple search ----

class simple_search final : public query_matcher {
public:
    // settings.fields must be set, as it is used right here to decide once whether the path is
    // searched too. The selection is shared, so it stays alive as long as the matcher does.
    simple_search(std::string_view raw, const query_settings& settings)
        : m_text(raw), m_words(raw, settings.asymmetric), m_fields(settings.fields),
          m_search_path(settings.fields->passes("PATH")) {}

    bool test(const match_context& context) const override {
        // The scratch buffers are asked for by address: this one under the word list, the searched
        // text under the matcher itself. Two keys keep folding apart from the text it reads.
        zcl::stringLite& fold = context.scratch.get(&m_words);
        // A query without words, such as one of blanks only, matches no track.
        if (m_words.empty()) return false;
        // The words are all found in the path, or all in the fields; never
        // some here and some there.
        if (m_search_path) {
            zcl::stringLite& path = context.scratch.get(this);
            if (m_words.matches(path_text(context, path), fold)) return true;
        }
        // The index already holds the joined field text, so neither the metadata nor m_fields is
        // consulted here.
        if (context.index) return m_words.matches(context.index->all_fields, fold);
        // The path has been dealt with by now, so the same key can serve for the field text.
        zcl::stringLite& text = context.scratch.get(this);
        append_all_fields(context.info, *m_fields, text);
        return m_words.matches(text.c_str(), fold);
    }
    std::unique_ptr<query_node> to_node() const override {
        return make_node(query_node::simple_search, m_text);
    }
    bool needs_info() const override { return true; }

private:
    std::string m_text;
    word_matcher m_words;
    std::shared_ptr<const field_selection> m_fields;
    bool m_search_path;
};

// ---- HAS ----

class has_matcher final : public query_matcher {
public:
    // The words come from raw itself; the trimmed copy is kept only for to_node.
    has_matcher(field_spec spec, std::string_view raw, bool asymmetric)
        : m_spec(std::move(spec)), m_operand(trimmed(raw)), m_words(raw, asymmetric) {}

    bool test(const match_context& context) const override {
        const char* text = spec_text(m_spec, context, context.scratch.get(this));
        // A track without the field gives null and does not match, and the word list is then never
        // asked. As in simple search, text and folding use separate scratch keys.
        return text && m_words.matches(text, context.scratch.get(&m_words));
    }
    std::unique_ptr<query_node> to_node() const override {
        // A script condition is shown as an opaque node without name or operand, unlike in
        // is_matcher, which passes the script text on as the name.
        if (m_spec.kind == field_spec::script) return make_node(query_node::opaque);
        return make_node(query_node::has, spec_name(m_spec), m_operand);
    }
    bool needs_info() const override { return spec_needs_info(m_spec); }

private:
    field_spec m_spec;
    std::string m_operand;
    word_matcher m_words;
};

// ---- IS ----

class is_matcher final : public query_matcher {
public:
    is_matcher(field_spec spec, std::string pattern, bool asymmetric)
        : m_spec(std::move(spec)), m_pattern(std::move(pattern), asymmetric) {}

    bool test(const match_context& context) const override {
        // A path or a script yields one text that is compared whole. Fields can't go this way:
        // spec_text joins their values with tabs, and the pattern has to meet each value on its
        // own.
        if (m_spec.kind != field_spec::field) {
            return m_pattern.matches(spec_text(m_spec, context, context.scratch.get(this)));
        }
        const std::size_t index = context.info.find_meta_field(m_spec.text.c_str());
        if (index == field_not_found) return false;
        // One matching value is enough: with "Rock" and "Pop", IS Pop succeeds on the second. A
        // field with no values falls through to false.
        const std::size_t count = context.info.count_meta_values(index);
        for (std::size_t i = 0; i < count; ++i)
            if (m_pattern.matches(context.info.meta_value_at(index, i))) return true;
        return false;
    }
    std::unique_ptr<query_node> to_node() const override {
        return make_node(m_pattern.has_wildcards() ? query_node::is_wildcard : query_node::is_exact,
                         spec_name(m_spec), m_pattern.text());
    }
    bool needs_info() const override { return spec_needs_info(m_spec); }

private:
    field_spec m_spec;
    value_pattern m_pattern;
};

// ---- Numbers ----

class numeric_matcher final : public query_matcher {
public:
    // Only the sign of comparison counts: negative is less, positive is greater, zero is equal.
    numeric_matcher(field_spec spec, double value, int comparison)
        : m_spec(std::move(spec)), m_value(value), m_comparison(comparison) {}

    bool test(const match_context& context) const override {
        const char* text;
        if (m_spec.kind == field_spec::script) {
            text = script_text(context, m_spec.compiled.get_ptr(), context.scratch.get(this));
        } else {
            const std::size_t index = context.info.find_meta_field(m_spec.text.c_str());
            // A track without a value fails all three comparisons, so a missing rating is not
            // "less than 3". Without the count check, value 0 would be asked of a field that has
            // none.
            if (index == field_not_found || context.info.count_meta_values(index) == 0) return false;
            text = context.info.meta_value_at(index, 0);
        }
        const double x = read_number(text);
        if (m_comparison < 0) return x < m_value;
        if (m_comparison > 0) return x > m_value;
        return x == m_value;
    }
    std::unique_ptr<query_node> to_node() const override {
        char number[64];
        // The text is made anew from the parsed number, so the spelling used in the query is not
        // kept.
        zcl::float_to_text_buffer(number, sizeof number, m_value, 7, false);
        const int kind = m_comparison < 0   ? query_node::less
                         : m_comparison > 0 ? query_node::greater
                                            : query_node::equal;
        return make_node(kind, m_spec.text, number);
    }
    bool needs_info() const override {
        // Any kind but a field goes through compiled, which is why a spec of kind path must not be
        // handed to this matcher.
        return m_spec.kind == field_spec::field || m_spec.compiled->needs_info();
    }

private:
    field_spec m_spec;
    double m_value;
    int m_comparison;
};

// ---- Presence ----

class presence_matcher final : public query_matcher {
public:
    presence_matcher(std::string field, bool present) : m_field(std::move(field)), m_present(present) {}
    bool test(const match_context& context) const override {
        // Comparing with m_present serves both keywords: a found field gives true for PRESENT and
        // false for MISSING. The field's values are not looked at.
        return (context.info.find_meta_field(m_field.c_str()) != field_not_found) == m_present;
    }
    std::unique_ptr<query_node> to_node() const override {
        return make_node(m_present ? query_node::present : query_node::missing, m_field);
    }
    bool needs_info() const override { return true; }

private:
    std::string m_field;
    bool m_present;
};

// ---- Logic ----

class pair_matcher final : public query_matcher {
public:
    // Both operands must be set, since they are used without a check from here on.
    pair_matcher(query_matcher_ptr left, query_matcher_ptr right, bool both)
        : m_left(std::move(left)), m_right(std::move(right)), m_both(both) {}
    bool test(const match_context& context) const override {
        // The right side is tested only when the left has not settled the result, so a cheap
        // condition does best on the left.
        if (m_both) return m_left->test(context) && m_right->test(context);
        return m_left->test(context) || m_right->test(context);
    }
    std::size_t child_count() const override { return 2; }
    query_matcher& child(std::size_t index) const override {
        // Any index but 0 and 1 goes to the base class first, so that bad indexes are handled in
        // one place for all matchers.
        if (index > 1) query_matcher::child(index);
        return index == 0 ? *m_left : *m_right;
    }
    std::unique_ptr<query_node> to_node() const override {
        auto node = make_node(m_both ? query_node::and_ : query_node::or_);
        node->left = m_left->to_node();
        node->right = m_right->to_node();
        return node;
    }
    // One operand that needs the metadata is enough, even though a given test may be settled
    // without reaching it.
    bool needs_info() const override { return m_left->needs_info() || m_right->needs_info(); }

private:
    query_matcher_ptr m_left, m_right;
    bool m_both;
};

// Turns round every failure of its operand, including one caused by an absent field: a track with
// no genre fails "genre IS Rock" and therefore passes the NOT of it.
class not_matcher final : public query_matcher {
public:
    explicit not_matcher(query_matcher_ptr operand) : m_operand(std::move(operand)) {}
    bool test(const match_context& context) const override { return !m_operand->test(context); }
    std::size_t child_count() const override { return 1; }
    query_matcher& child(std::size_t index) const override {
        if (index != 0) query_matcher::child(index);
        return *m_operand;
    }
    std::unique_ptr<query_node> to_node() const override {
        auto node = make_node(query_node::not_);
        node->left = m_operand->to_node();
        return node;
    }
    bool needs_info() const override { return m_operand->needs_info(); }

private:
    query_matcher_ptr m_operand;
};

// Stands for ALL and NONE. It looks at nothing of the track, so it can be tested without metadata
// being loaded.
class constant_matcher final : public query_matcher {
public:
    explicit constant_matcher(bool result) : m_result(result) {}
    bool test(const match_context&) const override { return m_result; }
    std::unique_ptr<query_node> to_node() const override {
        return make_node(m_result ? query_node::all : query_node::none);
    }
    bool needs_info() const override { return false; }

private:
    bool m_result;
};

} // namespace

query_matcher_ptr make_simple_search(std::string_view raw, const query_settings& settings) {
    return std::make_unique<simple_search>(raw, settings);
}

query_matcher_ptr make_has(field_spec spec, std::string_view raw, bool asymmetric) {
    return std::make_unique<has_matcher>(std::move(spec), raw, asymmetric);
}

query_matcher_ptr make_is(field_spec spec, std::string pattern, bool asymmetric) {
    return std::make_unique<is_matcher>(std::move(spec), std::move(pattern), asymmetric);
}

query_matcher_ptr make_numeric(field_spec spec, double value, int comparison) {
    return std::make_unique<numeric_matcher>(std::move(spec), value, comparison);
}

query_matcher_ptr make_presence(std::string field, bool present) {
    return std::make_unique<presence_matcher>(std::move(field), present);
}

// The order of the arguments is the order of testing, here and in make_or.
query_matcher_ptr make_and(query_matcher_ptr left, query_matcher_ptr right) {
    return std::make_unique<pair_matcher>(std::move(left), std::move(right), true);
}

query_matcher_ptr make_or(query_matcher_ptr left, query_matcher_ptr right) {
    return std::make_unique<pair_matcher>(std::move(left), std::move(right), false);
}

query_matcher_ptr make_not(query_matcher_ptr operand) {
    return std::make_unique<not_matcher>(std::move(operand));
}

query_matcher_ptr make_all() {
    return std::make_unique<constant_matcher>(true);
}

query_matcher_ptr make_none() {
    return std::make_unique<constant_matcher>(false);
}

// The clause only carries the sort script and direction beside the query and does no sorting
// itself; tests go straight to the inner matcher, which must be set.
query_sort_clause::query_sort_clause(query_matcher_ptr inner, service_ptr_t<titleformat_object> script,
                                     int direction)
    : m_inner(std::move(inner)), m_script(std::move(script)), m_direction(direction) {}

query_matcher& query_sort_clause::child(std::size_t index) const {
    if (index != 0) query_matcher::child(index);
    // After take_inner there is no matcher left to refer to, so child must not be called then
    // either.
    return *m_inner;
}

// Reports the sort without giving it up: the caller gets its own reference to the script, and the
// clause can be asked again. The direction is the one given at construction.
bool query_sort_clause::get_sort(service_ptr_t<titleformat_object>& script, int& direction) const {
    script = m_script;
    direction = m_direction;
    return true;
}

// Adds to out without clearing it first, so callers start with an empty buffer. Values come in the
// order info lists them: fields with "A", "B" and then "C" give "\tA\tB\tC", which keeps words of
// neighbouring values apart.
void append_all_fields(const file_info& info, const field_selection& selection, zcl::string_base& out) {
    const std::size_t fields = info.count_meta_fields();
    for (std::size_t f = 0; f < fields; ++f) {
        if (!selection.passes(info.meta_field_name_at(f))) continue;
        const std::size_t values = info.count_meta_values(f);
        for (std::size_t v = 0; v < values; ++v) {
            out.append_bounded("\t", 1);
            out.add_string(info.meta_value_at(f, v));
        }
    }
}

} // namespace search_tools
