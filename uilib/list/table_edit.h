// Editing the cells of a table in place, one cell at a time: the mixin
// learns a cell's text, rectangle, flags and choices through its virtual
// operations, opens an edit box or a drop-down list over the cell, writes
// accepted values back and walks on to the next, previous or lower editable
// cell in display order (Tab, Shift+Tab, Enter). Any window can host it; the
// list level with editing supplies the list's answers.
//
// Owner thread: the host window's; every operation and every editor
// completion runs there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/core/types.h"
#include "uilib/edit/InPlaceEdit.h"

namespace InPlaceEdit {

// Auto-completion of an edit box: a source of strings and its ACO_ options.
struct completion_info {
    ui::com_ptr<ui::IEnumString> source;
    uint32_t options = 0;
    bool valid = false;
};

// The choices of a drop-down cell and the one chosen at first.
struct choices_info {
    uint32_t selection = 0;
    std::vector<std::string> choices;
};

class CTableEditHelperV2 {
public:
    virtual ~CTableEditHelperV2();

    // Virtual operations, in slot order.
    // The cell in the host window's client coordinates.
    virtual ui::RECT tableEdit_cellRect(size_t item, size_t subItem) const = 0;
    virtual void tableEdit_readCell(size_t item, size_t subItem, std::string& text,
                                    size_t& lineCount) const = 0;
    // Stores an accepted value.
    virtual void tableEdit_writeCell(size_t item, size_t subItem, const char* text) = 0;
    virtual ui::HWND tableEdit_hostWindow() const = 0;
    // Moves (item, subItem) to the next cell the walk reaches for how (1
    // next, 2 previous, 3 one row down); false when the walk ends there.
    virtual bool tableEdit_step(size_t& item, size_t& subItem, uint32_t how);
    virtual bool tableEdit_acceptsCell(size_t item, size_t subItem, uint32_t how);
    // The edit cycle ended.
    virtual void tableEdit_done() {}
    virtual size_t tableEdit_rowCount() const = 0;
    virtual size_t tableEdit_columnCount() const = 0;
    // Brings the cell into view before its editor opens.
    virtual void tableEdit_showCell(size_t item, size_t subItem);
    virtual bool tableEdit_columnEditable(size_t subItem) const;
    // The display order of the count columns.
    virtual void tableEdit_columnOrder(size_t* out, size_t count) const;
    virtual uint32_t tableEdit_cellFlags(size_t item, size_t subItem) const;
    virtual bool tableEdit_darkMode() const { return false; }
    virtual bool tableEdit_completionSource(size_t item, size_t subItem, completion_info& source) const;
    virtual completion_info tableEdit_completion(size_t item, size_t subItem) const;
    virtual choices_info tableEdit_choices(size_t item, size_t subItem) const;

    // Opens the editor over the cell; the editor's window, null when it
    // could not be opened (the cycle then ends). Throws exception_win32 when
    // the drop-down's host cannot be made.
    ui::HWND tableEdit_start(size_t item, size_t subItem);
    // Ends the edit cycle at once; with commit the edit box's current text
    // is written unless the cell is read-only. The editor closes by itself
    // afterwards and its late completion does nothing.
    void tableEdit_abort(bool commit);
    // The host window is going and the editor with it: the cycle ends
    // (tableEdit_done) with nothing written and no focus moved.
    void tableEdit_abandon();
    // An editor is open now.
    bool tableEdit_isActive() const { return token != nullptr; }
    // The open editor's control (the edit box or the drop-down list); null
    // when none is open.
    ui::HWND tableEdit_editor() const { return token ? editor : nullptr; }
    // An editor opened over a cell or the cycle ended; tableEdit_editor()
    // says which.
    virtual void tableEdit_editorChanged() {}
    size_t tableEdit_item() const { return item; }
    size_t tableEdit_subItem() const { return subItem; }

private:
    ui::HWND _ReStart();
    ui::HWND _Open();
    std::function<void(uint32_t)> tableEdit_create_task();
    void tableEdit_onEnded(uint32_t value);

    size_t item = 0;
    size_t subItem = 0;
    uint32_t flags = 0;
    ui::HWND editor = nullptr;
    std::shared_ptr<std::string> text;
    std::shared_ptr<choices_info> choicesState;
    // Set once the completion it belongs to may no longer act.
    std::shared_ptr<bool> token;
    // Cleared by the destructor: a completion arriving later finds it so.
    std::shared_ptr<bool> helperAlive = std::make_shared<bool>(true);
};

} // namespace InPlaceEdit
