// The licence of a component being installed, in a resizable modal dialog
// that remembers its size: Accept or Decline. Main thread.
#pragma once

#include <string>

#include "platform/ui/core/types.h"
#include "player/core/components/component_installer.h"

namespace tlyn_core {

// Runs the dialog over owner with the text (UTF-8; rich text when rich is
// set): 1 for Accept, 2 for Decline or the window closed.
int run_licence_dialog(ui::HWND owner, const std::string& text, bool rich);

// The plain text of a rich text document: control words and groups left
// out, paragraphs and line breaks as "\r\n", tabs as tabs, escaped braces and
// backslashes and "\'hh" and "\uN" characters as the characters. Any thread.
std::string rich_text_plain(const std::string& rich);

// The installer's licence window over a window of the program.
class licence_dialog_owner : public tlyn::license_owner {
public:
    explicit licence_dialog_owner(ui::HWND owner) : m_owner(owner) {}
    int show_license(const std::string& text, bool rich) override {
        return run_licence_dialog(m_owner, text, rich);
    }

private:
    ui::HWND m_owner;
};

} // namespace tlyn_core
