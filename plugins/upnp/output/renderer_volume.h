// The player's volume control for a renderer: the renderer's own volume and
// mute, through RenderingControl (volume_control_upnp) or the OpenHome Volume
// service (volume_control_openhome). Each keeps a copy of volume, mute and
// range, sends changes to the renderer on a two-thread worker, follows the
// renderer's own changes through GENA events and tells the player of every
// change on the main thread. The inert control stands in when none can be
// made.
#pragma once

#include "plugins/upnp/output/output_devices.h"
#include "plugins/upnp/upnplib/event_listener.h"

#include "sdk/playback/output.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KV {
class threadPool;
}

namespace tlyn::UPnP {

// The renderer's volume (0..100) as dB: 10 log2(volume / 100) within
// -100 .. 0; -100 when the volume is not above 0.
float volumeToDecibels(int32_t volume);
// The volume nearest to 100 x 2^(dB / 10), that factor first held within
// 0 .. 1; halves go away from zero.
int32_t decibelsToVolume(float db);
// A decimal integer with an optional sign within 32 bits; anything else
// throws KV::invalid_input.
int32_t parseVolumeNumber(const std::string& text);

// What both renderer controls share. Main thread, except where said; the
// worker and the event threads only read the device and post updates.
class rendererVolumeControl : public output_volume_control {
public:
    virtual ~rendererVolumeControl();

    void add_callback(output_volume_callback* callback) override;
    void remove_callback(output_volume_callback* callback) override;
    void set_volume(int volume) override;
    int get_volume() override { return volume_; }
    int get_volume_min() override { return min_; }
    int get_volume_max() override { return max_; }
    bool get_mute() override { return mute_; }
    void set_mute(bool mute) override;

    // Queue the renderer call for a value already stored.
    virtual void performSet(int volume) = 0;
    virtual void performSetMute(bool mute) = 0;

protected:
    explicit rendererVolumeControl(outputDeviceDesc device);

    // Starts the worker and the event subscription of the service; a
    // service without an event URL is not followed.
    void startWork(const KV::UPnP::serviceInfo& service);
    // Stops both: queued jobs are dropped, running ones aborted and waited
    // for, and updates already posted do nothing.
    void stopWork();
    // Runs the job on the worker. Its exceptions end it.
    void queue(std::function<void()> job);
    // Runs the update on the main thread unless the control stopped first.
    void post(std::function<void(rendererVolumeControl&)> update);
    // Event values, on an event listener's server thread.
    virtual void onProperties(const KV::UPnP::eventedProperties& properties) = 0;

    // Main-thread updates with the renderer's values; each tells the
    // callbacks.
    void updateRange(int32_t minimum, int32_t maximum);
    void updateAll(int32_t minimum, int32_t maximum, int32_t volume, bool mute);
    void updateVolume(int32_t volume);
    void updateMute(bool mute);

    // A value asked of the renderer may be overtaken by an event that
    // carries a newer one: the event is as new as the answer or newer. The
    // event threads count their volume and mute values (noteEvent); a job
    // takes the counts before it asks (markPoll) and its answer changes what
    // the player shows only when no such event came in the meantime.
    struct pollMark {
        uint64_t volumeEvents;
        uint64_t muteEvents;
    };
    pollMark markPoll() const { return {volumeEvents_, muteEvents_}; }
    void noteEvent(bool volume, bool mute);
    // Main-thread updates with polled values; each tells the callbacks.
    void updatePolledVolume(const pollMark& mark, int32_t volume);
    void updatePolledMute(const pollMark& mark, bool mute);
    void updatePolledAll(const pollMark& mark, int32_t minimum, int32_t maximum, int32_t volume, bool mute);

    outputDeviceDesc device_;

private:
    class events;
    void notify();

    int32_t volume_ = 0;
    bool mute_ = false;
    int32_t min_ = 0;
    int32_t max_ = 0;
    std::vector<output_volume_callback*> callbacks_;
    std::atomic<uint64_t> volumeEvents_{0};
    std::atomic<uint64_t> muteEvents_{0};
    // Shared with posted updates, which run only while it is false.
    std::shared_ptr<std::atomic<bool>> stopped_;
    std::unique_ptr<KV::threadPool> worker_;
    std::unique_ptr<events> events_;
};

// A renderer with RenderingControl. Its scale is dB for the player's own
// hosted renderer, steps for any other.
class volume_control_upnp : public rendererVolumeControl, private deviceListListener {
public:
    // Throws KV::invalid_input when the device has no RenderingControl.
    explicit volume_control_upnp(outputDeviceDesc device);
    ~volume_control_upnp() override;

    int get_scale_kind() override { return own_ ? scale_decibels : scale_steps; }
    float get_volume_db() override { return volumeToDecibels(get_volume()); }
    void set_volume_db(float db) override { set_volume(decibelsToVolume(db)); }
    void performSet(int volume) override;
    void performSetMute(bool mute) override;

private:
    void start();
    void onProperties(const KV::UPnP::eventedProperties& properties) override;
    void onDeviceListChanged() override;
    // Worker side: each throws what the renderer call throws.
    void queryRange();
    int32_t getVolume();
    bool getMute();

    bool own_;
    KV::UPnP::serviceInfo service_;
};

// A renderer with the OpenHome Volume service; always in steps.
class volume_control_openhome : public rendererVolumeControl {
public:
    // Throws KV::invalid_input when the device has no Volume service.
    explicit volume_control_openhome(outputDeviceDesc device);
    ~volume_control_openhome() override;

    int get_scale_kind() override { return scale_steps; }
    // A stepped scale has no dB: never called.
    float get_volume_db() override;
    void set_volume_db(float db) override;
    void performSet(int volume) override;
    void performSetMute(bool mute) override;

private:
    void onProperties(const KV::UPnP::eventedProperties& properties) override;

    KV::UPnP::serviceInfo service_;
};

// No volume at all: what the player gets when no control could be made.
class volume_control_inert : public output_volume_control {
public:
    void add_callback(output_volume_callback*) override {}
    void remove_callback(output_volume_callback*) override {}
    int get_scale_kind() override { return scale_none; }
    float get_volume_db() override { return 0; }
    void set_volume_db(float) override {}
    void set_volume(int) override {}
    int get_volume() override { return 0; }
    int get_volume_min() override { return 0; }
    int get_volume_max() override { return 0; }
    bool get_mute() override { return false; }
    void set_mute(bool) override {}
};

// The control of the device with that GUID: starts discovery, finds the
// device and makes its control; on any failure logs "UPnP volume control
// instantiation failure: " with the reason and gives the inert control.
// Main thread.
service_ptr_t<output_volume_control> makeVolumeControl(const GUID& device);

} // namespace tlyn::UPnP
