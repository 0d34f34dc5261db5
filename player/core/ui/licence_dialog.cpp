// The licence dialog: its text, its layout as it grows, and the remembered
// client size.
#include "player/core/ui/licence_dialog.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "foundation/zcl/utf8.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "player/core/res/core_dialogs.h"
#include "sdk/config/cfg_var.h"
#include "uilib/dialog/CDialogAnchorResizer.h"

namespace tlyn_core {

namespace r = res;

namespace {

// The client size of the last restored dialog: width and height, signed
// 32 bits each.
config_blob_value
    g_licence_size({0xE16A83D1, 0xA0AF, 0x43A8, {0x87, 0x5C, 0xEB, 0xE3, 0xFA, 0x0A, 0xEE, 0xE5}});

// The text stretches with the dialog; both buttons follow its bottom-right
// corner.
constexpr DialogAnchor licence_layout[] = {
    {r::licence_text, 0, 0, 1, 1},
    {r::licence_accept, 1, 1, 1, 1},
    {r::licence_decline, 1, 1, 1, 1},
};

struct licence_run {
    const std::string& text;
    bool rich;
    // No smaller than 100 x 100 dialog units; no grip over the buttons.
    CDialogAnchorResizer resizer{{}, {100, 100}, {}, false};
    bool ready = false; // past the initialisation: sizes are the user's
};

void append_code_point(std::string& out, uint32_t c) {
    char buffer[8];
    const std::size_t n = zcl::utf8_put_char(c, buffer);
    out.append(buffer, n);
}

void restore_size(ui::HWND dialog) {
    tlyn::memBlock::ptr block = g_licence_size.get();
    if (!block.is_valid() || block->size() != 8) return;
    int32_t size[2];
    std::memcpy(size, block->data(), sizeof size);
    if (size[0] <= 0 || size[1] <= 0) return;
    ui::RECT rect{0, 0, size[0], size[1]};
    ui::AdjustWindowRectEx(&rect, static_cast<ui::DWORD>(ui::GetWindowLongPtr(dialog, ui::GWL_STYLE)),
                           ui::FALSE, static_cast<ui::DWORD>(ui::GetWindowLongPtr(dialog, ui::GWL_EXSTYLE)));
    ui::SetWindowPos(dialog, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

ui::INT_PTR licence_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        auto* run = reinterpret_cast<licence_run*>(lparam);
        ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        run->resizer.SetAnchors(licence_layout, std::size(licence_layout));
        ui::LRESULT unused = 0;
        run->resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, unused);
        restore_size(hwnd);
        const ui::LONG_PTR ex_style = ui::GetWindowLongPtr(hwnd, ui::GWL_EXSTYLE);
        if (!(ex_style & ui::WS_EX_DLGMODALFRAME)) {
            ui::SetWindowLongPtr(hwnd, ui::GWL_EXSTYLE, ex_style | ui::WS_EX_DLGMODALFRAME);
            ui::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                             ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE |
                                 ui::SWP_FRAMECHANGED);
        }
        const std::string shown = run->rich ? rich_text_plain(run->text) : run->text;
        ui::SetDlgItemText(hwnd, r::licence_text, shown.c_str());
        run->ready = true;
        // The answer has the focus, not the text (which would show selected).
        ui::SetFocus(ui::GetDlgItem(hwnd, r::licence_accept));
        return ui::FALSE;
    }
    auto* run = reinterpret_cast<licence_run*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    if (!run) return ui::FALSE;
    ui::LRESULT answer = 0;
    if (run->resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, answer)) {
        ui::SetWindowLongPtr(hwnd, ui::DWLP_MSGRESULT, answer);
        return ui::TRUE;
    }
    switch (msg) {
    case ui::WM_SIZE: {
        const int cx = ui::LOWORD(static_cast<ui::DWORD>(lparam));
        const int cy = ui::HIWORD(static_cast<ui::DWORD>(lparam));
        // Only a restored size is the user's: a maximized one would open the
        // next dialog as large as the screen.
        if (run->ready && wparam == ui::SIZE_RESTORED && cx > 0 && cy > 0) {
            const int32_t size[2] = {cx, cy};
            g_licence_size.set_if_changed(size, sizeof size);
        }
        return ui::FALSE;
    }
    case ui::WM_CLOSE:
        ui::EndDialog(hwnd, 2);
        return ui::TRUE;
    case ui::WM_COMMAND:
        if (ui::LOWORD(wparam) == r::licence_accept) {
            ui::EndDialog(hwnd, 1);
            return ui::TRUE;
        }
        if (ui::LOWORD(wparam) == r::licence_decline) {
            ui::EndDialog(hwnd, 2);
            return ui::TRUE;
        }
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

// The destinations whose text is no part of the document.
bool skipped_destination(const std::string& word) {
    for (const char* name :
         {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer", "footnote", "object",
          "themedata", "listtable", "listoverridetable", "generator"})
        if (word == name) return true;
    return false;
}

} // namespace

int run_licence_dialog(ui::HWND owner, const std::string& text, bool rich) {
    licence_run run{text, rich};
    const ui::INT_PTR result =
        ui::DialogBoxParam(r::module(), rich ? r::licence_rich_dialog : r::licence_dialog, owner,
                           &licence_proc, reinterpret_cast<ui::LPARAM>(&run));
    return result == 1 ? 1 : 2;
}

std::string rich_text_plain(const std::string& rich) {
    std::string out;
    // The depth of each open group, and from which depth on text is skipped.
    int depth = 0;
    int skip_from = -1;
    int unicode_skip = 1; // \ucN: characters standing in for each \u
    int pending_skip = 0;
    const std::size_t n = rich.size();
    auto emit = [&](const std::string& text) {
        if (skip_from < 0) out += text;
    };
    for (std::size_t i = 0; i < n;) {
        const char c = rich[i];
        if (c == '{') {
            ++depth;
            ++i;
            if (i + 1 < n && rich[i] == '\\' && rich[i + 1] == '*' && skip_from < 0) skip_from = depth;
            continue;
        }
        if (c == '}') {
            if (skip_from >= 0 && depth <= skip_from) skip_from = -1;
            --depth;
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            if (pending_skip > 0) {
                --pending_skip;
            } else {
                emit(std::string(1, c));
            }
            ++i;
            continue;
        }
        // A control symbol or word.
        ++i;
        if (i >= n) break;
        const char next = rich[i];
        if (next == '\\' || next == '{' || next == '}') {
            emit(std::string(1, next));
            ++i;
            continue;
        }
        if (next == '\'') {
            if (i + 2 < n && std::isxdigit(static_cast<unsigned char>(rich[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(rich[i + 2]))) {
                const auto byte = static_cast<uint32_t>(std::stoul(rich.substr(i + 1, 2), nullptr, 16));
                if (pending_skip > 0) {
                    --pending_skip;
                } else if (skip_from < 0) {
                    append_code_point(out, byte);
                }
                i += 3;
            } else {
                ++i;
            }
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(next))) {
            // "\~" is a non-breaking space; other symbols show nothing.
            if (next == '~') emit(" ");
            ++i;
            continue;
        }
        std::string word;
        while (i < n && std::isalpha(static_cast<unsigned char>(rich[i])))
            word += rich[i++];
        bool has_number = false;
        long number = 0;
        bool negative = false;
        if (i < n && rich[i] == '-') {
            negative = true;
            ++i;
        }
        while (i < n && std::isdigit(static_cast<unsigned char>(rich[i]))) {
            has_number = true;
            number = number * 10 + (rich[i++] - '0');
        }
        if (negative) number = -number;
        if (i < n && rich[i] == ' ') ++i;
        if (skipped_destination(word) && skip_from < 0) {
            skip_from = depth;
            continue;
        }
        if (word == "par" || word == "line") {
            emit("\r\n");
        } else if (word == "tab") {
            emit("\t");
        } else if (word == "uc" && has_number) {
            unicode_skip = static_cast<int>(number);
        } else if (word == "u" && has_number) {
            if (skip_from < 0)
                append_code_point(out, static_cast<uint32_t>(number < 0 ? number + 65536 : number));
            pending_skip = unicode_skip;
        }
    }
    return out;
}

} // namespace tlyn_core
