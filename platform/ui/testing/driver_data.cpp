// The driver's data exchange: the clipboard as other programs use it.
#include <gtest/gtest.h>

#include "platform/ui/testing/driver.h"

namespace ui::test {

std::vector<clipboard_format> Driver::clipboard() {
    return clipboard_contents();
}

void Driver::set_clipboard(const std::vector<clipboard_format>& contents) {
    if (!replace_clipboard_contents(contents)) ADD_FAILURE() << "the clipboard is held open by a window";
    pump();
}

} // namespace ui::test
