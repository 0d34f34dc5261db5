// A media library's known values for the value editors' completions: one
// fixed list for every field, and the fields asked for. Header only.
#pragma once

#include <string>
#include <vector>

#include "sdk/metadb/library_autocomplete.h"

namespace tool_test {

// A cursor over its own copy of the list. Both next and skip leave m_at no greater than the list's
// size.
class fixed_values : public value_enumerator {
public:
    explicit fixed_values(std::vector<std::string> values, std::size_t at = 0)
        : m_values(std::move(values)), m_at(at) {}
    // Running short is reported together with the values that were left: asking for three of two
    // fills two, sets fetched to 2 and returns end_of_list. Asking for exactly two returns ok, and
    // only the following call reports the end.
    int32_t next(std::size_t count, std::string* out, std::size_t* fetched) override {
        if (!out) return value_enumerator_result::invalid_argument;
        std::size_t n = 0;
        for (; n < count && m_at < m_values.size(); ++n) out[n] = m_values[m_at++];
        if (fetched) *fetched = n;
        return n == count ? value_enumerator_result::ok : value_enumerator_result::end_of_list;
    }
    // Landing exactly on the end is still ok; going past it clamps the position to the end.
    int32_t skip(std::size_t count) override {
        m_at += count;
        if (m_at <= m_values.size()) return value_enumerator_result::ok;
        m_at = m_values.size();
        return value_enumerator_result::end_of_list;
    }
    void reset() override { m_at = 0; }
    // The copy starts at the current position and then advances independently.
    ptr clone() override { return new service_impl_t<fixed_values>(m_values, m_at); }

private:
    std::vector<std::string> m_values;
    std::size_t m_at;
};

class library_values_fake : public library_autocomplete_background {
public:
    // Records each request in order, repeats included; the field does not affect the values
    // returned.
    bool get_values(const char* field, value_enumerator::ptr& out) override {
        asked.emplace_back(field);
        out = new service_impl_t<fixed_values>(values);
        return true;
    }
    std::vector<std::string> values{"Singer", "Song"};
    std::vector<std::string> asked;
};

} // namespace tool_test
