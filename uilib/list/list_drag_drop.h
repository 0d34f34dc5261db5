// The drop source and drop target objects of the list's drags: the source
// tells a drop onto another window from a release over the list itself
// (which the list then handles as a reorder, with no drop), the target
// hands each step of a drag over the list to callables the list supplies.
//
// Owner thread: the list's; the drag loop calls both objects there.
#pragma once

#include <functional>

#include "platform/ui/core/exchange/drag_drop.h"

// What a drop target answers for the data of the current drag.
struct list_drop_answer {
    ui::DWORD effect = ui::DROPEFFECT_NONE;
    bool showDropMark = false;
    bool dropOnItem = false;
};

class list_drop_source final : public ui::ref_counted<list_drop_source, ui::IDropSource> {
public:
    // checkWindow: a release outside this window cancels unless
    // checkWindowFlag is set; with internalReorder a release over it is
    // recorded and cancels the drag.
    static list_drop_source* create(ui::HWND checkWindow, bool checkWindowFlag, bool internalReorder);

    ui::HRESULT QueryInterface(ui::REFIID iid, void** out) override;
    ui::HRESULT QueryContinueDrag(ui::BOOL escape, ui::DWORD keys) override;
    ui::HRESULT GiveFeedback(ui::DWORD effect) override;

    bool droppedHere = false;
    ui::POINT dropPoint{0, 0}; // screen

private:
    list_drop_source() = default;
    ui::DWORD lastEffect = ui::DROPEFFECT_NONE;
    ui::HWND checkWindow = nullptr;
    bool checkWindowFlag = false;
    bool internalReorder = false;
};

class list_drop_target final : public ui::ref_counted<list_drop_target, ui::IDropTarget> {
public:
    static list_drop_target* create();

    ui::HRESULT QueryInterface(ui::REFIID iid, void** out) override;
    ui::HRESULT DragEnter(ui::IDataObject* data, ui::DWORD keys, ui::POINTL pt, ui::DWORD* effect) override;
    ui::HRESULT DragOver(ui::DWORD keys, ui::POINTL pt, ui::DWORD* effect) override;
    ui::HRESULT DragLeave() override;
    ui::HRESULT Drop(ui::IDataObject* data, ui::DWORD keys, ui::POINTL pt, ui::DWORD* effect) override;

    // Cleared when the list revokes the target: it then answers E_FAIL.
    bool active = true;
    std::function<ui::DWORD(ui::IDataObject*, ui::DWORD, ui::POINTL)> onEnter;
    std::function<void(ui::POINTL, ui::DWORD)> onOver;
    std::function<void()> onLeave;
    std::function<void(ui::IDataObject*, ui::POINTL)> onDrop;

private:
    list_drop_target() = default;
    ui::DWORD effect = ui::DROPEFFECT_NONE;
};
