// The matchers a query is built from, made through the functions below by
// the parser (and by code that joins compiled queries). Every matcher owns
// its children; each is immutable once made except for the thresholds of
// "DURING LAST", which set_now changes atomically.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "player/titleformat/search/query_matcher.h"
#include "player/titleformat/search/query_settings.h"
#include "player/titleformat/search/query_values.h"

namespace search_tools {

// What the left side of a field condition names: a metadata field (by name,
// ignoring ASCII case), the track's path, or a title-formatting script.
struct field_spec {
    enum kind_t { field, path, script };
    kind_t kind = field;
    std::string text; // the field name, "path", or the script text
    service_ptr_t<titleformat_object> compiled;
};

// Words of raw looked for in the selected fields (or all in the path).
query_matcher_ptr make_simple_search(std::string_view raw, const query_settings& settings);
// Words of raw looked for in the values of the field, the path or the
// script's output.
query_matcher_ptr make_has(field_spec spec, std::string_view raw, bool asymmetric);
// A whole value (any of the field's values) compared with the pattern.
query_matcher_ptr make_is(field_spec spec, std::string pattern, bool asymmetric);
// The field's first value (or the script's output) read as a number and
// compared with value: comparison -1 less, 0 equal, 1 greater. spec.kind is
// field or script.
query_matcher_ptr make_numeric(field_spec spec, double value, int comparison);
// Whether the track has the metadata field.
query_matcher_ptr make_presence(std::string field, bool present);

query_matcher_ptr make_and(query_matcher_ptr left, query_matcher_ptr right);
query_matcher_ptr make_or(query_matcher_ptr left, query_matcher_ptr right);
query_matcher_ptr make_not(query_matcher_ptr operand);
query_matcher_ptr make_all();
query_matcher_ptr make_none();

// One side of a date/time comparison: a script evaluated per track, or a
// constant period.
struct time_side {
    std::string text;
    service_ptr_t<titleformat_object> script; // empty for a constant
    time_period constant;
};
enum class time_test {
    at_or_after_end,     // the first side starts at or after the end of the second
    not_at_or_after_end, // the negation of that (SINCE, built on BEFORE)
    within,              // the first side lies inside the second
};
// A script whose output is no date/time literal makes the track not match,
// whichever the test: a track without a date is neither before nor since.
query_matcher_ptr make_time_comparison(time_side first, time_side second, time_test test);
// The script's output starts no earlier than span before the threshold,
// which set_now sets to the time given rounded down to granularity.
query_matcher_ptr make_during_last(std::string text, service_ptr_t<titleformat_object> script, uint64_t span,
                                   uint64_t granularity);

// The wrapper a "SORT BY" clause puts around its query. Joining compiled
// queries takes the inner matcher out and wraps the result again.
class query_sort_clause final : public query_matcher {
public:
    query_sort_clause(query_matcher_ptr inner, service_ptr_t<titleformat_object> script, int direction);
    bool test(const match_context& context) const override { return m_inner->test(context); }
    std::size_t child_count() const override { return 1; }
    query_matcher& child(std::size_t index) const override;
    bool get_sort(service_ptr_t<titleformat_object>& script, int& direction) const override;
    bool is_sort_clause() const override { return true; }
    std::unique_ptr<query_node> to_node() const override { return m_inner->to_node(); }
    bool needs_info() const override { return m_inner->needs_info(); }

    // Gives up the inner matcher; the clause must not be tested afterwards.
    query_matcher_ptr take_inner() { return std::move(m_inner); }

private:
    query_matcher_ptr m_inner;
    service_ptr_t<titleformat_object> m_script;
    int m_direction;
};

// Appends every value of the fields that pass the selection, each after a
// tab: the text simple search looks in.
void append_all_fields(const file_info& info, const field_selection& selection, zcl::string_base& out);

// The timestamp form of one of the five date fields ("%added%" gives
// "%added_timestamp%"), or null.
const char* timestamp_field_of(std::string_view field);

} // namespace search_tools
