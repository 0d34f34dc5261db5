// The edit cycle of the table editor: opening an editor over a cell, its
// completion (once, unless a newer editor or an abort made it stale),
// writing back and the walk through the editable cells in display order.
#include "uilib/list/table_edit.h"

#include <numeric>

#include "platform/ui/core/input.h"

namespace InPlaceEdit {

// Completions handed to editors hold their own references to both flags, so they can outlive the
// helper and still learn that they must not touch it.
CTableEditHelperV2::~CTableEditHelperV2() {
    *helperAlive = false;
    if (token) *token = true;
}

bool CTableEditHelperV2::tableEdit_acceptsCell(size_t, size_t, uint32_t) {
    return true;
}

void CTableEditHelperV2::tableEdit_showCell(size_t, size_t) {}

bool CTableEditHelperV2::tableEdit_columnEditable(size_t) const {
    return true;
}

// By default columns are shown in index order: three columns give 0, 1, 2.
void CTableEditHelperV2::tableEdit_columnOrder(size_t* out, size_t count) const {
    std::iota(out, out + count, size_t{0});
}

uint32_t CTableEditHelperV2::tableEdit_cellFlags(size_t, size_t) const {
    return 0;
}

bool CTableEditHelperV2::tableEdit_completionSource(size_t, size_t, completion_info&) const {
    return false;
}

completion_info CTableEditHelperV2::tableEdit_completion(size_t item_, size_t subItem_) const {
    completion_info info;
    // The return value decides, whatever the source wrote into valid. On false the whole struct is
    // reset, so a half-filled source or options cannot reach the editor.
    info.valid = tableEdit_completionSource(item_, subItem_, info);
    if (!info.valid) info = completion_info{};
    return info;
}

choices_info CTableEditHelperV2::tableEdit_choices(size_t, size_t) const {
    return {};
}

ui::HWND CTableEditHelperV2::tableEdit_start(size_t item_, size_t subItem_) {
    item = item_;
    subItem = subItem_;
    return _ReStart();
}

ui::HWND CTableEditHelperV2::_ReStart() {
    editor = _Open();
    // tableEdit_editorChanged may destroy the helper. The local reference keeps the flag readable,
    // and the editor member is read only if the helper is still there.
    const std::shared_ptr<bool> still = helperAlive;
    tableEdit_editorChanged();
    return *still ? editor : nullptr;
}

ui::HWND CTableEditHelperV2::_Open() {
    // Comes before tableEdit_cellRect, since bringing the cell into view can move its rectangle.
    tableEdit_showCell(item, subItem);
    flags = tableEdit_cellFlags(item, subItem);
    if (tableEdit_darkMode()) flags |= editFlagDark;
    // At most one of text and choicesState is set for an open editor; tableEdit_onEnded and
    // tableEdit_abort tell the two kinds apart by that.
    text.reset();
    choicesState.reset();

    if (flags & editFlagCombo) {
        choices_info choices = tableEdit_choices(item, subItem);
        const ui::RECT rect = tableEdit_cellRect(item, subItem);
        auto state = std::make_shared<choices_info>(choices);
        choicesState = state;
        auto done = tableEdit_create_task();
        // Stores the selection before calling done, because tableEdit_onEnded reads it from the
        // shared state.
        auto wrapped = [state, done](uint32_t code, uint32_t selection) {
            state->selection = selection;
            done(code);
        };
        return startCombo(tableEdit_hostWindow(), rect, flags, state->choices, state->selection, wrapped);
    }

    text = std::make_shared<std::string>();
    size_t lines = 1;
    tableEdit_readCell(item, subItem, *text, lines);
    ui::RECT rect = tableEdit_cellRect(item, subItem);
    if (lines > 1) {
        // The cell's height is taken as one line: a cell 20 pixels high holding 3 lines gets an
        // editor 60 high.
        rect.bottom = rect.top + (rect.bottom - rect.top) * static_cast<int>(lines);
        flags |= editFlagMultiLine;
    }
    const completion_info completion = tableEdit_completion(item, subItem);
    auto done = tableEdit_create_task();
    return startEditor(tableEdit_hostWindow(), rect, flags, text, done, completion.source.get(),
                       completion.options);
}

std::function<void(uint32_t)> CTableEditHelperV2::tableEdit_create_task() {
    // Makes the completion of any earlier editor stale, so only the newest one can act. Each
    // completion keeps its own token in mine, which a later call does not replace.
    if (token) *token = true;
    token = std::make_shared<bool>(false);
    return [this, mine = token, still = helperAlive](uint32_t value) {
        // Both flags are tested before this is used, since the helper may already be gone.
        if (*mine || !*still) return;
        tableEdit_onEnded(value);
    };
}

void CTableEditHelperV2::tableEdit_onEnded(uint32_t value) {
    // Closing the token first means that a second call of the same completion does nothing.
    if (token) *token = true;
    token.reset();
    if (text) {
        // Moved out before writing, so the member is already empty while tableEdit_writeCell runs.
        // Text that was not modified is dropped.
        auto t = std::move(text);
        if (value & endModified) tableEdit_writeCell(item, subItem, t->c_str());
    }
    if (choicesState) {
        auto c = std::move(choicesState);
        // A selection outside the list writes nothing: with 3 choices, only 0 to 2 are stored.
        if (c->selection < c->choices.size())
            tableEdit_writeCell(item, subItem, c->choices[c->selection].c_str());
    }
    const std::shared_ptr<bool> still = helperAlive;
    if (!*still) return;
    // The step changes item and subItem in place, so on true they already name the cell that
    // _ReStart opens.
    if (tableEdit_step(item, subItem, value)) {
        _ReStart();
        return;
    }
    editor = nullptr;
    tableEdit_done();
    // tableEdit_done may have destroyed the helper, hence the test through the local reference.
    if (*still) tableEdit_editorChanged();
}

void CTableEditHelperV2::tableEdit_abort(bool commit) {
    if (!token) return;
    *token = true;
    token.reset();
    // Unlike a normal end, this writes the text without asking whether it was modified. A
    // drop-down has no text, so its choice is not written.
    if (commit && !(flags & editFlagReadOnly) && text) tableEdit_writeCell(item, subItem, text->c_str());
    text.reset();
    choicesState.reset();
    editor = nullptr;
    // Taking the focus from the editor can make it complete; its token is already set by now, so
    // that completion is ignored.
    if (ui::HWND host = tableEdit_hostWindow()) ui::SetFocus(host);
    const std::shared_ptr<bool> still = helperAlive;
    tableEdit_done();
    if (*still) tableEdit_editorChanged();
}

void CTableEditHelperV2::tableEdit_abandon() {
    if (!token) return;
    *token = true;
    token.reset();
    text.reset();
    choicesState.reset();
    editor = nullptr;
    // The last use of the helper, so no alive flag is needed here; tableEdit_editorChanged is not
    // called.
    tableEdit_done();
}

bool CTableEditHelperV2::tableEdit_step(size_t& row, size_t& column, uint32_t how) {
    // The low byte holds the reason; other bits, such as those tableEdit_onEnded tests, are
    // dropped.
    how &= 0xFF;
    if (how != endNext && how != endPrevious && how != endAccept) return false;
    const size_t count = tableEdit_columnCount();
    std::vector<size_t> order(count);
    if (count) tableEdit_columnOrder(order.data(), count);
    std::vector<size_t> editable;
    for (size_t c : order) {
        if (tableEdit_columnEditable(c)) editable.push_back(c);
    }
    const size_t rows = tableEdit_rowCount();
    const size_t E = editable.size();
    size_t r = row, p = 0;
    {
        if (r >= rows) return false;
        bool found = false;
        for (size_t i = 0; i < E; ++i) {
            if (editable[i] == column) {
                p = i;
                found = true;
                break;
            }
        }
        // Getting past this also proves that E is at least 1, so E - 1 in back cannot wrap around.
        if (!found) return false;
    }
    // One step forward or back through the editable cells, row by row.
    auto forward = [&]() -> bool {
        // With three editable columns, the last one of row 0 leads to the first one of row 1; the
        // last one of the last row ends the walk.
        if (p + 1 < E) {
            ++p;
            return true;
        }
        if (r + 1 >= rows) return false;
        ++r;
        p = 0;
        return true;
    };
    auto back = [&]() -> bool {
        if (p > 0) {
            --p;
            return true;
        }
        if (r == 0) return false;
        --r;
        p = E - 1;
        return true;
    };
    bool haveFirst = false;
    size_t firstRow = 0, firstPos = 0;
    // Each round moves strictly one way and stops at the table's ends, so the walk finishes even
    // if every cell is refused. A refused cell is passed over with the same kind of move.
    for (;;) {
        if (how == endNext) {
            if (!forward()) return false;
        } else if (how == endPrevious) {
            if (!back()) return false;
        } else {
            // E steps forward land on the same column one row down: with E = 3 from position 1
            // they pass 2, then 0 of the next row, then reach 1.
            for (size_t i = 0; i < E; ++i) {
                if (!forward()) return false;
            }
        }
        if (haveFirst && r == firstRow && p == firstPos) return false;
        if (!haveFirst) {
            haveFirst = true;
            firstRow = r;
            firstPos = p;
        }
        if (tableEdit_acceptsCell(r, editable[p], how)) {
            // The caller's cell changes only here, so a walk that ends without a hit leaves it as
            // it was.
            row = r;
            column = editable[p];
            return true;
        }
    }
}

} // namespace InPlaceEdit
