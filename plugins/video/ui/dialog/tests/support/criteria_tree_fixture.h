// The criteria editors' tests start from one tree: the criteria tree of
// "Video Quality" > "Best" filling a pop-up owner window that counts the
// tree's change messages, the names "Best" and "Worst" to choose from, and
// the log's lines recorded. Header only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/tree_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/wtl/CWindowImpl.h"
#include "plugins/video/core/json/json.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/criteria/props.h"
#include "plugins/video/ui/criteria/props_tree.h"

namespace criteria_test {

using namespace ui;

inline constexpr int kTreeId = 11204;

class Owner : public CWindowImpl<Owner> {
public:
    BEGIN_MSG_MAP(Owner)
    MESSAGE_HANDLER(cfgtree::UWM_CFGTREE_CHANGED, OnChanged)
    REFLECT_NOTIFICATIONS()
    END_MSG_MAP()
    LRESULT OnChanged(UINT, WPARAM, LPARAM, BOOL&) {
        ++changes;
        return 0;
    }
    int changes = 0;
};

class CriteriaTreeTest : public ::testing::Test {
protected:
    // The owner's size, the tree's the same.
    CriteriaTreeTest(int width, int height) : m_width(width), m_height(height) {}

    void SetUp() override {
        register_controls();
        detail::register_up_down();
        owner.Create(nullptr, RECT{100, 100, 100 + m_width, 100 + m_height}, "Criteria",
                     WS_POPUP | WS_VISIBLE);
        HWND control = CreateWindowEx(
            0, WC_TREEVIEW, "", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0, m_width,
            m_height, owner, reinterpret_cast<HMENU>(static_cast<intptr_t>(kTreeId)), nullptr, nullptr);
        ASSERT_TRUE(tree.SubclassWindow(control));
        tree.Init();
        tree.SetNameSource([this] { return names; });
        SetActiveWindow(owner);
        SetFocus(tree);
        drv.use(owner);
        drv.pump();
    }
    void TearDown() override {
        if (owner.IsWindow()) owner.DestroyWindow();
        drv.pump();
    }
    // A row made from the criterion's JSON under parent, its change
    // messages not counted.
    HTREEITEM create(const std::string& text, HTREEITEM parent = TVI_ROOT) {
        HTREEITEM row = cr::repo::CreateProp(util::json::read(text).get_obj(), tree, parent, TVI_LAST);
        drv.pump();
        owner.changes = 0;
        return row;
    }
    HTREEITEM next(UINT how, HTREEITEM from) {
        return reinterpret_cast<HTREEITEM>(
            tree.SendMessage(TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
    }
    // The row's children; for null, the top-level rows.
    std::vector<HTREEITEM> children(HTREEITEM row) {
        std::vector<HTREEITEM> out;
        for (HTREEITEM c = next(row ? TVGN_CHILD : TVGN_ROOT, row); c; c = next(TVGN_NEXT, c))
            out.push_back(c);
        return out;
    }

    test::Driver drv;
    video_test::LogRecorder log;
    Owner owner;
    cr::repo::PropsTree tree{"Video Quality", "Best"};
    std::vector<std::string> names{"Best", "Worst"};

private:
    int m_width, m_height;
};

} // namespace criteria_test
