// The Network page's "Storage" button: a menu to open the cookie editor,
// show cookies.txt in the desktop's file manager, or mark the file for
// removal at the next start (the marker is written on apply). The cookie
// dialogs' window sizes are stored here. Main thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"
#include "plugins/video/ui/options/options.h"

namespace options {

// A system error: errno and its text.
class exception_com : public std::exception {
public:
    explicit exception_com(int error);
    int code() const { return m_code; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    int m_code;
    std::string m_text;
};

// Shows the files selected in the desktop's file manager; with no files, no
// file manager on the session bus or a refused request, opens the folder.
// A failure to start the opener is not reported.
void ShowInExplorer(const std::string& folder, const std::vector<std::string>& files);

class CookieStorage : public Option {
public:
    explicit CookieStorage(int id) : m_id(id) {}
    // Writes the marker while a removal is pending; the flag stays set.
    void apply(ui::HWND window) override;
    // Changed and needs restart while a removal is pending.
    uint32_t state(ui::HWND window) override;
    void init(ui::HWND window) override;
    // The button's click opens the menu.
    bool on_command(ui::HWND window, int id, int code) override;
    void reset(ui::HWND window) override;

    bool pending() const { return m_pending; }

private:
    void run_menu(ui::HWND window);

    const int m_id;
    bool m_pending = false;
};

} // namespace options
