// The criteria tree: the property tree in which one criterion of a
// repository is edited, one row per criterion, a chain's members as its
// child rows. On top of the property rows it offers what works on whole
// criteria: the context menu with its "Add" menu of templates, cut, copy and
// paste through the clipboard as JSON text, removal, moves within a parent,
// drag and drop, and the keyboard accelerators. The whole criterion is one
// top-level row: a second one is never added, pasted or dropped.
//
// The owner attaches an existing tree control (SubclassWindow), calls Init,
// stores the three fonts and reflects the tree's notifications (also
// TVN_CRITERIA_DROP) back to it. Main thread (the tree's).
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/controls/accelerator.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/ui/cfgtree/tree_ctrl.h"

namespace cr::repo {

inline constexpr ui::UINT kCmdAdd = 11221;
inline constexpr ui::UINT kCmdCut = 11271;
inline constexpr ui::UINT kCmdCopy = 11272;
inline constexpr ui::UINT kCmdPaste = 11273;
inline constexpr ui::UINT kCmdMoveUp = 11274;
inline constexpr ui::UINT kCmdMoveDown = 11275;
inline constexpr ui::UINT kCmdMoveTop = 11276;
inline constexpr ui::UINT kCmdMoveBottom = 11277;
inline constexpr ui::UINT kCmdRemove = 11281;
inline constexpr ui::UINT kFirstTemplateId = 11301;
inline constexpr ui::UINT kLastTemplateId = 11500;

// The end of a drag, sent to the tree's parent to be reflected back.
inline constexpr ui::UINT TVN_CRITERIA_DROP = static_cast<ui::UINT>(-510);

// The private clipboard format of criteria, registered on first use.
inline constexpr const char* kCriteriaClipboardFormat = "WEXO.criteria.1.0";
ui::UINT CriteriaClipboardFormat();

class out_of_ids_for_criteria : public std::runtime_error {
public:
    out_of_ids_for_criteria() : std::runtime_error("out of id's for criteria") {}
};

// Stream types as the media library numbers them, and the other groups.
enum TemplateGroupKind : int32_t {
    group_video = 0,
    group_audio = 1,
    group_subtitle = 3,
    group_container = 5,
    group_origin = 6,
    group_include = 7,
    group_top_level = 8
};

struct TreeTemplate {
    int32_t kind = template_separator;
    std::string text;
    // The new criterion's JSON.
    std::function<util::json::Object()> make;
    ui::UINT id = 0;
};

struct TemplateGroup {
    int32_t kind = group_top_level;
    std::vector<TreeTemplate> templates;
};

class PropsTree : public cfgtree::TreeCtrl {
public:
    PropsTree(std::string repository, std::string edited_name, Templates repository_templates = {});
    ~PropsTree() override;

    ui::BOOL ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::LRESULT& result, ui::DWORD map_id) override;
    // Double buffering, and the shortcut texts in the window's menus.
    void Init() override;

    const std::string& Repository() const { return m_repository; }
    const std::string& EditedName() const { return m_edited_name; }
    // The criteria names of the repository, in its order.
    std::vector<std::string> RepositoryNames();
    // Stands in for the repository manager's names.
    void SetNameSource(std::function<std::vector<std::string>()> names) { m_names = std::move(names); }

    // Index 0 (property), 1 (operator), 2 (value); another index gives the
    // window's font. The tree owns the fonts stored.
    ui::HFONT GetFont(int index) const;
    void SetFont(int index, ui::HFONT font);

    // The row's criterion; logic_error "could not retrieve criteria data"
    // for a row without an editor.
    util::json::Object ItemJson(ui::HTREEITEM row);
    // The same as its editor writes it: "{}" for no row.
    std::string ItemJsonText(ui::HTREEITEM row);
    // The root row's criterion; an empty object for an empty tree.
    util::json::Object CurrentJson();

    // The row's criterion under the text and the private format; false (and
    // a warning) when it cannot be had or set.
    bool CopyItem(ui::HTREEITEM row);
    // The row's criterion built again under parent after the sibling, then
    // selected; false (and a warning) on failure.
    bool DuplicateItem(ui::HTREEITEM row, ui::HTREEITEM parent, ui::HTREEITEM after);
    // DuplicateItem, and the source row deleted once it worked.
    void MoveItem(ui::HTREEITEM row, ui::HTREEITEM parent, ui::HTREEITEM after);
    // The clipboard's criterion (only under the private format) at the
    // selection; a warning on failure.
    void PasteFromClipboard();

    // Fills the template groups once; out_of_ids_for_criteria keeps the
    // groups built so far.
    void BuildTemplates();
    void AppendAddMenu(ui::HMENU menu);
    void InsertFromTemplate(ui::UINT id, ui::HTREEITEM parent, ui::HTREEITEM after);
    const std::vector<TemplateGroup>& Groups() const { return m_groups; }

    ui::HACCEL Accelerators() const { return m_accel; }
    ui::HTREEITEM DragSource() const { return m_drag; }

private:
    ui::LRESULT OnContextMenu(ui::LPARAM lparam);
    bool OnCommand(ui::UINT id);
    void Drop(ui::HTREEITEM dragged, ui::HTREEITEM target, ui::POINT at);
    void BeginDrag(ui::HTREEITEM item, ui::POINT at);
    void EndDrag();
    bool MenuSymbol(ui::UINT msg, ui::LPARAM lparam, ui::LRESULT& result);
    // Where a new criterion may go: a top-level one only into an empty tree.
    bool MayInsert(ui::HTREEITEM parent) const;
    bool IsComposite(ui::HTREEITEM row);
    ui::HTREEITEM Next(ui::UINT how, ui::HTREEITEM from) const;

    std::string m_repository;
    std::string m_edited_name;
    Templates m_repository_templates;
    std::function<std::vector<std::string>()> m_names;
    ui::HTREEITEM m_drag = nullptr;
    ui::HACCEL m_accel = nullptr;
    ui::HFONT m_fonts[3] = {};
    std::vector<TemplateGroup> m_groups;
};

} // namespace cr::repo
