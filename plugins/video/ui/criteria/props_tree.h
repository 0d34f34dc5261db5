// The criteria tree: the property tree in which one criterion of a
// repository is edited, one row per criterion, a chain's members as its
// child rows. It knows the repository and the edited criterion's name (the
// include editor offers the others) and holds the three fonts of the
// sentences' runs. Main thread (the tree's).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "plugins/video/core/json.h"
#include "plugins/video/ui/cfgtree/tree_ctrl.h"

namespace cr::repo {

class PropsTree : public cfgtree::TreeCtrl {
public:
    PropsTree(std::string repository, std::string edited_name);
    ~PropsTree() override;

    const std::string& Repository() const { return m_repository; }
    const std::string& EditedName() const { return m_edited_name; }
    // The criteria names of the repository, in its order.
    std::vector<std::string> RepositoryNames();
    // Stands in for the repository manager's names (tests, read-only lists).
    void SetNameSource(std::function<std::vector<std::string>()> names) { m_names = std::move(names); }

    // Index 0 (property), 1 (operator), 2 (value); another index gives the
    // window's font. The tree owns the fonts stored.
    ui::HFONT GetFont(int index) const;
    void SetFont(int index, ui::HFONT font);

    // The JSON of the row's criterion; the whole criterion from the root row.
    util::json::Object ItemJson(ui::HTREEITEM row);
    // The root row's criterion; an empty object for an empty tree.
    util::json::Object CurrentJson();

private:
    std::string m_repository;
    std::string m_edited_name;
    std::function<std::vector<std::string>()> m_names;
    ui::HFONT m_fonts[3] = {};
};

} // namespace cr::repo
