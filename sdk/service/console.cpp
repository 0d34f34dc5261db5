#include "sdk/service/console.h"

#include <exception>

#include "platform/shared/crash_info.h"
#include "sdk/service/exceptions.h"
#include "sdk/filesystem/filesystem.h"

void console_broadcast(const char* text) {
    if (!services_available) return;
    service_enum_t<console_sink> sinks;
    service_ptr_t<console_sink> sink;
    // A sink the registry counted but cannot create is the fatal check
    // inside next().
    while (sinks.next(sink))
        sink->print(text, -1);
}

void console_broadcast_labelled(const char* label, const char* text) {
    zcl::stringLite line(label);
    line << ": " << text;
    console_broadcast(line.c_str());
}

zcl::stringLite console_location_text(const char* path, uint32_t subsong) {
    zcl::stringLite display;
    tamberlyne_io::filesystem::g_get_display_path(path, display);
    zcl::stringLite out("\"");
    out << display << "\"";
    if (subsong != 0) out << " / index: " << subsong;
    return out;
}

console_line::~console_line() {
    if (m_text.is_empty()) return;
    try {
        console_broadcast(m_text.c_str());
    } catch (const std::exception& e) {
        // A destructor cannot pass the failure on; the crash log keeps it.
        uPrintCrashInfo_OnEvent(e.what(), -1);
    }
}
