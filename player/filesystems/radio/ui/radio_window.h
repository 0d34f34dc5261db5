// The radio elements as panels of the outside column-UI host: each panel
// object wraps a new element, makes the element's instance inside the
// host's window, and answers the instance's colours and fonts from the
// host's colour and font managers (system colours and the stock GUI font
// when a manager is missing), telling the instance when they change.
// Main thread.
#pragma once

#include "sdk/service/service.h"
#include "sdk/ui/panel_host/window.h"
#include "sdk/ui_element.h"

namespace tlyn_radio {

// A new panel object around the element.
uie::window_ptr radio_window_create(ui_element::ptr element);

// The factory of one radio panel: a new panel around a new element on every
// create. A global, linked into the module's list while the module loads.
class radio_window_factory : public service_factory_base {
public:
    using element_maker = ui_element::ptr (*)();
    explicit radio_window_factory(element_maker make) noexcept
        : service_factory_base(uie::window::class_guid), m_make(make) {}
    void instance_create(service_ptr& out) override { out = radio_window_create(m_make()); }

private:
    element_maker m_make;
};

} // namespace tlyn_radio
