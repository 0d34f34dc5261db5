// The options pages' combo box that chooses a named entry of a criteria
// repository. Its menu shows the entries in submenus by the "|"-separated
// parts of their names and ends with an item that opens the repository's
// editor; the combo shows the chosen entry's last part, its full name when
// another entry ends in the same part, and a "(!) " mark when the name is in
// the repository no longer. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/ui/options/combo_drop_down.h"

namespace cr {
class Test;
}

namespace options {

class CriteriaComboBox : public CComboBoxMenuDropDown {
public:
    // last_entry: the string id of the item that opens the editor.
    CriteriaComboBox(std::string repo, cfgex::string& setting, int last_entry);

    // Handed to the repository's editor.
    void set_presenter(std::shared_ptr<cr::Test> presenter) { m_presenter = std::move(presenter); }
    void apply_choice() { m_setting.set(m_pending); }
    bool is_changed() const { return m_pending != m_setting.get(); }
    bool is_not_default() const { return m_pending != m_setting.get_default(); }
    void reset_choice() { m_pending = m_setting.get_default(); }
    // Rebuilds the display: one entry, selected.
    void refresh();

    const std::string& pending() const { return m_pending; }
    // What the combo shows for the pending name.
    std::string display_text() const;

    // The parts of an entry name at every single "|", trimmed, with runs of
    // "|" made one and one trailing "$" dropped in each; one empty part for
    // a name without any.
    static std::vector<std::string> path_parts(const std::string& name);

protected:
    void fill_menu(ui::HMENU menu) override;
    bool on_menu_command(ui::UINT id) override;

private:
    // The repository's names in order; an entry that cannot be read is an
    // empty name.
    std::vector<std::string> names() const;
    void open_editor();

    const std::string m_repo;
    cfgex::string& m_setting;
    const int m_last_entry;
    std::string m_pending;
    std::shared_ptr<cr::Test> m_presenter;
};

} // namespace options
