// The loudness analysis offered to every part of the player and to
// components: a factory of scan instances that take decoded audio chunk by
// chunk and give a result holding a gain and a peak; results of several
// tracks merge into an album result.
//
// Instances are independent and fed from one thread at a time; results are
// immutable and shared by counting, so they may cross threads freely. The
// entry is stateless and may be called from any thread.
#pragma once
#include <cstdint>

#include "foundation/zcl/stringLite.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

class audio_chunk;

class replaygain_scan_result : public service_base {
    TAM_SERVICE_INTERFACE(replaygain_scan_result, service_base,
                          {0xE7F43102, 0xBC6E, 0x400B, {0xBB, 0x81, 0x2D, 0x9B, 0xE4, 0x30, 0x3E, 0xCC}})
public:
    using ptr = service_ptr_t<replaygain_scan_result>;
    // Position 3: the gain in dB; -1000 (unset) when nothing was measured.
    virtual float get_gain() = 0;
    // Position 4: the peak, 1.0 = full scale; 0 when no peak was measured.
    virtual float get_peak() = 0;
    // Position 5: this result itself when other is empty; otherwise a new
    // result with the larger peak and the merged loudness (unset unless both
    // measured the same kind of loudness). Changes neither input.
    virtual ptr merge(const ptr& other) = 0;
};

class replaygain_scan_instance : public service_base {
    TAM_SERVICE_INTERFACE(replaygain_scan_instance, service_base,
                          {0x2A40FCF9, 0xF1F7, 0x41DA, {0xAD, 0x76, 0x29, 0xF7, 0x51, 0xED, 0xD3, 0x8A}})
public:
    using ptr = service_ptr_t<replaygain_scan_instance>;
    // Measure the peak, the gain.
    enum : uint32_t { flag_peak = 1, flag_gain = 2 };
    // Position 3: measures one chunk. Throws std::runtime_error "Malformed
    // audio chunk" for an invalid chunk, std::runtime_error when the
    // analysis cannot handle the audio, tamberlyne_io::exception_io_data when
    // the peak is above the corruption limit.
    virtual void process_chunk(const audio_chunk& chunk) = 0;
    // Position 4: the result of everything fed so far; the instance starts
    // over. May throw what process_chunk throws (held audio is measured).
    virtual replaygain_scan_result::ptr finalize() = 0;
};

class replaygain_scanner_entry : public service_base {
    TAM_SERVICE_INTERFACE(replaygain_scanner_entry, service_base,
                          {0x278380F3, 0x6FC0, 0x4176, {0x8A, 0x98, 0x1F, 0x66, 0x3A, 0x94, 0x79, 0xC5}})
public:
    using ptr = service_ptr_t<replaygain_scanner_entry>;
    // Position 3: an instance measuring gain and peak, with the settings of
    // the moment.
    virtual replaygain_scan_instance::ptr instantiate() = 0;
    static ptr get() { return service_get_checked<replaygain_scanner_entry>(); }
};

// The same entry, instantiating with flags.
class replaygain_scanner_entry_v2 : public replaygain_scanner_entry {
    TAM_SERVICE_INTERFACE(replaygain_scanner_entry_v2, replaygain_scanner_entry,
                          {0xB1BA75CA, 0xD600, 0x4B32, {0xA6, 0xEB, 0x93, 0xCA, 0x73, 0xCD, 0xB4, 0x5C}})
public:
    using ptr = service_ptr_t<replaygain_scanner_entry_v2>;
    // Position 4: flags from replaygain_scan_instance (flag_peak, flag_gain).
    virtual replaygain_scan_instance::ptr instantiate(uint32_t flags) = 0;
};

// Two scanner settings published to other components. A single static
// instance; any thread.
class replaygain_scanner_config : public service_base {
    TAM_SERVICE_INTERFACE(replaygain_scanner_config, service_base,
                          {0x210970E1, 0xA478, 0x4D76, {0xA5, 0x7C, 0x95, 0x09, 0xAE, 0x82, 0xAE, 0x41}})
public:
    using ptr = service_ptr_t<replaygain_scanner_config>;
    // Position 3: the grouping pattern of the scan as albums by tags.
    virtual void get_album_pattern(zcl::string_base& out) = 0;
    // Position 4: the read-ahead size in bytes of a multi-threaded scan.
    virtual uint64_t get_read_size() = 0;
    static ptr get() { return service_get_checked<replaygain_scanner_config>(); }
};

// The scanner as a command: scans tracks and shows or writes the results.
// A single static instance; main thread.
class replaygain_scanner_process : public service_base {
    TAM_SERVICE_INTERFACE(replaygain_scanner_process, service_base,
                          {0x72C72567, 0xCCB8, 0x40E4, {0x8F, 0xAB, 0x15, 0xC5, 0xAC, 0xA9, 0x79, 0xDC}})
public:
    using ptr = service_ptr_t<replaygain_scanner_process>;
    // The scan types; any other value scans per track.
    enum t_scan_type : int {
        scan_tracks = 0,
        scan_single_album = 1,
        scan_albums_by_tags = 2,
        scan_albums_by_folder = 3,
    };
    // Position 3: loads the tracks' info, then scans them as the type says;
    // quiet: no prompts, and a clean scan writes the tags itself.
    virtual void scan(const metadb_handle_list_t& tracks, int type, bool quiet) = 0;
    static ptr get() { return service_get_checked<replaygain_scanner_process>(); }
};
