#include "plugins/video/ui/criteria/props_tree.h"

#include <stdexcept>

#include "platform/ui/core/message.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/ui/criteria/props.h"

namespace cr::repo {

PropsTree::PropsTree(std::string repository, std::string edited_name)
    : m_repository(std::move(repository)), m_edited_name(std::move(edited_name)) {}

PropsTree::~PropsTree() {
    for (auto& font : m_fonts)
        if (font) ui::DeleteObject(font);
}

std::vector<std::string> PropsTree::RepositoryNames() {
    if (m_names) return m_names();
    std::vector<std::string> names;
    auto mgr = TheMgr();
    const uint64_t count = mgr->Count(m_repository);
    for (uint64_t i = 0; i < count; ++i)
        names.push_back(mgr->NameAt(m_repository, static_cast<size_t>(i)));
    return names;
}

ui::HFONT PropsTree::GetFont(int index) const {
    if (index >= 0 && index < 3 && m_fonts[index]) return m_fonts[index];
    return reinterpret_cast<ui::HFONT>(SendMessage(ui::WM_GETFONT));
}

void PropsTree::SetFont(int index, ui::HFONT font) {
    if (index < 0 || index >= 3) return;
    if (m_fonts[index]) ui::DeleteObject(m_fonts[index]);
    m_fonts[index] = font;
}

util::json::Object PropsTree::ItemJson(ui::HTREEITEM row) {
    BaseProp* prop = PropOf(*this, row);
    if (!prop) throw std::logic_error("no property in data");
    return prop->Json();
}

util::json::Object PropsTree::CurrentJson() {
    const auto root = reinterpret_cast<ui::HTREEITEM>(SendMessage(ui::TVM_GETNEXTITEM, ui::TVGN_ROOT, 0));
    if (!root) return {};
    return ItemJson(root);
}

} // namespace cr::repo
