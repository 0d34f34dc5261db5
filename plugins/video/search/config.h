// The option editors of the search kinds: each edits one kind's settings
// message, which it refers to and does not own, through a menu model, its
// commands and a one-line description. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/core/types.h"
#include "plugins/video/search/option_menu.h"

namespace ss {

class Config {
public:
    virtual ~Config() = default;
    // Appends the description of the options; plain writes values as they
    // are, otherwise each value is wrapped as a link ("<a>…</a>").
    virtual void Describe(std::string& text, bool plain) = 0;
    // Name/value pairs handed on with the search's results.
    virtual std::map<std::string, std::string> ExtraProperties() { return {}; }
    // Adds the option columns, numbering commands from first_id up; returns
    // the next free id. inline puts long lists into their column instead of
    // a "..." submenu.
    virtual uint32_t BuildMenu(OptionMenu& menu, uint32_t first_id, bool inline_lists) = 0;
    // Applies a command of a menu built with the same first id and layout;
    // true when the id was this editor's. May open a modal dialog.
    virtual bool Command(ui::HWND parent, uint32_t id, uint32_t first_id, bool inline_lists) = 0;
};

using ConfigPtr = std::shared_ptr<Config>;

// The value as written into a description.
std::string StyleValue(const std::string& value, bool plain);
// Appends one description item: label, a space and the value, or the bare
// value when label is empty; items are joined by ", ".
void AppendItem(std::string& text, const std::string& label, const std::string& value, bool plain);

// text without ASCII white space at either end.
std::string TrimAscii(const std::string& text);

// The flags of a radio item.
inline uint32_t RadioFlags(bool marked) {
    return marked ? kItemRadioMarked : kItemNormal;
}
inline uint32_t CheckFlags(bool marked) {
    return marked ? kItemChecked : kItemNormal;
}

} // namespace ss
