// The sentence a criterion reads as in the criteria tree ("720±10%",
// "media is live"): a markup of three runs, "<p>" a property, "<o>" an
// operator or keyword, "<v>" a value, each drawn in a font of its own; the
// phrase of each criterion type; the normaliser that joins touching runs or
// strips the tags; and the drawing of one marked-up line. Texts are UTF-8.
// Phrases and drawing run on the tree's thread; the tables are fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace cr::repo {

// The closing tag of a run letter ('p', 'o', 'v'); null for another letter.
const char* ClosingTags(char letter);
// The font index of a run letter: p 0, o 1, v 2; -1 for another letter.
int MarkupFontIndex(char letter);

// Tagged: erases empty runs and joins touching runs of one letter, pass
// after pass until nothing changes. Plain: erases every tag. Then trims white
// space at both ends.
std::string NormalizeMarkup(const std::string& text, bool tagged);

// The display label of a criterion path of the repository: the part after
// the last single "|" (each part trimmed), "||" standing for "|" and a final
// "$" dropped.
std::string IncludeLeafLabel(const std::string& path, const std::string& repository);

// "[<o>Strict</o>] " in the translated word.
std::string StrictPrefix();

// The phrases; each is normalised with the tagged flag.
// A Boolean of the value name ("media.live" reads "media is live").
std::string BooleanPhrase(const std::string& value_name, bool strict, bool tagged);
// A Chain's operator: 1 "OR", anything else "AND".
std::string ChainPhrase(int32_t op, bool tagged);
// A Numeric under condition (0 equal, 1 closest below, 2 closest above, 3
// maximum, 4 minimum; another number reads as 0); the target's display text
// is left out for 3 and 4; a threshold other than 0 is appended as "±N%".
std::string NumericPhrase(const std::string& value_name, const std::string& target_text, int32_t threshold,
                          int32_t condition, bool strict, bool tagged);
// A Textual under condition (0 equal, 1 contains, 2 regex, 3 smallest);
// the text is shown as valid UTF-8 (U+FFFD for each stray byte).
std::string TextualPhrase(const std::string& value_name, const std::string& text, int32_t condition,
                          bool strict, bool tagged);
// An Enumerable that is not comparable: the mapping's name and target text.
std::string EnumerablePhrase(const std::string& mapping_name, const std::string& target_text, bool tagged);
// An Include of a path: the leaf label inside the repository (the whole path
// after the repository's name when the label is shared with another
// criterion), "@" and the whole path outside it.
std::string IncludePhrase(const std::string& path, const std::string& repository, bool leaf_shared,
                          bool tagged);
// The drawn line: the sentence, negated as "NOT (…)", with "[Match] " or
// "[Compare] " in front for applicability 1 or another non-zero one.
std::string DrawnLine(const std::string& sentence, bool negated, int32_t applicability);

// Draws characters [first, end) of text at the running rectangle's left
// edge in font, widening the rectangle to hold them and moving its left
// edge past them. Nothing for an empty run.
void DrawMarkupRun(ui::HDC dc, ui::RECT& running, const std::string& text, size_t first, size_t end,
                   ui::HFONT font);
// Draws a marked-up line from rect's left edge: text outside runs in
// window_font, each run in fonts[its index]. Returns where the text ended.
int DrawMarkupLine(ui::HDC dc, const ui::RECT& rect, const std::string& line, const ui::HFONT fonts[3],
                   ui::HFONT window_font);

} // namespace cr::repo
