// Choosing among the installed resamplers and building the chain that
// converts one sample rate and channel layout into another.
#pragma once

#include "sdk/playback/dsp.h"
#include "sdk/playback/dsp_chain_config.h"

// The owner GUID of the channel mixer's presets (its DSP comes from a
// component): 4 bytes, the destination channel mask, little-endian.
inline constexpr GUID channel_mixer_dsp_guid = {
    0xB3BDC598, 0xC578, 0x4662, {0x82, 0x88, 0xD1, 0x77, 0xB2, 0x15, 0x5D, 0xB2}};

// The automatic resampler DSP: 12-byte presets (target rate, target channel
// mask with 0 keeping the layout, quality as a float), little-endian.
inline constexpr GUID auto_resampler_dsp_guid = {
    0xD234F8FD, 0x7B62, 0x46DB, {0x96, 0xA1, 0xEB, 0xF6, 0x43, 0xF4, 0x67, 0xCF}};

// One static service. Any thread.
class auto_resampler_service : public service_base {
    TAM_SERVICE_INTERFACE(auto_resampler_service, service_base,
                          {0x9A7E5F01, 0x975B, 0x4373, {0xB8, 0x55, 0x3E, 0xF4, 0x16, 0x17, 0x43, 0x03}})
public:
    using ptr = service_ptr_t<auto_resampler_service>;
    // Position 3: the resampler for source (0: any) to destination by the
    // user's preference, else the highest priority; false when none (or
    // destination 0).
    virtual bool get_resampler(service_ptr_t<resampler_entry>& out, unsigned source, unsigned destination) = 0;
    // Position 4: make_chain_ex with destination mask 0.
    virtual void make_chain(dsp_chain_config& out, unsigned source, unsigned destination, float quality) = 0;
    // Position 5: the chain converting source to destination rate (0 keeps
    // it) and to the destination mask (0 keeps it), downmixing before and
    // upmixing after resampling. Throws std::runtime_error when no resampler
    // accepts the conversion.
    virtual void make_chain_ex(dsp_chain_config& out, unsigned source, unsigned destination, float quality,
                               uint32_t destination_mask) = 0;

    static ptr get() { return service_get_checked<auto_resampler_service>(); }
};

// The two later identities the same service answers to.
class auto_resampler_service_v2 : public auto_resampler_service {
    TAM_SERVICE_INTERFACE(auto_resampler_service_v2, auto_resampler_service,
                          {0xFE4D7F2E, 0xB705, 0x48FA, {0x89, 0xCE, 0xD7, 0x34, 0xA6, 0x3B, 0x9F, 0x15}})
};
class auto_resampler_service_v3 : public auto_resampler_service_v2 {
    TAM_SERVICE_INTERFACE(auto_resampler_service_v3, auto_resampler_service_v2,
                          {0x262BFB95, 0x7F3C, 0x45C2, {0xB0, 0x64, 0x9B, 0x6A, 0xD8, 0x3D, 0x34, 0xDD}})
};
