// The rows that properties views show for a selection of tracks, gathered
// from every registered track_property_provider into groups, and the "Other"
// group of technical info fields that no provider shows itself.
#pragma once

#include "sdk/service/abort_callback.h"
#include "sdk/metadb/file_info.h"
#include "sdk/metadb/metadb.h"
#include "sdk/service/service.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Receives the rows of the providers.
class track_property_callback {
public:
    virtual void set_property(const char* group, double priority, const char* name, const char* value) = 0;

protected:
    ~track_property_callback() = default;
};

class track_property_callback_v2 : public track_property_callback {
public:
    virtual bool is_group_wanted(const char* group) = 0;

protected:
    ~track_property_callback_v2() = default;
};

// The info of the track at an index, for providers of versions 3 and 4.
class track_property_provider_v3_info_source {
public:
    virtual const file_info& get_info(std::size_t index) = 0;

protected:
    ~track_property_provider_v3_info_source() = default;
};

// File statistics of the track at an index. A version-3 source that also
// derives from this offers the statistics it holds beside the info; without
// it providers ask the handles.
class track_property_provider_v3_stats_source {
public:
    virtual tamberlyne_io::t_filestats2 get_stats(std::size_t index) = 0;

protected:
    ~track_property_provider_v3_stats_source() = default;
};

// The record of the track at an index, for providers of version 5.
class track_property_provider_v5_info_source {
public:
    virtual metadb_v2_rec_t get_info(std::size_t index) = 0;

protected:
    ~track_property_provider_v5_info_source() = default;
};

class track_property_provider : public service_base {
    TAM_SERVICE_INTERFACE(track_property_provider, service_base,
                          {0xEFCDD365, 0x81FC, 0x4C82, {0x96, 0x1C, 0xA2, 0xB5, 0x76, 0x1A, 0xF8, 0xB7}})
public:
    virtual void enumerate_properties(const metadb_handle_list_t& tracks, track_property_callback& callback) = 0; // 3
    // 4. Whether this provider shows that technical info field itself.
    virtual bool is_our_tech_info(const char* name) = 0;
};

class track_property_provider_v2 : public track_property_provider {
    TAM_SERVICE_INTERFACE(track_property_provider_v2, track_property_provider,
                          {0x78E86595, 0xCFFD, 0x4D10, {0x85, 0x66, 0xBC, 0xF6, 0x6C, 0x89, 0x11, 0x16}})
public:
    virtual void enumerate_properties_v2(const metadb_handle_list_t& tracks,
                                         track_property_callback_v2& callback) = 0; // 5
};

class track_property_provider_v3 : public track_property_provider_v2 {
    TAM_SERVICE_INTERFACE(track_property_provider_v3, track_property_provider_v2,
                          {0xDBBCE29C, 0x6431, 0x464B, {0x9C, 0x68, 0x7F, 0x38, 0xFC, 0x34, 0xAF, 0xE7}})
public:
    virtual void enumerate_properties_v3(const metadb_handle_list_t& tracks,
                                         track_property_provider_v3_info_source& source,
                                         track_property_callback_v2& callback) = 0; // 6
};

// Providers of this version may be called from any thread.
class track_property_provider_v4 : public track_property_provider_v3 {
    TAM_SERVICE_INTERFACE(track_property_provider_v4, track_property_provider_v3,
                          {0x707ABB57, 0x35F7, 0x41C3, {0xAC, 0x43, 0xC9, 0xB6, 0x0C, 0xC6, 0xA9, 0xAE}})
public:
    virtual void enumerate_properties_v4(const metadb_handle_list_t& tracks,
                                         track_property_provider_v3_info_source& source,
                                         track_property_callback_v2& callback,
                                         tamberlyne_io::abort_callback& abort) = 0; // 7
};

class track_property_provider_v5 : public track_property_provider_v4 {
    TAM_SERVICE_INTERFACE(track_property_provider_v5, track_property_provider_v4,
                          {0xD571EEFF, 0x459C, 0x4C03, {0x97, 0x65, 0xF6, 0x97, 0x5B, 0x32, 0x0D, 0xE5}})
public:
    virtual void enumerate_properties_v5(const metadb_handle_list_t& tracks,
                                         track_property_provider_v5_info_source& source,
                                         track_property_callback_v2& callback,
                                         tamberlyne_io::abort_callback& abort) = 0; // 8
};

// The records of a track list, read once at construction.
class track_property_provider_v5_info_source_impl final : public track_property_provider_v5_info_source {
public:
    // Reads the records through the track database; the token is checked
    // for every track.
    track_property_provider_v5_info_source_impl(const metadb_handle_list_t& tracks,
                                                tamberlyne_io::abort_callback& abort);
    metadb_v2_rec_t get_info(std::size_t index) override { return m_records[index]; }

private:
    std::vector<metadb_v2_rec_t> m_records;
};

// The group of technical info fields that no provider claims.
inline constexpr const char* track_property_other_group = "Other";

// Sorts rows into groups: groups by name in people's order, rows by priority
// and then name; a second row of the same (priority, name) replaces the value.
class track_property_callback_impl : public track_property_callback_v2 {
public:
    struct row {
        std::string name;
        double priority = 0;
        std::string value;
    };
    struct group_less {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    struct row_key {
        double priority;
        std::string name;
    };
    struct row_less {
        bool operator()(const row_key& a, const row_key& b) const;
    };
    using rows_t = std::map<row_key, row, row_less>;
    using groups_t = std::map<std::string, rows_t, group_less>;

    void set_property(const char* group, double priority, const char* name, const char* value) override;
    bool is_group_wanted(const char* group) override { return !groupFilter || groupFilter(group); }
    // Copies every row of another callback, replacing values.
    void merge(const track_property_callback_impl& other);

    groups_t groups;
    // Values holding a line break are cut at it and end in " (...)".
    bool cutMultiline = false;
    std::function<bool(const char*)> groupFilter;
};

// Calls one provider through the newest interface it answers to. Without a
// version-5 source the records are read here for a version-5 provider, and
// older ones read each track's info from its handle.
void track_property_enumerate_one(track_property_provider& provider, const metadb_handle_list_t& tracks,
                                  track_property_provider_v5_info_source* source,
                                  track_property_callback_v2& callback, tamberlyne_io::abort_callback& abort);

// Fills `callback` from every provider and adds the Other group when wanted.
// On the main thread the providers run in registry order; elsewhere
// thread-safe providers run on the CPU pool and the others on the main
// thread, each into its own copy, merged in registry order at the end.
void enumerateTrackProperties_(track_property_callback_impl& callback,
                               const std::function<metadb_handle_list_t()>& tracks,
                               const std::function<track_property_provider_v5_info_source*()>& source,
                               const std::function<tamberlyne_io::abort_callback&()>& abort);
