// What a dialog answers for the owner-data list it creates: the data (item
// count, cell texts, groups), whether items may be removed or reordered,
// editing, drag and drop, and the notifications of clicks, keys, selection
// and focus. Every operation gets the calling list first, so one host can
// serve several lists. Only the item count and the cell texts must be
// answered; the others have defaults that give a read-only list.
//
// Owner thread: the list's; the list calls every operation there. The host
// must outlive the list window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/zcl/containers/bit_array.h"
#include "platform/ui/core/exchange/data_object.h"
#include "platform/ui/gdi/gdi_types.h"
#include "uilib/list/table_edit.h"

class CListControlOwnerData;

class IListControlOwnerDataHost {
public:
    using ctx_t = CListControlOwnerData*;

    virtual size_t listGetItemCount(ctx_t) = 0;
    // UTF-8.
    virtual std::string listGetSubItemText(ctx_t, size_t item, size_t subItem) = 0;
    // What a screen reader calls the item.
    virtual std::string listGetItemName(ctx_t ctx, size_t item) { return listGetSubItemText(ctx, item, 0); }
    virtual bool listCanReorderItems(ctx_t) { return false; }
    // New item n is old item order[n]; true when the host reordered its data.
    virtual bool listReorderItems(ctx_t, const size_t* /*order*/, size_t /*count*/) { return false; }
    // True when the host removed the items from its data.
    virtual bool listRemoveItems(ctx_t, const zcl::bit_array& /*items*/) { return false; }
    virtual void listExecuteItem(ctx_t, size_t /*item*/) {}
    virtual void listSubItemClicked(ctx_t, size_t /*item*/, size_t /*subItem*/) {}
    virtual bool listCanSelectItem(ctx_t, size_t /*item*/) { return true; }
    virtual std::string listGetEditText(ctx_t ctx, size_t item, size_t subItem, size_t& lineCount) {
        lineCount = 1;
        return listGetSubItemText(ctx, item, subItem);
    }
    virtual void listSetEditText(ctx_t, size_t /*item*/, size_t /*subItem*/, const char* /*text*/) {}
    // Edit flags, added to those of the cell's type.
    virtual uint32_t listGetEditFlags(ctx_t, size_t /*item*/, size_t /*subItem*/) { return 0; }
    virtual InPlaceEdit::completion_info listGetEditCompletion(ctx_t, size_t /*item*/, size_t /*subItem*/) {
        return {};
    }
    virtual std::vector<std::string> listGetEditChoices(ctx_t, size_t /*item*/, size_t /*subItem*/) {
        return {};
    }
    virtual bool listIsColumnEditable(ctx_t, size_t /*subItem*/) { return false; }
    // True takes the key from the list.
    virtual bool listKeyDown(ctx_t, ui::UINT /*vkey*/, ui::UINT /*repeat*/, ui::UINT /*flags*/) {
        return false;
    }
    virtual bool listKeyUp(ctx_t, ui::UINT /*vkey*/, ui::UINT /*repeat*/, ui::UINT /*flags*/) {
        return false;
    }
    virtual bool listIsTypeFindEnabled(ctx_t) { return true; }
    virtual bool listAllowTypeFindInCell(ctx_t, size_t /*item*/, size_t /*subItem*/) { return true; }
    virtual void listColumnHeaderClick(ctx_t, size_t /*column*/) {}
    // Before the row's text is drawn into dc.
    virtual void listBeforeItemText(ctx_t, size_t /*item*/, ui::HDC /*dc*/) {}
    virtual bool listIsSubItemGrayed(ctx_t, size_t /*item*/, size_t /*subItem*/) { return false; }
    virtual void listSelChanged(ctx_t) {}
    virtual void listFocusChanged(ctx_t) {}
    virtual void listColumnsChanged(ctx_t) {}
    // direction: the walk's step (1 next, 2 previous, 3 one row down).
    virtual bool listEditAcceptsCell(ctx_t, size_t /*item*/, size_t /*subItem*/, int /*direction*/) {
        return true;
    }
    // Bit 1: drags out and drops in (bit 0 comes from listCanReorderItems).
    virtual uint32_t listDragDropTypes(ctx_t) { return 0; }
    virtual ui::DWORD listDragDropAccept(ctx_t, ui::IDataObject* /*data*/, bool& showDropMark) {
        showDropMark = false;
        return 0;
    }
    // The data a drag out carries; null: an empty data object.
    virtual ui::com_ptr<ui::IDataObject> listMakeDataObject(ctx_t) { return nullptr; }
    virtual void listOnDrop(ctx_t, ui::IDataObject* /*data*/, ui::POINT /*screen*/) {}
    virtual ui::DWORD listDragDropSourceEffects(ctx_t) { return 3; }
    virtual void listDragDropSourceSucceeded(ctx_t, ui::DWORD /*effect*/) {}
    // 0: no group.
    virtual uint64_t listGetItemGroup(ctx_t, size_t /*item*/) { return 0; }
    virtual std::string listGetGroupHeaderText(ctx_t, size_t /*item*/) { return {}; }

protected:
    ~IListControlOwnerDataHost() = default;
};
