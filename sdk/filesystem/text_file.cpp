// Reading and writing small text files and making user-built paths valid.
#include "sdk/filesystem/text_file.h"

#include <cstring>
#include <string_view>

#include "foundation/zcl/utf8.h"

namespace tamberlyne_io {

namespace {

// The array holds four bytes, the terminator included, so its uses give the length 3.
constexpr char utf8_mark[] = "\xEF\xBB\xBF";
constexpr std::size_t stream_block = 65536;

std::string_view until_nul(const char* data, std::size_t size) {
    return {data, strnlen(data, size)};
}

void append_converted(zcl::string_base& out, std::string_view ansi) {
    if (ansi.empty()) return;
    const zcl::mem_block converted = zcl::utf8_from_ansi(ansi.data(), ansi.size());
    out.add_string(converted.as<const char>());
}

} // namespace

// A mark at the start makes the text UTF-8; otherwise assume_utf8 decides. The reopen makes the
// result independent of the position f had. If a read throws, a stream may already have left part
// of its text in out.
void text_file_read(file* f, abort_callback& abort, zcl::string_base& out, bool& is_utf8, bool assume_utf8) {
    out.set_bounded("");
    f->reopen(abort);
    const t_filesize size = f->get_size(abort);

    if (size != filesize_invalid) {
        // Checked before the string is created, so a huge size is refused without allocating it.
        if (size > text_file_max_size) throw exception_io_data();
        std::string content(static_cast<std::size_t>(size), '\0');
        f->read_object(content.data(), content.size(), abort);
        if (content.size() >= 3 && std::memcmp(content.data(), utf8_mark, 3) == 0) {
            is_utf8 = true;
            const std::string_view text = until_nul(content.data() + 3, content.size() - 3);
            out.append_bounded(text.data(), text.size());
        } else if (assume_utf8) {
            is_utf8 = true;
            const std::string_view text = until_nul(content.data(), content.size());
            out.append_bounded(text.data(), text.size());
        } else {
            is_utf8 = false;
            append_converted(out, until_nul(content.data(), content.size()));
        }
        return;
    }

    // A stream: its size shows only at its end, so the same limit is counted
    // while reading; a radio stream opened as a text would never end.
    is_utf8 = assume_utf8;
    std::string collected; // the bytes read, until they are known to be text
    bool ended = false;    // a NUL byte ends the text
    t_filesize total = 0;
    // UTF-8 goes to out block by block, since joining the blocks restores a character split
    // between two. ANSI bytes are collected and converted in one go, because a double-byte
    // character cut at a block's edge would convert wrongly. After a NUL the reads go on and still
    // count towards the limit, but their bytes are dropped.
    auto take = [&](const char* data, std::size_t n) {
        if (ended) return;
        const std::string_view text = until_nul(data, n);
        ended = text.size() < n;
        if (is_utf8)
            out.append_bounded(text.data(), text.size());
        else
            collected.append(text);
    };

    char head[3];
    // Fewer than 3 bytes means the stream has ended, so the loop below is skipped. Without a mark
    // these bytes are text and go through take.
    const std::size_t got = f->read(head, 3, abort);
    total = got;
    if (got == 3 && std::memcmp(head, utf8_mark, 3) == 0) {
        is_utf8 = true;
    } else {
        take(head, got);
    }
    if (got == 3) {
        std::string block(stream_block, '\0');
        for (;;) {
            const std::size_t n = f->read(block.data(), block.size(), abort);
            total += n;
            if (total > text_file_max_size) throw exception_io_data();
            take(block.data(), n);
            if (n < block.size()) break;
        }
    }
    if (!is_utf8) append_converted(out, collected);
}

void text_file_write_utf8(file* f, const char* text) {
    abort_callback_dummy never;
    f->seek(0, never);
    // The position is 0 after the seek, so this empties the file and no old text is left behind a
    // shorter new one.
    f->resize(f->get_position(never), never);
    f->write(utf8_mark, 3, never);
    f->write(text, std::strlen(text), never);
}

// The entries of lines point into text, so they hold until text changes. Breaks are overwritten
// with NUL and empty lines give no entry: "a\r\n\nb" becomes a and b. Clearing lines first means a
// failed read leaves no entries.
void text_file_lines::load(file_ptr f, abort_callback& abort) {
    lines.clear();
    zcl::stringLite content;
    bool is_utf8 = false;
    text_file_read(f.get_ptr(), abort, content, is_utf8, assumeUtf8);
    text.assign(content.c_str(), content.length());
    if (lines.capacity() < 128) lines.reserve(128);
    bool at_break = true;
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = 0;
            at_break = true;
        } else if (at_break) {
            lines.push_back(&c);
            at_break = false;
        }
    }
    f.release();
}

// Splits at \, / and |, drops empty parts and joins the rest: a//b|c has the parts a, b and c. An
// empty path gives an empty result.
zcl::stringLite path_make_valid(const char* path, zcl::file_name_replacement_func replace) {
    std::vector<std::string_view> components;
    const std::string_view all(path);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = all.find_first_of("\\/|", start);
        if (end == std::string_view::npos) end = all.size();
        if (end > start) components.push_back(all.substr(start, end - start));
        start = end + 1;
    }

    zcl::stringLite out;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string component(components[i]);
        zcl::stringLite name =
            zcl::validate_file_name(component.c_str(), true, i + 1 == components.size(), replace);
        // With wildcards allowed the validator keeps blanks around the name,
        // so " .. " would still reach the parent folder once trimmed.
        std::string_view trimmed = name.view();
        // The cast matters where char is signed: bytes from 0x80 up would be negative and be
        // trimmed as blanks.
        while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20)
            trimmed.remove_prefix(1);
        while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20)
            trimmed.remove_suffix(1);
        if (trimmed == "." || trimmed == "..") name = "_";
        out = zcl::file_path_join(out.c_str(), name.c_str());
    }
    return out;
}

} // namespace tamberlyne_io
