// A main-menu command set of one command in the Playback menu, made of its
// texts and two functions: whether it shows now, and what it does. The
// playlists' own commands (clearing the queue, reshuffling) are such sets.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/zcl/stringLite.h"
#include "sdk/ui/mainmenu.h"

class playback_menu_command : public mainmenu_commands {
public:
    playback_menu_command(const GUID& guid, const char* name, const char* description, uint32_t display_flags,
                          std::function<bool()> shown, std::function<void()> run)
        : m_guid(guid), m_name(name), m_description(description), m_flags(display_flags),
          m_shown(std::move(shown)), m_run(std::move(run)) {}

    uint32_t command_count() override { return 1; }
    GUID command_guid(uint32_t) override { return m_guid; }
    void command_name(uint32_t, zcl::string_base& out) override { out.set_bounded(m_name); }
    bool command_description(uint32_t, zcl::string_base& out) override {
        out.set_bounded(m_description);
        return true;
    }
    GUID parent_group() override { return playback_group; }
    uint32_t sort_priority() override { return 0x80000000u; }
    bool command_display(uint32_t, zcl::string_base& name, uint32_t& flags) override {
        name.set_bounded(m_name);
        flags = m_flags;
        return m_shown();
    }
    void execute_command(uint32_t, service_ptr) override { m_run(); }

    static constexpr GUID playback_group = {
        0x1169B3EB, 0x81B5, 0x4199, {0x89, 0x29, 0x7D, 0x3E, 0xAF, 0xD4, 0x80, 0x9F}};

private:
    const GUID m_guid;
    const char* const m_name;
    const char* const m_description;
    const uint32_t m_flags;
    const std::function<bool()> m_shown;
    const std::function<void()> m_run;
};
