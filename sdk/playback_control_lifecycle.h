// How the program's start-up and shut-down drive playback control: its two
// start-up levels, the playback state kept across runs, and the stop at
// exit. Provided by the playback module; the core finds it by lookup.
#pragma once

#include "sdk/service.h"

// The resume setting: non-zero saves the playback state at exit and resumes
// it at the next start (an integer configuration variable, default 0).
inline constexpr GUID cfg_resume_playback_guid = {
    0xF29A91D8, 0x702A, 0x4E14, {0x96, 0xAA, 0xF6, 0x34, 0x6E, 0x65, 0x05, 0x73}};

// One service. Main thread only.
class playback_control_lifecycle : public service_base {
    TAM_SERVICE_INTERFACE(playback_control_lifecycle, service_base,
                          {0x192FB621, 0x1442, 0x4F34, {0xB8, 0xA7, 0xC3, 0xE1, 0x88, 0x62, 0xCB, 0x29}})
public:
    // Stop reasons of stop_with_reason.
    static constexpr int stop_reason_shutting_down = 3;

    // Position 3. Level 1, once the components are loaded: playback control
    // makes its engine and reads the ReplayGain and DSP settings into it.
    virtual void init() = 0;
    // Position 4. End of level 1: playback control lets its engine go.
    virtual void shutdown() = 0;
    // Position 5. Level 2, once every start hook has run: resumes the
    // playback state saved at the last exit when allowed, else (and when
    // there is nothing to resume) puts the cursor of the active playlist
    // back where it was.
    virtual void resume(bool allowed) = 0;
    // Position 6. Writes the playback state for the next start's resume.
    virtual void save_state() = 0;
    // Position 7. Stops playback with the reason; the fatal check off the
    // main thread.
    virtual void stop_with_reason(int reason) = 0;
};
