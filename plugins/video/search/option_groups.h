// The option groups the data-API searches share: radio groups over an enum
// field ("Order by", "Safe search", "Type") and the list groups over a text
// field ("Language", "Region", "Topic"). Each adds one column with
// consecutive command ids, takes the commands in its range and adds its
// description items. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/video/search/option_menu.h"

namespace ss {

// A radio group over an enum field; choosing 0 clears the field.
class EnumGroup {
public:
    enum class Describes { always, when_set, bare_when_set };
    EnumGroup(std::string title, std::vector<std::string> texts, Describes describes,
              std::function<int()> get, std::function<void(int)> set)
        : m_title(std::move(title)), m_texts(std::move(texts)), m_describes(describes), m_get(std::move(get)),
          m_set(std::move(set)) {}

    void AddColumn(OptionMenu& menu, uint32_t& next_id) const;
    bool Command(int& offset);
    void Describe(std::string& text, bool plain) const;
    // The value shown: a stored value outside the texts counts as 0.
    int value() const;

private:
    std::string m_title;
    std::vector<std::string> m_texts;
    Describes m_describes;
    std::function<int()> m_get;
    std::function<void(int)> m_set;
};

// The texts of the "Order by" values relevance, date, view count, rating
// and title.
std::vector<std::string> OrderTexts();
// The texts of the "Safe search" values moderate, none and strict.
std::vector<std::string> SafeSearchTexts();

// One row of a long list: the code stored and the text shown.
struct ListRow {
    std::string code;
    std::string text;
};
// The languages offered (rows with a two-letter code, Chinese as its two
// scripts) and the 249 regions, in list order.
const std::vector<ListRow>& LanguageRows();
const std::vector<ListRow>& RegionRows();

// The topic table: groups in order, each with an optional group row.
struct TopicRow {
    const char* id;
    const char* name;
};
struct TopicGroup {
    const char* name;
    const char* id; // the group's own topic id; nullptr when it has none
    std::vector<TopicRow> rows;
};
const std::vector<TopicGroup>& TopicGroups();
// The group's or row's name of a topic id; the id itself when unknown.
std::string TopicName(const std::string& id);
bool KnownTopic(const std::string& id);

// "Language", "Region" or "Topic" over a text field; emptying clears it.
class ListGroup {
public:
    enum class Kind { language, region, topic };
    ListGroup(Kind kind, std::function<std::string()> get, std::function<void(const std::string&)> set)
        : m_kind(kind), m_get(std::move(get)), m_set(std::move(set)) {}

    void AddColumn(OptionMenu& menu, uint32_t& next_id, bool inline_lists) const;
    // A topic group header takes an id that nobody handles: the offset is
    // then made negative so that no later group takes it.
    bool Command(int& offset, bool inline_lists);
    void Describe(std::string& text, bool plain) const;

private:
    std::string Title() const;
    void AddTopics(OptionItems& into, uint32_t& next_id, bool inline_lists, const std::string& current) const;

    Kind m_kind;
    std::function<std::string()> m_get;
    std::function<void(const std::string&)> m_set;
};

// Binders for the usual field names of the settings messages.
template <typename M> ListGroup LanguageOf(M& m) {
    return ListGroup(
        ListGroup::Kind::language, [&m] { return m.relevance_language(); },
        [&m](const std::string& v) {
            v.empty() ? m.clear_relevance_language() : m.set_relevance_language(v);
        });
}
template <typename M> ListGroup RegionOf(M& m) {
    return ListGroup(
        ListGroup::Kind::region, [&m] { return m.region_code(); },
        [&m](const std::string& v) { v.empty() ? m.clear_region_code() : m.set_region_code(v); });
}
template <typename M> ListGroup TopicOf(M& m) {
    return ListGroup(
        ListGroup::Kind::topic, [&m] { return m.topic_id(); },
        [&m](const std::string& v) { v.empty() ? m.clear_topic_id() : m.set_topic_id(v); });
}

// An enum field's group; a value outside the enum never reaches the field.
template <typename M, typename E>
EnumGroup EnumOf(std::string title, std::vector<std::string> texts, EnumGroup::Describes describes, M& m,
                 E (M::*get)() const, void (M::*set)(E), void (M::*clear)(), bool (*valid)(int)) {
    return EnumGroup(
        std::move(title), std::move(texts), describes, [&m, get] { return static_cast<int>((m.*get)()); },
        [&m, set, clear, valid](int v) {
            if (v == 0 || !valid(v))
                (m.*clear)();
            else
                (m.*set)(static_cast<E>(v));
        });
}

} // namespace ss
