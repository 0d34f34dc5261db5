// The chooser settings of each dialog: filters, start folder and name.
#include "dialog-helper/chooser_settings.h"

#include "foundation/kv/text.h"

namespace tam_helper {

namespace {

// Empty parts are kept, so "a||b" gives three parts and an empty text gives one. The pairing of
// descriptions with patterns relies on these positions.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Only ASCII letters count, whatever the locale, so the bytes of other UTF-8 characters pass
// through unchanged.
bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Expects an ASCII letter; whatever is not lower case is shifted as if it were upper case.
char otherCase(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c - 'A' + 'a');
}

} // namespace

// "*.mp3" becomes "*.[mM][pP]3". A pattern with a bracket is returned untouched, because expanding
// the letters inside it would nest brackets and change its meaning.
std::string caseFreeGlob(const std::string& pattern) {
    if (pattern.find('[') != std::string::npos) return pattern;
    std::string glob;
    for (const char c : pattern) {
        if (!isAsciiLetter(c)) {
            glob += c;
            continue;
        }
        // Lowering first makes "*.MP3" and "*.mp3" give the same glob.
        const char lower = c >= 'A' && c <= 'Z' ? otherCase(c) : c;
        glob += '[';
        glob += lower;
        glob += otherCase(lower);
        glob += ']';
    }
    return glob;
}

std::vector<chooserFilter> parseFilters(const std::string& types) {
    const std::vector<std::string> parts = split(types, '|');
    std::vector<chooserFilter> filters;
    // "Audio|*.flac;*.mp3|All|*.*" has four parts and gives two filters, at 0 and 2. An empty text
    // has one part, so it gives none.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        chooserFilter filter{parts[i], {}};
        for (const std::string& pattern : KV::splitTrimmed(parts[i + 1], ";"))
            filter.patterns.push_back(pattern == "*.*" ? "*" : caseFreeGlob(pattern));
        filters.push_back(std::move(filter));
    }
    return filters;
}

// Fills in what both kinds of file dialog share, then returns early for an open dialog, which
// therefore ignores the initial name.
chooserSettings fileChooser(const std::string& types, uint32_t defaultType,
                            const std::optional<std::string>& defaultExtension,
                            const std::optional<std::string>& title, const std::optional<std::string>& directory,
                            const std::string& fileName, bool save, bool multiple) {
    chooserSettings s;
    s.action = save ? chooserSettings::kind::save : chooserSettings::kind::open;
    s.title = title.value_or(save ? "Save As" : "Open");
    s.multiple = multiple && !save;
    s.filters = parseFilters(types);
    // Turns the count from 1 into an index: with three filters, 2 selects index 1, while 0 and 4
    // leave the field at its default.
    if (defaultType >= 1 && defaultType <= s.filters.size()) s.current_filter = int(defaultType - 1);
    s.current_folder = directory.value_or("");
    if (!save) return s;
    s.confirm_overwrite = true;
    const std::size_t slash = fileName.rfind('/');
    if (slash != std::string::npos) {
        // The name's own folder replaces the start folder. For "/a.flac" the part before the slash
        // is empty, so the root is set explicitly.
        s.current_folder = slash == 0 ? "/" : fileName.substr(0, slash);
        s.current_name = fileName.substr(slash + 1);
    } else {
        s.current_name = fileName;
    }
    // Checked after the folder is split off, so a dot in a folder's name does not count. With
    // "flac", "track" becomes "track.flac", but "v1.2" stays, as any dot counts as an extension.
    // An empty name stays empty.
    if (!s.current_name.empty() && s.current_name.find('.') == std::string::npos && defaultExtension &&
        !defaultExtension->empty())
        s.current_name += "." + *defaultExtension;
    return s;
}

chooserSettings folderChooser(const std::string& title, const std::string& directory, bool multiple) {
    chooserSettings s;
    s.action = chooserSettings::kind::folder;
    s.title = title;
    s.multiple = multiple;
    s.current_folder = directory;
    return s;
}

// A save dialog is used because it has a name field. Unlike in fileChooser, the file text is
// neither split at slashes nor given an extension.
chooserSettings folderWithFileChooser(const std::string& title, const std::string& directory,
                                      const std::string& withFile) {
    chooserSettings s;
    s.action = chooserSettings::kind::save;
    s.title = title;
    s.current_folder = directory;
    s.current_name = withFile;
    s.confirm_overwrite = true;
    return s;
}

} // namespace tam_helper
