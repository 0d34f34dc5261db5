// A preferences page's host for tests: it counts the page's reports that
// its state changed. Header only.
#pragma once

#include "sdk/preferences_page.h"

namespace tam_testing {

class counting_page_callback : public preferences_page_callback {
public:
    void on_state_changed() override { ++calls; }
    int calls = 0;
};

} // namespace tam_testing
