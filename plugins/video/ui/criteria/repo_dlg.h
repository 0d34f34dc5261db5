// The repository dialog: one stored repository edited as a list of named
// criteria (add, modify in the criteria dialog, rename, duplicate, remove,
// back to the built-in list). It edits a working copy and writes it to the
// repository only on OK, or on Yes when asked "Save changes?". Opened by
// cr::repo::Mgr::Edit. Main thread.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/dialog.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/ui/criteria/frame_sizes.h"

namespace cr::repo {

inline constexpr int kRepoList = 11201;
inline constexpr int kRepoReset = 11202;
inline constexpr ui::UINT kRepoModify = 11278;
inline constexpr ui::UINT kRepoRename = 11279;
inline constexpr ui::UINT kRepoDuplicate = 11280;
inline constexpr ui::UINT kRepoRemove = 11281;
inline constexpr ui::UINT kRepoAdd = 11283;

// The next free "name (n)" for a duplicate of name among taken names.
std::string DuplicateName(const std::string& name, const util::json::Array& entries);

class RepoDlg {
public:
    RepoDlg(std::string repository, cfgex_repo& storage, Templates templates, std::shared_ptr<Test> tester);
    ~RepoDlg();
    RepoDlg(const RepoDlg&) = delete;
    RepoDlg& operator=(const RepoDlg&) = delete;

    // IDOK or IDCANCEL.
    ui::INT_PTR DoModal(ui::HWND owner);
    const util::json::Array& WorkingCopy() const { return m_work; }

private:
    template <class Dialog>
    friend ui::INT_PTR RunFrame(Dialog* self, ui::HWND owner, short cx, short cy,
                                std::span<const ui::DialogItem> items);
    static ui::LRESULT list_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                 ui::UINT_PTR id, ui::DWORD_PTR data);
    ui::INT_PTR on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam);
    void on_init();
    void fill();
    void update_reset();
    int focused() const;
    void focus(int index, bool select);
    void edit_label(int index, const std::string& text);
    bool end_label_edit(const ui::NMHDR* header);
    void add();
    void duplicate();
    void modify();
    void remove(bool backwards);
    void context_menu(ui::LPARAM lparam);
    void close();
    // Runs fn later on the main thread, unless the dialog is gone by then.
    void later(std::function<void(RepoDlg&)> fn);
    void layout();

    std::string m_repository;
    cfgex_repo& m_storage;
    Templates m_templates;
    std::shared_ptr<Test> m_tester;
    util::json::Array m_work;
    ui::HACCEL m_accel = nullptr;
    ui::HWND m_hwnd = nullptr;
    ui::HWND m_list = nullptr;
    // Cleared as the window goes: a queued task finds it empty.
    std::shared_ptr<RepoDlg*> m_token;
    // The list grows; Reset keeps to the bottom, OK and Cancel to the bottom
    // right.
    FrameSizes m_sizes{{kRepoList, kRepoReset, ui::IDOK, ui::IDCANCEL}, 2};
};

} // namespace cr::repo
