// Copying and pasting metadata fields through the clipboard.
#include "player/properties/fields/field_clipboard.h"

#include "foundation/zcl/exceptions.h"
#include "platform/shared/text.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/global_memory.h"
#include "sdk/service/console.h"
#include "uilib/clipboard.h"
#include "uilib/win32_utils.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace MultiProperties {

namespace {

// Turns a field list into bytes and text for the clipboard, and merges either one back into a
// list. Copying runs serialize_fields on top of put_u32 and put_string, then fields_text. Pasting
// runs read_clipboard_fields, which hands the locked block to parse_fields and its reader, and the
// rows are then built with replacing. Writer and parser must agree on the order of counts and
// lengths, so a change to one needs the same change in the other. paste_into_selection falls back
// to plain text when no private data can be read; paste_fields does not.
void put_u32(std::vector<std::uint8_t>& out, std::size_t value) {
    // Where size_t is wider than 32 bits, the casts below would silently drop the high bytes and
    // the stored length would no longer match the data.
    if (value > std::numeric_limits<std::uint32_t>::max()) throw zcl::exception_overflow();
    // The lowest byte goes first whatever the byte order of the machine: 300 is written as 2C 01
    // 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_string(std::vector<std::uint8_t>& out, const std::string& text) {
    put_u32(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// Reads the stream front to back; every read checks what is left.
class reader {
public:
    reader(const std::uint8_t* data, std::size_t size) : m_at(data), m_left(size) {}

    bool u32(std::uint32_t& value) {
        if (m_left < 4) return false;
        // Each byte is widened to 32 unsigned bits before its shift, so a top byte of 80 hex or
        // more never lands in the sign bit of an int.
        value = std::uint32_t(m_at[0]) | std::uint32_t(m_at[1]) << 8 | std::uint32_t(m_at[2]) << 16 |
                std::uint32_t(m_at[3]) << 24;
        m_at += 4;
        m_left -= 4;
        return true;
    }
    bool string(std::string& out) {
        std::uint32_t length = 0;
        // The length is compared with what is left instead of being added to the pointer, so a
        // huge length cannot overflow. After a failure here the length itself may already be
        // consumed, so the caller has to give up on the stream.
        if (!u32(length) || length > m_left) return false;
        out.assign(reinterpret_cast<const char*>(m_at), length);
        m_at += length;
        m_left -= length;
        return true;
    }
    // A count of items that take at least 4 bytes each cannot pass what is
    // left; checking it first keeps garbage from asking for huge lists.
    bool count(std::uint32_t& value) { return u32(value) && value <= m_left / 4; }
    bool at_end() const { return m_left == 0; }

private:
    const std::uint8_t* m_at;
    std::size_t m_left;
};

void report_failure(const char* what) {
    console_broadcast_labelled("Clipboard operation failed", what);
}

// P put into row R: R's name and track count, with a one-track P given to
// every track.
metaFieldPtr replacing(const metaField_t& pasted, const metaField_t& row) {
    // Starts without values, so a track that the pasted field lacks ends up empty. Three pasted
    // tracks put into a row of five fill tracks 0 to 2 and leave 3 and 4 empty; five put into a
    // row of three lose the last two.
    auto out = std::make_shared<metaField_t>(row.name(), row.trackCount());
    for (std::size_t t = 0; t < row.trackCount(); ++t) {
        const std::size_t from = pasted.trackCount() == 1 ? 0 : t;
        if (from < pasted.trackCount()) out->setValues(t, pasted.values(from));
    }
    return out;
}

bool same_field(const metaField_t& a, const metaField_t& b) {
    if (a.name() != b.name() || a.trackCount() != b.trackCount()) return false;
    for (std::size_t t = 0; t < a.trackCount(); ++t)
        if (a.values(t) != b.values(t)) return false;
    return true;
}

// CR is dropped wherever it stands and LF ends a line. What follows the last LF is added even when
// empty, so "a" CR LF "b" gives two lines, "a" LF gives "a" and an empty line, and an empty text
// gives one empty line.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

} // namespace

ui::UINT field_clipboard_format() {
    // Zero can stand for "not registered yet" because RegisterClipboardFormat returns zero only on
    // failure. If two threads register at once, the same name gives both the same number, so
    // either store is right.
    static std::atomic<ui::UINT> format{0};
    ui::UINT value = format.load();
    if (value == 0) {
        value = ui::RegisterClipboardFormat(field_clipboard_format_name);
        if (value == 0) raise_last_win32_error();
        format.store(value);
    }
    return value;
}

// One field TITLE with one track holding "abc" takes 28 bytes: 4 for the field count, 4 for the
// track count, 4 + 5 for the name, 4 for the value count and 4 + 3 for the value.
std::vector<std::uint8_t> serialize_fields(const fieldList_t& fields) {
    std::vector<std::uint8_t> out;
    put_u32(out, fields.size());
    for (const metaFieldPtr& field : fields) {
        put_u32(out, field->trackCount());
        put_string(out, field->name());
        for (std::size_t t = 0; t < field->trackCount(); ++t) {
            const metaField_t::values_t& values = field->values(t);
            put_u32(out, values.size());
            for (const std::string& value : values)
                put_string(out, value);
        }
    }
    return out;
}

bool parse_fields(const std::uint8_t* data, std::size_t size, fieldList_t& out) {
    out.clear();
    reader in(data, size);
    std::uint32_t fieldCount = 0;
    if (!in.count(fieldCount)) return false;
    // Fields are gathered here and moved to out only once the whole stream has been accepted, so
    // each early return leaves out empty.
    fieldList_t fields;
    for (std::uint32_t f = 0; f < fieldCount; ++f) {
        std::uint32_t trackCount = 0;
        std::string name;
        if (!in.count(trackCount) || !in.string(name)) return false;
        auto field = std::make_shared<metaField_t>(std::move(name), trackCount);
        for (std::uint32_t t = 0; t < trackCount; ++t) {
            std::uint32_t valueCount = 0;
            if (!in.count(valueCount)) return false;
            // valueCount was held to a quarter of the bytes left, so with 40 bytes left this
            // creates at most 10 strings.
            metaField_t::values_t values(valueCount);
            for (std::string& value : values)
                if (!in.string(value)) return false;
            field->setValues(t, values);
        }
        fields.push_back(std::move(field));
    }
    if (!in.at_end()) return false;
    out = std::move(fields);
    return true;
}

std::string cut_at_line_break(const std::string& text) {
    const std::size_t cut = text.find_first_of("\r\n");
    return cut == std::string::npos ? text : text.substr(0, cut) + " (...)";
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back at the input, not at out, so two LFs in a row each get a CR, while an
        // existing CR LF stays as it is. A lone CR passes through.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string fields_text(const fieldList_t& fields, const fieldInfo_t& info) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += "\r\n";
        const std::string value = fields[i]->displayText();
        out += field_display_name(info, fields[i]->name().c_str());
        out += " : ";
        out += fields.size() > 1 ? cut_at_line_break(value) : value;
    }
    return out;
}

void copy_fields(const fieldList_t& fields, const fieldInfo_t& info) {
    const std::vector<std::uint8_t> data = serialize_fields(fields);
    clipboard_set_data(field_clipboard_format(), data.data(), data.size());
    clipboard_set_text(fields_text(fields, info).c_str());
}

bool read_clipboard_fields(fieldList_t& out) {
    out.clear();
    // The block still belongs to the clipboard: it is locked and unlocked here but must not be
    // freed.
    ui::HGLOBAL block = ui::GetClipboardData(field_clipboard_format());
    if (!block) return false;
    const std::size_t size = ui::GlobalSize(block);
    const void* p = ui::GlobalLock(block);
    if (!p) throw std::bad_alloc();
    const bool ok = parse_fields(static_cast<const std::uint8_t*>(p), size, out);
    ui::GlobalUnlock(block);
    return ok;
}

bool paste_into_selection(fieldList_t& fields, const std::vector<std::size_t>& selection,
                          const fieldInfo_t& info) {
    try {
        fieldList_t pasted;
        // Readable private data wins even when it holds no fields; the text is then not looked at.
        if (read_clipboard_fields(pasted)) {
            bool changed = false;
            for (std::size_t i = 0; i < pasted.size() && i < selection.size(); ++i) {
                const std::size_t row = selection[i];
                // A row outside the list is skipped but still uses up its pasted field, so the
                // later pairs keep their positions.
                if (row >= fields.size()) continue;
                metaFieldPtr replacement = replacing(*pasted[i], *fields[row]);
                // Has to be compared before the next line moves replacement away.
                if (!same_field(*replacement, *fields[row])) changed = true;
                fields[row] = std::move(replacement);
            }
            return changed;
        }
        std::string text;
        if (!clipboard_get_text(text)) return false;
        bool changed = false;
        if (selection.size() == 1) {
            if (selection[0] < fields.size())
                changed = fields[selection[0]]->setFromText(metaField_t::allTracks, text, info);
            return changed;
        }
        const std::vector<std::string> lines = text_lines(text);
        for (std::size_t i = 0; i < selection.size(); ++i) {
            if (selection[i] >= fields.size()) continue;
            const std::string& line = i < lines.size() ? lines[i] : std::string();
            // setFromText stands left of || so that it runs for each row; the other way round, the
            // first change would keep the later rows from being filled.
            changed = fields[selection[i]]->setFromText(metaField_t::allTracks, line, info) || changed;
        }
        return changed;
    } catch (const std::exception& e) {
        report_failure(e.what());
        return false;
    }
}

bool paste_fields(fieldList_t& fields, std::size_t trackCount) {
    try {
        fieldList_t pasted;
        if (!read_clipboard_fields(pasted)) return false;
        for (const metaFieldPtr& field : pasted) {
            bool replaced = false;
            // The search also covers rows appended earlier in this loop, so two pasted fields of
            // the same name end up in one row with the later values.
            for (metaFieldPtr& row : fields) {
                if (stricmp_utf8(row->name().c_str(), field->name().c_str()) != 0) continue;
                row = replacing(*field, *row);
                replaced = true;
                break;
            }
            if (replaced) continue;
            // An empty field supplies the name and track count that replacing works from, so a
            // one-track field is spread over trackCount tracks here too.
            metaField_t blank(field->name(), trackCount);
            fields.push_back(replacing(*field, blank));
        }
        return true;
    } catch (const std::exception& e) {
        report_failure(e.what());
        return false;
    }
}

bool clipboard_has_fields() {
    // Windows answers this without the clipboard being open. It tells only that the format is
    // present; parsing the data can still fail.
    return ui::IsClipboardFormatAvailable(field_clipboard_format()) != 0;
}

bool clipboard_has_fields_or_text() {
    return clipboard_has_fields() || ui::IsClipboardFormatAvailable(ui::CF_UNICODETEXT) != 0;
}

} // namespace MultiProperties
