// The shared option groups: enum radio groups and the language, region and
// topic lists.
#include "plugins/video/search/option_groups.h"

#include <algorithm>
#include <cctype>

#include "plugins/video/core/text/language_tables.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/search/config.h"

namespace ss {

// Turns a settings field into a menu column, a command handler and a piece of description text,
// reading and writing the field through the getter and setter each group holds. AddColumn() hands
// out consecutive ids from next_id, and Command() walks the same layout with an offset,
// subtracting its own rows so that the next group can try the rest. The two must therefore agree
// row for row, and the groups must be asked in the order they were added. For the lists the layout
// also depends on the stored value and on inline_lists, so both must be the same at building and
// at handling. The long lists are built once and shared.
int EnumGroup::value() const {
    const int v = m_get();
    return v >= 0 && v < static_cast<int>(m_texts.size()) ? v : 0;
}

// The row index is both the id step and the enum value, so the texts must stand in enum order
// without gaps.
void EnumGroup::AddColumn(OptionMenu& menu, uint32_t& next_id) const {
    auto& column = menu.Column(m_title);
    const int current = value();
    for (int i = 0; i < static_cast<int>(m_texts.size()); ++i)
        column.AddItem(next_id++, RadioFlags(i == current), m_texts[i]);
}

// On a miss the offset is made relative to the next group: with five texts, offset 6 becomes 1. A
// negative offset only gets more negative, so it stays unhandled by any later enum group.
bool EnumGroup::Command(int& offset) {
    const int count = static_cast<int>(m_texts.size());
    if (offset >= 0 && offset < count) {
        m_set(offset);
        return true;
    }
    offset -= count;
    return false;
}

void EnumGroup::Describe(std::string& text, bool plain) const {
    const int v = value();
    // Value 0 is the default and is described only under Describes::always; an out-of-range stored
    // value counts as 0 here too.
    if (m_describes != Describes::always && v == 0) return;
    // bare_when_set passes an empty title, leaving the text to speak for itself.
    AppendItem(text, m_describes == Describes::bare_when_set ? std::string() : m_title, m_texts[v], plain);
}

// A text's position is the value EnumGroup stores, so a new text belongs at the end unless the
// enum is renumbered as well.
std::vector<std::string> OrderTexts() {
    return {util::Tr(11612, "relevance"), util::Tr(11613, "date"), util::Tr(11614, "view count"),
            util::Tr(11615, "rating"), util::Tr(11616, "title")};
}

// Moderate comes first because choosing position 0 clears the field.
std::vector<std::string> SafeSearchTexts() {
    return {util::Tr(11532, "moderate"), util::Tr(11533, "none"), util::Tr(11534, "strict")};
}

const std::vector<ListRow>& LanguageRows() {
    // Built once; the first use may come from any thread.
    static const std::vector<ListRow> rows = [] {
        std::vector<ListRow> list;
        for (size_t i = 0; i < util::tables::kLanguageCount; ++i) {
            const auto& row = util::tables::kLanguages[i];
            // The null test must come first: the comparison and the row text below build strings
            // from this pointer.
            if (!row.alpha2 || !*row.alpha2) continue;
            // Compared as a string, since comparing two char pointers would compare addresses.
            if (std::string(row.alpha2) == "zh") {
                // The site knows Chinese only by script.
                list.push_back({"zh-Hans", "Chinese (Simplified) (中文(简体)) [zh-Hans]"});
                list.push_back({"zh-Hant", "Chinese (Traditional) (中文(繁體)) [zh-Hant]"});
                // One table row has become two list rows, so list positions and table positions
                // differ from here on. Command() indexes this list, not the table.
                continue;
            }
            list.push_back({row.alpha2, std::string(row.name) + " [" + row.alpha2 + "]"});
        }
        return list;
    }();
    return rows;
}

namespace {

// The name as the standard orders it: accented Latin letters as their base
// letter, case ignored.
std::string OrderKey(const std::string& name) {
    // The Latin-1 letters U+00C0..U+00FF by their base letter ('\0' for the
    // two signs in that range).
    static const char kBase[] = "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO\0OUUUUYTY";
    std::string key;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // In UTF-8 the letters U+00C0 to U+00FF are the lead byte 0xC3 and one more byte. The
        // length test keeps a name cut off after 0xC3 from being read past its end.
        if (c == 0xC3 && i + 1 < name.size()) {
            const unsigned char next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0xBF) {
                // The second byte 0x80 to 0xBF gives index 0 to 63, exactly the table's range. For
                // example, "É" is C3 89, index 9, which is 'E'.
                key += kBase[next - 0x80];
                // Steps over the second byte; the loop's own increment then passes the first.
                ++i;
                continue;
            }
        }
        // Other bytes are taken singly. c is unsigned because toupper is undefined for negative
        // values other than EOF.
        key += static_cast<char>(std::toupper(c));
    }
    return key;
}

} // namespace

// Sorts pointers to the table rows, so the table itself stays as it is. Names with equal keys keep
// their table order. The sorted position is what a menu command refers to.
const std::vector<ListRow>& RegionRows() {
    static const std::vector<ListRow> rows = [] {
        std::vector<const util::tables::CountryRow*> countries;
        for (size_t i = 0; i < util::tables::kCountryCount; ++i)
            countries.push_back(&util::tables::kCountries[i]);
        // With OrderKey() a name such as "Åland" sorts among the A names; by plain bytes it would
        // come after Z.
        std::stable_sort(countries.begin(), countries.end(),
                         [](const auto* a, const auto* b) { return OrderKey(a->name) < OrderKey(b->name); });
        std::vector<ListRow> list;
        for (const auto* row : countries)
            list.push_back({row->alpha2, std::string(row->name) + " [" + row->alpha2 + "]"});
        return list;
    }();
    return rows;
}

// The order of groups and rows decides the command ids: AddTopics() and the topic branch of
// ListGroup::Command() both walk this table. A group without an id gets no "any" row in either of
// them.
const std::vector<TopicGroup>& TopicGroups() {
    static const std::vector<TopicGroup> groups = {
        {"Music",
         "/m/04rlf",
         {{"/m/02mscn", "Christian music"},
          {"/m/0ggq0m", "Classical music"},
          {"/m/01lyv", "Country"},
          {"/m/02lkt", "Electronic music"},
          {"/m/0glt670", "Hip hop music"},
          {"/m/05rwpb", "Independent music"},
          {"/m/03_d0", "Jazz"},
          {"/m/028sqc", "Music of Asia"},
          {"/m/0g293", "Music of Latin America"},
          {"/m/064t9", "Pop music"},
          {"/m/06cqb", "Reggae"},
          {"/m/06j6l", "Rhythm and blues"},
          {"/m/06by7", "Rock music"},
          {"/m/0gywn", "Soul music"}}},
        {"Gaming",
         "/m/0bzvm2",
         {{"/m/025zzc", "Action game"},
          {"/m/02ntfj", "Action-adventure game"},
          {"/m/0b1vjn", "Casual game"},
          {"/m/02hygl", "Music video game"},
          {"/m/04q1x3q", "Puzzle video game"},
          {"/m/01sjng", "Racing video game"},
          {"/m/0403l3g", "Role-playing video game"},
          {"/m/021bp2", "Simulation video game"},
          {"/m/022dc6", "Sports game"},
          {"/m/03hf_rm", "Strategy video game"}}},
        {"Sports",
         "/m/06ntj",
         {{"/m/0jm_", "American football"},
          {"/m/018jz", "Baseball"},
          {"/m/018w8", "Basketball"},
          {"/m/01cgz", "Boxing"},
          {"/m/09xp_", "Cricket"},
          {"/m/02vx4", "Football"},
          {"/m/037hz", "Golf"},
          {"/m/03tmr", "Ice hockey"},
          {"/m/01h7lh", "Mixed martial arts"},
          {"/m/0410tth", "Motorsport"},
          {"/m/07bs0", "Tennis"},
          {"/m/07_53", "Volleyball"}}},
        {"Entertainment",
         "/m/02jjt",
         {{"/m/09kqc", "Humor"},
          {"/m/02vxn", "Movies"},
          {"/m/05qjc", "Performing arts"},
          {"/m/066wd", "Professional wrestling"},
          {"/m/0f2f9", "TV shows"}}},
        {"Lifestyle",
         "/m/019_rr",
         {{"/m/032tl", "Fashion"},
          {"/m/027x7n", "Fitness"},
          {"/m/02wbm", "Food"},
          {"/m/03glg", "Hobby"},
          {"/m/068hy", "Pets"},
          {"/m/041xxh", "Beauty"},
          {"/m/07c1v", "Technology"},
          {"/m/07bxq", "Tourism"},
          {"/m/07yv9", "Vehicles"}}},
        {"Society",
         "/m/098wr",
         {{"/m/09s1f", "Business"},
          {"/m/0kt51", "Health"},
          {"/m/01h6rj", "Military"},
          {"/m/05qt0", "Politics"},
          {"/m/06bvp", "Religion"}}},
        {"Other", nullptr, {{"/m/01k8wb", "Knowledge"}}},
    };
    return groups;
}

// Tells ListGroup::Describe() whether TopicName() would find a name or just hand the id back.
bool KnownTopic(const std::string& id) {
    for (const auto& group : TopicGroups()) {
        // group.id may be null, and comparing a string with a null pointer is undefined, so the
        // pointer is tested first.
        if (group.id && id == group.id) return true;
        for (const auto& row : group.rows)
            if (id == row.id) return true;
    }
    return false;
}

std::string TopicName(const std::string& id) {
    for (const auto& group : TopicGroups()) {
        if (group.id && id == group.id) return group.name;
        for (const auto& row : group.rows)
            if (id == row.id) return row.name;
    }
    // An unknown id stays visible, so a stored topic missing from the table can still be shown in
    // the column.
    return id;
}

std::string ListGroup::Title() const {
    switch (m_kind) {
    case Kind::language:
        return util::Tr(11602, "Language");
    case Kind::region:
        return util::Tr(11601, "Region");
    case Kind::topic:
        return util::Tr(11626, "Topic");
    }
    // Reached only by a value outside the enum.
    return {};
}

namespace {

// Every kind but language gets the regions, so callers must deal with topic before asking.
const std::vector<ListRow>& RowsOf(ListGroup::Kind kind) {
    return kind == ListGroup::Kind::language ? LanguageRows() : RegionRows();
}

// Lets an inline submenu carry the radio mark when the stored topic is inside it, be it the group
// itself or one of its rows.
bool GroupHolds(const TopicGroup& group, const std::string& id) {
    if (group.id && id == group.id) return true;
    for (const auto& row : group.rows)
        if (id == row.id) return true;
    return false;
}

} // namespace

void ListGroup::AddTopics(OptionItems& into, uint32_t& next_id, bool inline_lists,
                          const std::string& current) const {
    bool first = true;
    for (const auto& group : TopicGroups()) {
        // Without inline lists all groups go into the one list passed in; with them each group
        // gets a submenu, whose reference is used only until the next one is added.
        OptionItems* rows = &into;
        if (inline_lists) {
            rows = &into.AddSubmenu(group.name, GroupHolds(group, current) ? kItemRadioMarked : kItemNormal);
        } else {
            // The header uses up an id although it is no choice, and Command() counts it likewise.
            // The first group starts its menu column without a bar, later ones with a bar.
            into.AddItem(next_id++, first ? kItemBreak : kItemBarBreak, group.name);
            first = false;
        }
        if (group.id) {
            rows->AddItem(next_id++, RadioFlags(current == group.id),
                          util::Tr(11603, "any") + "\t" + group.id);
            // A separator has id 0 and does not advance next_id, so Command() need not count it.
            rows->AddSeparator();
        }
        for (const auto& row : group.rows)
            rows->AddItem(next_id++, RadioFlags(current == row.id), std::string(row.name) + "\t" + row.id);
    }
}

void ListGroup::AddColumn(OptionMenu& menu, uint32_t& next_id, bool inline_lists) const {
    const std::string current = m_get();
    auto& column = menu.Column(Title());
    column.AddItem(next_id++, RadioFlags(current.empty()), util::Tr(11603, "any"));
    // The stored value gets a row of its own near the top, which shows it even when the list below
    // lacks it. This row takes an id only when a value is set, which shifts all later ids by one.
    if (!current.empty())
        column.AddItem(next_id++, kItemRadioMarked, m_kind == Kind::topic ? TopicName(current) : current);
    OptionItems* list = &column;
    if (inline_lists)
        column.AddSeparator();
    else
        list = &column.AddSubmenu("...");
    // All list rows are added before the filler below, because adding to the column again ends the
    // validity of the submenu reference.
    if (m_kind == Kind::topic) {
        AddTopics(*list, next_id, inline_lists, current);
    } else {
        for (const auto& row : RowsOf(m_kind))
            list->AddItem(next_id++, RadioFlags(row.code == current), row.text);
    }
    // Keeps the column at three rows: "any", the value and "..." when one is set, otherwise "any",
    // "..." and a blank.
    if (!inline_lists && current.empty()) column.AddFiller();
}

// Undoes the layout of AddColumn() step by step. For a language with nothing stored, offset 5 is
// list row 4; with a value stored it is row 3, because the value's own row comes between.
bool ListGroup::Command(int& offset, bool inline_lists) {
    const std::string current = m_get();
    int k = offset;
    // A negative offset means an earlier topic group met a header; it is passed on unchanged.
    if (k < 0) return false;
    if (k == 0) {
        m_set({});
        return true;
    }
    --k;
    if (!current.empty()) {
        // The row of the stored value is handled, but there is nothing to change.
        if (k == 0) return true;
        --k;
    }
    if (m_kind != Kind::topic) {
        const auto& rows = RowsOf(m_kind);
        if (k < static_cast<int>(rows.size())) {
            m_set(rows[k].code);
            return true;
        }
        // What is left counts from the first id after this group, as the next group expects.
        offset = k - static_cast<int>(rows.size());
        return false;
    }
    // k counts down over the rows as AddTopics() numbered them. With nothing stored and no inline
    // lists, offset 1 is the "Music" header, 2 its "any" row and 3 "Christian music"; with inline
    // lists the header is gone and offset 1 is the "any" row.
    for (const auto& group : TopicGroups()) {
        if (!inline_lists) {
            if (k == 0) {
                // A group header: nobody's command.
                offset = -1;
                return false;
            }
            --k;
        }
        if (group.id) {
            if (k == 0) {
                m_set(group.id);
                return true;
            }
            --k;
        }
        for (const auto& row : group.rows) {
            if (k == 0) {
                m_set(row.id);
                return true;
            }
            --k;
        }
    }
    offset = k;
    return false;
}

void ListGroup::Describe(std::string& text, bool plain) const {
    const std::string current = m_get();
    if (current.empty()) return;
    // Languages and regions are described by their stored code, not by the list text.
    if (m_kind != Kind::topic) return AppendItem(text, Title(), current, plain);
    if (KnownTopic(current)) return AppendItem(text, {}, TopicName(current), plain);
    if (!text.empty()) text += ", ";
    // An id missing from the table is shown as a number-like reference after the title, with the
    // separating comma added by hand.
    text += Title() + " #" + StyleValue(current, plain);
}

} // namespace ss
