// The result limit most search kinds share: a "Limit" column of one item
// showing the number, its dialog and its description item. Bound to the
// kind's message, which it does not own. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/video/core/translation.h"
#include "plugins/video/search/config.h"
#include "plugins/video/search/option_dialogs.h"

namespace ss {

// The stored limit of the dialog's number text: not a number gives max, 0
// gives 1, more than max gives max.
int LimitFromText(const std::string& text, int max);

template <typename Kind, int N> class LimitConfig {
public:
    explicit LimitConfig(Kind& message) : m_message(message) {}

    void AddColumn(OptionMenu& menu, uint32_t& next_id) const {
        menu.Column(util::Tr(11641, "Limit"))
            .AddItem(next_id++, kItemNormal, std::to_string(m_message.limit()));
    }
    // Offset 0 opens the dialog and is handled whether or not it could
    // open; any other offset is reduced by one and not handled.
    bool Command(ui::HWND parent, int& offset) {
        if (offset != 0) {
            --offset;
            return false;
        }
        auto* dialogs = InstalledDialogs();
        if (!dialogs || !ModalDialogMayOpen()) return true;
        if (auto entered = dialogs->Limit(parent, m_message.limit(), N)) m_message.set_limit(*entered);
        return true;
    }
    void Describe(std::string& text, bool plain) const {
        if (m_message.limit() != Kind().limit())
            AppendItem(text, util::Tr(11641, "Limit"), std::to_string(m_message.limit()), plain);
    }

private:
    Kind& m_message;
};

} // namespace ss
