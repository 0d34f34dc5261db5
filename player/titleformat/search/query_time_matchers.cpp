// Date/time conditions: comparisons of periods (BEFORE, AFTER, SINCE,
// DURING) and the sliding window of "DURING LAST".
#include <cstring>

#include "foundation/zcl/utf8.h"
#include "player/titleformat/search/query_matchers.h"

namespace search_tools {

namespace {

// A date field as a query writes it, percent signs included, and the field that an exported
// time_range node names in its place.
struct timestamp_field {
    const char* field;
    const char* timestamp;
};
constexpr timestamp_field timestamp_fields[] = {
    {"%first_played%", "%first_played_timestamp%"},
    {"%last_played%", "%last_played_timestamp%"},
    {"%added%", "%added_timestamp%"},
    {"%last_modified%", "%_timestamp%"},
    {"%file_created%", "%_timestamp_created%"},
};

// The period a script gives for this track; nothing when its output is no
// date/time literal (an empty field, "?"), which the caller takes as no
// match rather than a failure of the whole evaluation.
std::optional<time_period> script_period(const match_context& context, titleformat_object* script,
                                         zcl::stringLite& out) {
    // The text goes to the caller's scratch buffer, replacing what was there. The period is
    // returned by value, so the buffer may be reused at once.
    context.handle.format_title_record(context.record, nullptr, out, script, nullptr);
    return read_period(out.view());
}

// With open_end the end argument is ignored and "-1" stands for no upper limit: (700, 0, true)
// gives "700,-1".
std::string range_text(uint64_t start, uint64_t end, bool open_end) {
    return std::to_string(start) + "," + (open_end ? std::string("-1") : std::to_string(end));
}

// Compares two sides, each either a constant period or a script run for the track; an empty script
// pointer is what marks a side as constant.
class time_comparison final : public query_matcher {
public:
    time_comparison(time_side first, time_side second, time_test test)
        : m_first(std::move(first)), m_second(std::move(second)), m_test(test) {}

    bool test(const match_context& context) const override {
        // The address of the side is its scratch key, so the two scripts write to separate
        // buffers. An unreadable first side ends the test before the second script is run.
        const std::optional<time_period> f = side_period(m_first, context, &m_first);
        if (!f) return false;
        const std::optional<time_period> s = side_period(m_second, context, &m_second);
        if (!s) return false;
        // With "2020" as the second side, "2020-06" is within it, "2021" is at or after its end
        // because the end itself does not belong to the period, and "2019" is not at or after the
        // end. A first side of "2020" is not within "2020-06", since it starts earlier.
        switch (m_test) {
        case time_test::within:
            return f->start >= s->start && f->end() <= s->end();
        case time_test::not_at_or_after_end:
            return f->start < s->end();
        case time_test::at_or_after_end:
            break;
        }
        return f->start >= s->end();
    }
    bool get_sort(service_ptr_t<titleformat_object>& script, int& direction) const override {
        // Sorts by the first side that is a script. With two constants there is nothing to sort
        // by, and the outputs stay untouched.
        const time_side& side = m_first.script.is_valid() ? m_first : m_second;
        if (side.script.is_empty()) return false;
        script = side.script;
        direction = 1;
        return true;
    }
    std::unique_ptr<query_node> to_node() const override {
        std::unique_ptr<query_node> node = range_node();
        // range_node describes this test by its opposite, "at or after the end", so the range is
        // wrapped in a not_ node here.
        if (m_test != time_test::not_at_or_after_end) return node;
        auto negation = std::make_unique<query_node>();
        negation->kind = query_node::not_;
        negation->left = std::move(node);
        return negation;
    }
    bool needs_info() const override {
        return (m_first.script.is_valid() && m_first.script->needs_info()) ||
               (m_second.script.is_valid() && m_second.script->needs_info());
    }

private:
    std::unique_ptr<query_node> range_node() const {
        const bool within = m_test == time_test::within;
        auto node = std::make_unique<query_node>();
        const char* first_field = m_first.script.is_valid() ? timestamp_field_of(m_first.text) : nullptr;
        const char* second_field = m_second.script.is_valid() ? timestamp_field_of(m_second.text) : nullptr;
        // Just a known date field against a constant becomes a range; for other pairs the node
        // goes back as it was constructed.
        if (first_field && m_second.script.is_empty()) {
            const time_period& p = m_second.constant;
            node->kind = query_node::time_range;
            node->name = first_field;
            // For a constant from 100 to 200, a field at or after its end lies in "200,-1".
            node->value = within ? range_text(p.start, p.end(), false) : range_text(p.end(), 0, true);
        } else if (second_field && m_first.script.is_empty()) {
            const time_period& p = m_first.constant;
            node->kind = query_node::time_range;
            node->name = second_field;
            // Here the constant is the later side: its start must not come before the field's end,
            // so a constant from 100 to 200 gives "0,100".
            node->value = within ? range_text(p.start, p.end(), false) : range_text(0, p.start, false);
        }
        return node;
    }

    static std::optional<time_period> side_period(const time_side& side, const match_context& context,
                                                  const void* key) {
        if (side.script.is_empty()) return side.constant;
        return script_period(context, side.script.get_ptr(), context.scratch.get(key));
    }

    time_side m_first, m_second;
    time_test m_test;
};

// Matches dates from a moving lower bound onwards. set_now moves the bound and refresh_interval
// tells how often that is worthwhile; the script and the span stay fixed.
class during_last final : public query_matcher {
public:
    during_last(std::string text, service_ptr_t<titleformat_object> script, uint64_t span,
                uint64_t granularity)
        : m_text(std::move(text)), m_script(std::move(script)), m_span(span), m_granularity(granularity) {}

    bool test(const match_context& context) const override {
        const std::optional<time_period> p =
            script_period(context, m_script.get_ptr(), context.scratch.get(this));
        // There is no upper bound, so a date later than the current time matches as well.
        return p && p->start >= lower_bound();
    }
    bool get_sort(service_ptr_t<titleformat_object>& script, int& direction) const override {
        script = m_script;
        direction = 1;
        return true;
    }
    bool refresh_interval(uint64_t& interval) const override {
        // set_now rounds to this step, so calls at shorter intervals would mostly leave the bound
        // where it was.
        interval = m_granularity;
        return true;
    }
    // Rounds down to a whole step: 1005 with a granularity of 100 stores 1000, and a span of 300
    // then puts the lower bound at 700. The granularity must not be 0, as it is a divisor.
    void set_now(uint64_t now) override { m_threshold.store(now - now % m_granularity); }
    std::unique_ptr<query_node> to_node() const override {
        auto node = std::make_unique<query_node>();
        if (const char* field = timestamp_field_of(m_text)) {
            node->kind = query_node::time_range;
            node->name = field;
            // The exported bound is a snapshot of this moment; the node does not move on with
            // later set_now calls.
            node->value = range_text(lower_bound(), 0, true);
        }
        return node;
    }
    bool needs_info() const override { return m_script->needs_info(); }

private:
    // A window reaching back before 1601 takes everything.
    uint64_t lower_bound() const {
        // Loaded once into a local, because set_now may store another value between the comparison
        // and the subtraction, and an unsigned difference below zero would wrap to a huge bound.
        const uint64_t threshold = m_threshold.load();
        return threshold > m_span ? threshold - m_span : 0;
    }

    std::string m_text;
    service_ptr_t<titleformat_object> m_script;
    uint64_t m_span;
    uint64_t m_granularity;
    // Atomic because a time tick may store it while other threads test tracks. Until the first
    // set_now it is 0, which makes the lower bound 0 and lets through every readable date.
    std::atomic<uint64_t> m_threshold{0};
};

} // namespace

// Compares by length, so the view needs no terminating NUL. The result points to a string constant
// and stays valid for the whole run; null means the field has no counterpart in the table.
const char* timestamp_field_of(std::string_view field) {
    for (const timestamp_field& t : timestamp_fields)
        if (zcl::equals_nocase_ascii_counted(field.data(), field.size(), t.field, std::strlen(t.field)))
            return t.timestamp;
    return nullptr;
}

query_matcher_ptr make_time_comparison(time_side first, time_side second, time_test test) {
    return std::make_unique<time_comparison>(std::move(first), std::move(second), test);
}

query_matcher_ptr make_during_last(std::string text, service_ptr_t<titleformat_object> script, uint64_t span,
                                   uint64_t granularity) {
    return std::make_unique<during_last>(std::move(text), std::move(script), span, granularity);
}

} // namespace search_tools
