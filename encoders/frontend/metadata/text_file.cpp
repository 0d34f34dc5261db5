// Text files: reading, code-page detection and conversion.
#include "encoders/frontend/metadata/text_file.h"

#include "encoders/frontend/platform.h"
#include "encoders/frontend/util.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <memory>
#include <regex>
#include <stdexcept>
#include <uchardet/uchardet.h>
#include <vector>

namespace {

// Turns a text file of unknown or given encoding into UTF-8 with '\n' line ends. loadTextFile
// reads the bytes, settles the code page by detection or by checking the given one, converts
// through iconv, then strips the mark and normalises line ends. One table links code pages to
// iconv names, and a code page without a row there counts as unknown. Code page 0 has two
// meanings: passed to loadTextFile it asks for detection, while as a detection result or in
// decodeText it stands for UTF-16LE.
constexpr int64_t kMaxTextFileSize = 1048576;

// Windows code pages and the iconv names glibc knows them by. A detector
// name that the fixed rules of codePageFromName do not know is looked up
// among the iconv names and the aliases here, so both directions use one
// table.
struct CodePageName {
    int codePage;
    const char* iconvName;
    const char* alias; // another name a detector reports, or null
};

// Built on first use and shared afterwards. Lookups take the first row that fits.
const std::vector<CodePageName>& codePageTable() {
    static const std::vector<CodePageName> table = [] {
        std::vector<CodePageName> rows = {
            {0, "UTF-16LE", nullptr},
            {1200, "UTF-16LE", nullptr},
            {1201, "UTF-16BE", nullptr},
            {65001, "UTF-8", nullptr},
            {20127, "ASCII", nullptr},
            {437, "IBM437", nullptr},
            {850, "CP850", nullptr},
            {852, "IBM852", nullptr},
            {855, "IBM855", nullptr},
            {866, "CP866", nullptr},
            {874, "TIS-620", "TIS-620"},
            {932, "CP932", nullptr},
            {936, "GBK", nullptr},
            {949, "CP949", "UHC"},
            {950, "BIG5", nullptr},
            {10007, "MAC-CYRILLIC", nullptr},
            {10029, "MAC-CENTRALEUROPE", nullptr},
            {20866, "KOI8-R", nullptr},
            {21866, "KOI8-U", nullptr},
            {50220, "ISO-2022-JP", nullptr},
            {50225, "ISO-2022-KR", nullptr},
            {50227, "ISO-2022-CN", nullptr},
            {51932, "EUC-JP", nullptr},
            {51949, "EUC-KR", nullptr},
            {51950, "EUC-TW", nullptr},
            {54936, "GB18030", nullptr},
        };
        static const char* const windows[] = {"CP1250", "CP1251", "CP1252", "CP1253", "CP1254",
                                              "CP1255", "CP1256", "CP1257", "CP1258"};
        for (int i = 0; i < 9; ++i)
            rows.push_back({1250 + i, windows[i], nullptr});
        static const char* const iso[] = {"ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",
                                          "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",  "ISO-8859-8",
                                          "ISO-8859-9",  "ISO-8859-10", "ISO-8859-11", nullptr,
                                          "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16"};
        // The null entry keeps index and number in step: "ISO-8859-15" has index 14 and becomes
        // 28605, while the twelfth place adds no row.
        for (int i = 0; i < 16; ++i)
            if (iso[i]) rows.push_back({28591 + i, iso[i], nullptr});
        return rows;
    }();
    return table;
}

const char* iconvNameOf(int codePage) {
    for (const auto& row : codePageTable())
        if (row.codePage == codePage) return row.iconvName;
    return nullptr;
}

// Row 0 is passed over, so "UTF-16LE" gives 1200. Names are compared exactly, capitals included.
int codePageByTableName(const std::string& name) {
    for (const auto& row : codePageTable())
        if (row.codePage != 0 && (name == row.iconvName || (row.alias && name == row.alias)))
            return row.codePage;
    return -1;
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Converts in rounds of up to 4096 output bytes. Bytes that cannot be converted become U+FFFD
// instead of ending the conversion; an empty result comes from empty input or from a charset iconv
// does not know.
std::string convertToUtf8(const char* from, const char* bytes, size_t length) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
    std::unique_ptr<void, IconvCloser> guard(cd);
    std::string out;
    std::vector<char> buffer(4096);
    char* in = const_cast<char*>(bytes);
    size_t inLeft = length;
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // Done before result is examined, because iconv may have written good output before it
        // stopped at an error.
        out.append(buffer.data(), buffer.size() - outLeft);
        if (result != static_cast<size_t>(-1)) continue;
        // Only the output buffer was full; in and inLeft already point behind what was consumed,
        // so the next round carries on from there.
        if (errno == E2BIG) continue;
        // A byte the code page cannot map, or a sequence cut at the end:
        // one replacement character, and the conversion goes on behind it.
        out += "\xEF\xBF\xBD";
        ++in;
        --inLeft;
        // Puts the converter back into its initial shift state, so that stateful charsets start
        // afresh behind the skipped byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    // A null input flushes the converter: some charsets hold back a character that the next one
    // might combine with, and it would be missing at the end of the text.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    return out;
}

struct DetectorDeleter {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

int detectCodePage(const std::string& path, const std::vector<char>& data) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDeleter> detector(uchardet_new());
    if (uchardet_handle_data(detector.get(), data.data(), data.size()) != 0)
        throw std::runtime_error(path + ": uchardet_handle_data() failed");
    // Must come before the charset is asked for, as it tells the detector that no more data
    // follows.
    uchardet_data_end(detector.get());
    // The string belongs to the detector, so it is used only while detector lives.
    const char* name = uchardet_get_charset(detector.get());
    if (!name || !*name) throw std::runtime_error(path + ": cannot detect code page");
    int codePage = codePageFromName(name);
    // Both tests are needed: "HZ-GB-2312" yields 52936, a valid number, but has no table row to
    // convert with.
    if (codePage < 0 || !iconvNameOf(codePage)) throw std::runtime_error(path + ": unknown charset");
    return codePage;
}

std::vector<char> readWholeFile(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(platform::openFile(path, "rb"), std::fclose);
    if (std::fseek(file.get(), 0, SEEK_END) != 0) throwCrtError(path);
    int64_t size = ftello(file.get());
    if (size < 0) throwCrtError(path);
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (size > kMaxTextFileSize) throw std::runtime_error(path + ": file too big");
    std::rewind(file.get());
    std::vector<char> data(static_cast<size_t>(size));
    // Keeps just the bytes that fread delivered.
    data.resize(std::fread(data.data(), 1, data.size(), file.get()));
    return data;
}

} // namespace

// Tries exact names, then the numbered and grouped families, then the table. Matching is
// case-sensitive: "WINDOWS-1252" gives 1252, "windows-1252" gives -1. A result of 0 or more does
// not promise that the code page can be converted.
int codePageFromName(const char* name) {
    if (!name) return -1;
    std::string text = name;
    static const std::pair<const char*, int> exact[] = {
        {"ASCII", 20127}, {"UTF-8", 65001},  {"UTF-16", 0},         {"SHIFT_JIS", 932},
        {"BIG5", 950},    {"KOI8-R", 20866}, {"HZ-GB-2312", 52936}, {"GB18030", 54936},
    };
    for (const auto& [known, codePage] : exact)
        if (text == known) return codePage;
    static const std::regex windows("(?:IBM|CP|WINDOWS)-?(\\d+)");
    static const std::regex iso8859("ISO-8859-(\\d+)");
    static const std::regex iso2022("ISO-2022-(\\w+)");
    static const std::regex euc("EUC-(\\w+)");
    static const std::regex mac("MAC-(\\w+)");
    std::smatch match;
    auto number = [&] { return std::stoi(match[1].str()); };
    auto pick = [&](std::initializer_list<std::pair<const char*, int>> groups) {
        for (const auto& [group, codePage] : groups)
            if (match[1] == group) return codePage;
        return -1;
    };
    try {
        if (std::regex_match(text, match, windows)) return number();
        // Part 15 gives 28590 + 15 = 28605.
        if (std::regex_match(text, match, iso8859)) return 28590 + number();
    } catch (const std::out_of_range&) {
        return -1; // more digits than an int holds
    }
    if (std::regex_match(text, match, iso2022)) return pick({{"JP", 50220}, {"KR", 50225}, {"CN", 50227}});
    if (std::regex_match(text, match, euc)) return pick({{"JP", 51932}, {"KR", 51949}, {"TW", 51950}});
    // As with the two families above, an unlisted member such as "MAC-ROMAN" returns -1 here and
    // never reaches the table.
    if (std::regex_match(text, match, mac)) return pick({{"CYRILLIC", 10007}, {"CENTRALEUROPE", 10029}});
    return codePageByTableName(text);
}

bool isKnownCodePage(int codePage) {
    return iconvNameOf(codePage) != nullptr;
}

std::string decodeText(int codePage, const char* bytes, size_t length) {
    const char* name = iconvNameOf(codePage);
    if (!name) return std::string();
    // UTF-16 units take two bytes, so an odd length is rounded down: 5 becomes 4, and the stray
    // byte does not turn into a replacement character.
    if (codePage == 0 || codePage == 1200 || codePage == 1201) length &= ~size_t(1);
    return convertToUtf8(name, bytes, length);
}

std::string loadTextFile(const std::string& path, int codePage) {
    std::vector<char> data = readWholeFile(path);
    if (codePage == 0)
        codePage = detectCodePage(path, data);
    else if (!isKnownCodePage(codePage))
        // Converting with a code page nobody can convert would give an empty
        // text, and an empty cue sheet or tag that looks like success.
        throw std::runtime_error(path + ": unknown charset");
    std::string text = decodeText(codePage, data.data(), data.size());
    // One check serves all encodings, because after conversion a UTF-16 mark has become the same
    // three bytes as a UTF-8 one.
    size_t begin = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    std::string result;
    result.reserve(text.size() - begin);
    // The text ends at the first NUL, even if more bytes follow.
    for (size_t i = begin; i < text.size() && text[i] != '\0'; ++i) {
        if (text[i] == '\r') {
            result += '\n';
            // Skips the '\n' of a pair so that "\r\n" gives one line end; a lone '\r' gives one as
            // well.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}
