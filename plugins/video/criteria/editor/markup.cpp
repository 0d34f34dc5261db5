/*
 * Turns the settings of a criterion into one tagged sentence and paints such a sentence in mixed
 * fonts. The phrase builders load a translated template with an English fallback, fill in the
 * names and values, put the strict prefix in front where asked, and finish in NormalizeMarkup,
 * which yields either clean tagged text or plain text. DrawnLine takes a finished sentence and
 * adds negation and applicability around it. DrawMarkupLine then cuts the line at its tags and
 * hands each piece to DrawMarkupRun, which moves a running rectangle to the right. One constant
 * table ties a tag letter to its closing tag and font, so building and drawing agree.
 */
#include "plugins/video/criteria/editor/markup.h"

#include <array>
#include <cctype>
#include <vector>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/text/editor_texts.h"

namespace cr::repo {

namespace {

struct closing_tag {
    char letter;
    const char* closing;
    int font;
};
// The font numbers index the three-element array given to DrawMarkupLine, so another letter with
// its own font needs a longer array there too.
constexpr std::array<closing_tag, 3> kClosing{{{'p', "</p>", 0}, {'o', "</o>", 1}, {'v', "</v>", 2}}};

// Removes what wherever it is found, searching on from the cut. An occurrence that the cut itself
// forms, starting before it, is not seen in this call. what must not be empty, or the loop would
// never end.
void erase_all(std::string& text, const std::string& what) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

// The casts to unsigned char are needed because UTF-8 bytes above 127 may be negative as char,
// which isspace does not accept. Text of nothing but white space gives an empty string.
std::string trim(std::string text) {
    size_t begin = 0;
    while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    size_t end = text.size();
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// A translated phrase with two arguments, falling back to the English one.
std::string phrase2(int id, const char* english, const std::string& first, const std::string& second) {
    return util::Format2(TheMultiLanguage().Load(id, english), english, first, second);
}

// A tag ("<p>", …) at position at: its letter, or 0.
char tag_at(const std::string& text, size_t at) {
    // A closing tag is not taken for an opening one: in "</p>" the third character is "p", not
    // ">".
    if (at + 2 >= text.size() || text[at] != '<' || text[at + 2] != '>') return 0;
    return ClosingTags(text[at + 1]) ? text[at + 1] : 0;
}

} // namespace

const char* ClosingTags(char letter) {
    for (const auto& tag : kClosing)
        if (tag.letter == letter) return tag.closing;
    return nullptr;
}

int MarkupFontIndex(char letter) {
    for (const auto& tag : kClosing)
        if (tag.letter == letter) return tag.font;
    return -1;
}

std::string NormalizeMarkup(const std::string& text, bool tagged) {
    std::string out = text;
    if (tagged) {
        static const char* const kJoins[] = {"<p></p>", "</p><p>", "<o></o>",
                                             "</o><o>", "<v></v>", "</v><v>"};
        // Removing one pair can bring another together, hence the repeated passes.
        // "<p><o></o></p>" becomes "<p></p>" in the first pass and empty in the second; the third
        // changes nothing and ends the loop. Every pass but the last shortens the text, so the
        // loop ends.
        for (;;) {
            const std::string before = out;
            for (const char* join : kJoins)
                erase_all(out, join);
            if (out == before) break;
        }
    } else {
        for (const char* tag : {"<p>", "</p>", "<o>", "</o>", "<v>", "</v>"})
            erase_all(out, tag);
    }
    // Trimming comes last because an erased run can leave its neighbouring space at an end of the
    // text.
    return trim(out);
}

// With repository "repo", the path "repo.A|B||C$" loses its prefix, is cut after the single "|" to
// "B||C$", and ends as "B|C".
std::string IncludeLeafLabel(const std::string& path, const std::string& repository) {
    std::string rest = path;
    const std::string prefix = repository + ".";
    if (rest.compare(0, prefix.size(), prefix) == 0) rest.erase(0, prefix.size());
    // The last part after a "|" that stands alone; a run of two or more is
    // the character itself.
    size_t start = 0;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '|') continue;
        size_t run = i;
        while (run < rest.size() && rest[run] == '|')
            ++run;
        if (run - i == 1) start = i + 1;
        // Resumes after the whole run. Stepping by one would look at the second "|" of "||" alone
        // and take it for a separator.
        i = run - 1;
    }
    std::string leaf = trim(rest.substr(start));
    std::string out;
    for (size_t i = 0; i < leaf.size(); ++i) {
        if (leaf[i] != '|') {
            out += leaf[i];
            continue;
        }
        out += '|';
        // The leaf starts after the last single "|", so the runs left in it have two or more; each
        // shrinks to one character, "a|||b" to "a|b".
        while (i + 1 < leaf.size() && leaf[i + 1] == '|')
            ++i;
    }
    if (!out.empty() && out.back() == '$') out.pop_back();
    return out;
}

std::string StrictPrefix() {
    return "[<o>" + TheMultiLanguage().Load(11297, "Strict") + "</o>] ";
}

// Splits at the first dot only, so "a.b.c" gives "a" and "b.c". Without a dot the first argument
// is empty, and the normaliser drops the empty run and the space after it.
std::string BooleanPhrase(const std::string& value_name, bool strict, bool tagged) {
    const size_t dot = value_name.find('.');
    const std::string first = dot == std::string::npos ? std::string() : value_name.substr(0, dot);
    const std::string second = dot == std::string::npos ? value_name : value_name.substr(dot + 1);
    std::string text = phrase2(11246, "<p>%1%</p> <o>is</o> <p>%2%</p>", first, second);
    if (strict) text = StrictPrefix() + text;
    return NormalizeMarkup(text, tagged);
}

std::string ChainPhrase(int32_t op, bool tagged) {
    const std::string text =
        op == 1 ? TheMultiLanguage().Load(11242, "<o>OR</o>") : TheMultiLanguage().Load(11241, "<o>AND</o>");
    return NormalizeMarkup(text, tagged);
}

std::string NumericPhrase(const std::string& value_name, const std::string& target_text, int32_t threshold,
                          int32_t condition, bool strict, bool tagged) {
    // Maximum and minimum have no target to show. With a threshold of 0 the value is then empty,
    // and normalising removes its run and the trailing space of the English template.
    std::string value = condition == 3 || condition == 4 ? std::string() : target_text;
    if (threshold != 0) value += "\xC2\xB1" + std::to_string(threshold) + "%";
    std::string text;
    switch (condition) {
    case 1:
        text = phrase2(11253, "<p>%1%</p> <o>is the closest below</o> <v>%2%</v>", value_name, value);
        break;
    case 2:
        text = phrase2(11254, "<p>%1%</p> <o>is the closest above</o> <v>%2%</v>", value_name, value);
        break;
    case 3:
        text = phrase2(11255, "<p>%1%</p> <o>has the maximum value</o> <v>%2%</v>", value_name, value);
        break;
    case 4:
        text = phrase2(11256, "<p>%1%</p> <o>has the minimum value</o> <v>%2%</v>", value_name, value);
        break;
    default:
        text = phrase2(11251, "<p>%1%</p> <o>is equal to</o> <v>%2%</v>", value_name, value);
        break;
    }
    // The prefix carries tags of its own, so it has to be added before normalising for the plain
    // form to lose them.
    if (strict) text = StrictPrefix() + text;
    return NormalizeMarkup(text, tagged);
}

std::string TextualPhrase(const std::string& value_name, const std::string& stored_value, int32_t condition,
                          bool strict, bool tagged) {
    // A stored value may hold any bytes; the sentence is shown.
    const std::string text_value = util::ValidUtf8(stored_value);
    std::string text;
    switch (condition) {
    case 1:
        text = phrase2(11267, "<p>%1%</p> <o>contains</o> <v>%2%</v>", value_name, text_value);
        break;
    case 2:
        text = phrase2(11265, "<p>%1%</p> <o>matches regex</o> <v>%2%</v>", value_name, text_value);
        break;
    case 3:
        // The smallest text needs no operand, so the stored value is not shown here.
        text = util::TrFormat(11268, "<p>%1%</p> <o>is the lexicographically smallest</o>", value_name);
        break;
    default:
        text = phrase2(11261, "<p>%1%</p> <o>is equal to</o> <v>%2%</v>", value_name, text_value);
        break;
    }
    if (strict) text = StrictPrefix() + text;
    return NormalizeMarkup(text, tagged);
}

std::string EnumerablePhrase(const std::string& mapping_name, const std::string& target_text, bool tagged) {
    return NormalizeMarkup(
        phrase2(11270, "<p>%1%</p> <o>is equal to</o> <v>%2%</v>", mapping_name, target_text), tagged);
}

std::string IncludePhrase(const std::string& path, const std::string& repository, bool leaf_shared,
                          bool tagged) {
    // The dot belongs to the prefix, so a repository "ab" does not claim a path starting with
    // "abc.". For "repo.A|B" the sentence shows "B", or "A|B" when the leaf is shared.
    const std::string prefix = repository + ".";
    std::string shown;
    if (path.compare(0, prefix.size(), prefix) == 0)
        shown = leaf_shared ? path.substr(prefix.size()) : IncludeLeafLabel(path, repository);
    else
        shown = "@" + path;
    constexpr const char* kInclude = "<o>include</o> <v>%s</v>";
    return NormalizeMarkup(util::TrFormat(11235, kInclude, shown), tagged);
}

std::string DrawnLine(const std::string& sentence, bool negated, int32_t applicability) {
    std::string line = sentence;
    // Negation is wrapped first, so the applicability word stays outside the brackets: "[Match]
    // NOT (...)" once the tags are left aside.
    if (negated) line = util::TrFormat(11229, "<o>NOT</o> (%s)", line);
    if (applicability != 0) {
        const std::string word = applicability == 1 ? TheMultiLanguage().Load(11284, "Match")
                                                    : TheMultiLanguage().Load(11285, "Compare");
        line = "[<o>" + word + "</o>] " + line;
    }
    return NormalizeMarkup(line, true);
}

void DrawMarkupRun(ui::HDC dc, ui::RECT& running, const std::string& text, size_t first, size_t end,
                   ui::HFONT font) {
    if (end <= first) return;
    const ui::HGDIOBJ previous = ui::SelectObject(dc, font);
    const char* run = text.data() + first;
    const int length = static_cast<int>(end - first);
    // DT_CALCRECT changes the rectangle it is given and draws nothing, so the measuring is done on
    // a copy.
    ui::RECT measure = running;
    ui::DrawText(dc, run, length, &measure,
                 ui::DT_NOPREFIX | ui::DT_CALCRECT | ui::DT_SINGLELINE | ui::DT_VCENTER);
    const int width = measure.right - measure.left;
    // DrawText clips to its rectangle, so it must be wide enough first. With left 10, right 50 and
    // a width of 60, right becomes 70, and left ends at 70 for the next run.
    if (running.right < running.left + width) running.right = running.left + width;
    ui::DrawText(dc, run, length, &running, ui::DT_NOPREFIX | ui::DT_SINGLELINE | ui::DT_VCENTER);
    running.left += width;
    ui::SelectObject(dc, previous);
}

// In "<p>fps</p> x" the run is characters 3 to 6, next is 10, and the tail " x" is drawn after the
// loop in the window font.
int DrawMarkupLine(ui::HDC dc, const ui::RECT& rect, const std::string& line, const ui::HFONT fonts[3],
                   ui::HFONT window_font) {
    ui::RECT running = rect;
    size_t from = 0;
    for (size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
        const char letter = tag_at(line, at);
        // A "<" that opens no known tag stays in the pending text, because from is not moved.
        if (!letter) continue;
        DrawMarkupRun(dc, running, line, from, at, window_font);
        const size_t run_start = at + 3;
        const std::string closing = ClosingTags(letter);
        size_t run_end = line.find(closing, run_start);
        const size_t next = run_end == std::string::npos ? line.size() : run_end + closing.size();
        // A run without its closing tag reaches to the end of the line.
        if (run_end == std::string::npos) run_end = line.size();
        DrawMarkupRun(dc, running, line, run_start, run_end, fonts[MarkupFontIndex(letter)]);
        from = next;
        // The loop searches from at + 1, which is then next. Tags inside a run are therefore not
        // looked at and would be drawn as text.
        at = next == 0 ? 0 : next - 1;
        if (next >= line.size()) break;
    }
    if (from < line.size()) DrawMarkupRun(dc, running, line, from, line.size(), window_font);
    return running.left;
}

} // namespace cr::repo
