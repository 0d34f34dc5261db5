// The criteria dialog: the modal, resizable window in which one named
// criterion of a repository is edited as a criteria tree. It keeps the
// criterion as it was opened (Reset goes back to it), tells an optional
// tester of every change, asks "Save changes?" when cancelled after one, and
// on OK hands the edited criterion back. Its size is remembered. Main thread.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/ui/controls/dialog.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/ui/criteria/frame_sizes.h"
#include "plugins/video/ui/criteria/props_tree.h"

namespace cr::repo {

inline constexpr int kCriteriaTree = 11204;
inline constexpr int kCriteriaReset = 11205;
inline constexpr int kCriteriaTest = 11206;

class CriteriaDlg {
public:
    CriteriaDlg(std::string repository, std::string name, util::json::Value criterion, Templates templates,
                std::shared_ptr<Test> tester);
    ~CriteriaDlg();
    CriteriaDlg(const CriteriaDlg&) = delete;
    CriteriaDlg& operator=(const CriteriaDlg&) = delete;

    // Runs the dialog over owner: IDOK or IDCANCEL.
    ui::INT_PTR DoModal(ui::HWND owner);
    // The criterion as opened, or as saved by OK.
    const util::json::Value& Saved() const { return m_saved; }
    // The first top-level row's criterion; {} for an empty tree.
    util::json::Value CurrentJson();
    // Rebuilds the tree from the saved criterion.
    void LoadTree();
    // The tester hears the current criterion; Reset is enabled while it
    // differs from the saved one.
    void UpdateState();

    PropsTree& Tree() { return m_tree; }
    ui::HWND Window() const { return m_hwnd; }

private:
    template <class Dialog>
    friend ui::INT_PTR RunFrame(Dialog* self, ui::HWND owner, short cx, short cy,
                                std::span<const ui::DialogItem> items);
    ui::INT_PTR on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    void on_init();
    void on_cancel();

    PropsTree m_tree;
    std::string m_name;
    util::json::Value m_saved;
    std::shared_ptr<Test> m_tester;
    bool m_loading = true;
    ui::HWND m_hwnd = nullptr;
    // The tree grows; Reset and Test keep to the bottom, OK and Cancel to the
    // bottom right.
    FrameSizes m_sizes{{kCriteriaTree, kCriteriaReset, kCriteriaTest, ui::IDOK, ui::IDCANCEL}, 3};
};

} // namespace cr::repo
