// The JACK driver, when libjack was there at build time, is the one
// built-in driver.
#include "asio-host/drivers/builtin.h"

#ifdef TAM_ASIO_JACK
#include "asio-host/drivers/jack/jack_driver.h"
#endif

namespace asiohost {

std::optional<driverEntry> builtinDriverEntry() {
#ifdef TAM_ASIO_JACK
    driverEntry entry;
    parseClsid(jackDriverClsid, entry.id16);
    entry.name = u"JACK";
    return entry;
#else
    return std::nullopt;
#endif
}

std::unique_ptr<driverHandle> createBuiltinDriver([[maybe_unused]] const clsid& id) {
#ifdef TAM_ASIO_JACK
    return std::make_unique<driverHandle>(createJackDriver(), nullptr);
#else
    return nullptr;
#endif
}

} // namespace asiohost
