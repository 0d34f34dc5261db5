// Pictures embedded in audio files: the extractor and editor services that
// claim files, the instances opened for one file, and the SDK conveniences
// around them.
#pragma once

#include "sdk/filesystem/file.h"
#include "sdk/service/exceptions.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

using tamberlyne_io::abort_callback;
using tamberlyne_io::file_ptr;

// The standard kinds of pictures, in their customary order.
namespace album_art_ids {
inline constexpr GUID cover_front = {
    0xF1E66F4E, 0xFE09, 0x4B94, {0x91, 0xA3, 0x67, 0xC2, 0x3E, 0xD1, 0x44, 0x5E}};
inline constexpr GUID cover_back = {
    0xCB552D19, 0x86D5, 0x434C, {0xAC, 0x77, 0xBB, 0x24, 0xED, 0x56, 0x7E, 0xE4}};
inline constexpr GUID artist = {0x9A654042, 0xACD1, 0x43F7, {0xBF, 0xCF, 0xD3, 0xEC, 0x0F, 0xFE, 0x40, 0xFA}};
inline constexpr GUID disc = {0x3DBA9F36, 0xF928, 0x4FA4, {0x87, 0x9C, 0xD3, 0x40, 0x47, 0x59, 0x58, 0x7E}};
inline constexpr GUID icon = {0x74CDF5B4, 0x7053, 0x4B3D, {0x9A, 0x3C, 0x54, 0x69, 0xF5, 0x82, 0x6E, 0xEC}};
inline constexpr GUID all[5] = {cover_front, cover_back, artist, disc, icon};
} // namespace album_art_ids

// The source has no picture of the asked kind.
TLYN_DECLARE_EXCEPTION(exception_album_art_not_found, tamberlyne_io::exception_io_not_found,
                       "Attached picture not found");
// The file's format cannot carry pictures.
TLYN_DECLARE_EXCEPTION(exception_album_art_unsupported_format, tamberlyne_io::exception_io_data,
                       "This file format does not support embedded picture operations");

// Where pictures of one kind can be found (paths or URLs).
class album_art_path_list : public service_base {
    TAM_SERVICE_INTERFACE(album_art_path_list, service_base,
                          {0x5B5A8E3C, 0x2F41, 0x4D6A, {0x8B, 0x0E, 0x31, 0x7C, 0x9D, 0x52, 0xA4, 0x06}})
public:
    // Position 3.
    virtual const char* get_path(std::size_t index) = 0;
    // Position 4.
    virtual std::size_t get_count() = 0;
};

// Pictures of one opened file. One thread at a time unless it says otherwise.
class album_art_extractor_instance : public service_base {
    TAM_SERVICE_INTERFACE(album_art_extractor_instance, service_base,
                          {0xF673700E, 0x3B6E, 0x4F70, {0xA1, 0x06, 0xAB, 0x74, 0x5C, 0x20, 0x20, 0x60}})
public:
    // Position 3: the picture's bytes; exception_album_art_not_found when the
    // file has none of that kind.
    virtual tlyn::memBlock::ptr query(const GUID& what, abort_callback& abort) = 0;
};

class album_art_extractor_instance_v2 : public album_art_extractor_instance {
    TAM_SERVICE_INTERFACE(album_art_extractor_instance_v2, album_art_extractor_instance,
                          {0x951BBEB1, 0xA94A, 0x4D9A, {0xA2, 0x85, 0xD6, 0x1E, 0xE4, 0x66, 0xE8, 0xCC}})
public:
    // Position 4: where the picture of that kind comes from.
    virtual service_ptr_t<album_art_path_list> query_paths(const GUID& what, abort_callback& abort) = 0;
};

// Writes pictures of one opened file.
class album_art_editor_instance : public album_art_extractor_instance {
    TAM_SERVICE_INTERFACE(album_art_editor_instance, album_art_extractor_instance,
                          {0x642A2AE1, 0x2259, 0x48F5, {0xAB, 0xDC, 0x63, 0xED, 0x4E, 0xB5, 0x90, 0x76}})
public:
    // Position 4.
    virtual void set(const GUID& what, const tlyn::memBlock::ptr& data, abort_callback& abort) = 0;
    // Position 5: exception_album_art_not_found when there is none.
    virtual void remove(const GUID& what) = 0;
    // Position 6: writes the changes to the file.
    virtual void commit(abort_callback& abort) = 0;
};

class album_art_editor_instance_v2 : public album_art_editor_instance {
    TAM_SERVICE_INTERFACE(album_art_editor_instance_v2, album_art_editor_instance,
                          {0xCF0F46CA, 0xE34A, 0x4BE7, {0xAF, 0x40, 0x0F, 0x31, 0x5C, 0xA1, 0x23, 0x98}})
public:
    // Position 7.
    virtual void remove_all() = 0;
};

// The registered services that claim files. Any thread.
class album_art_extractor : public service_base {
    TAM_SERVICE_INTERFACE(album_art_extractor, service_base,
                          {0xE19CA3D3, 0x6267, 0x4271, {0xB7, 0x89, 0x6A, 0x3F, 0x87, 0xFB, 0x3E, 0xBF}})
public:
    // Position 3: path and its file-name extension (without the dot).
    virtual bool is_our_path(const char* path, const char* extension) = 0;
    // Position 4. hint may be empty.
    virtual service_ptr_t<album_art_extractor_instance> open(file_ptr hint, const char* path,
                                                             abort_callback& abort) = 0;
};

// Extractors that name themselves (with their input's GUID).
class album_art_extractor_v2 : public album_art_extractor {
    TAM_SERVICE_INTERFACE(album_art_extractor_v2, album_art_extractor,
                          {0x3AA31001, 0xAF5B, 0x497A, {0xBD, 0xDC, 0xA9, 0x3F, 0x23, 0xB2, 0x1B, 0xC2}})
public:
    // Position 5.
    virtual GUID get_guid() = 0;
};

class album_art_editor : public service_base {
    TAM_SERVICE_INTERFACE(album_art_editor, service_base,
                          {0x36B34487, 0xD7B9, 0x4533, {0xA7, 0x3F, 0x39, 0x6E, 0x2D, 0x9F, 0x41, 0x5E}})
public:
    // Position 3.
    virtual bool is_our_path(const char* path, const char* extension) = 0;
    // Position 4.
    virtual service_ptr_t<album_art_editor_instance> open(file_ptr hint, const char* path,
                                                          abort_callback& abort) = 0;
};

class album_art_editor_v2 : public album_art_editor {
    TAM_SERVICE_INTERFACE(album_art_editor_v2, album_art_editor,
                          {0xF16827D3, 0xCA20, 0x44FE, {0x94, 0xE0, 0x56, 0xD7, 0x2D, 0x35, 0x81, 0x06}})
public:
    // Position 5.
    virtual GUID get_guid() = 0;
};

// The first extractor (editor) in registry order that claims the path; the
// extension is empty for a path without one.
bool album_art_extractor_find_for_path(service_ptr_t<album_art_extractor>& out, const char* path);
bool album_art_editor_find_for_path(service_ptr_t<album_art_editor>& out, const char* path);

// An instance for the path: through the input manager when it opens them,
// else through the claiming service. No claimant:
// exception_album_art_unsupported_format.
service_ptr_t<album_art_extractor_instance> album_art_extractor_open(const char* path, file_ptr hint,
                                                                     abort_callback& abort);
service_ptr_t<album_art_editor_instance> album_art_editor_open(const char* path, file_ptr hint,
                                                               abort_callback& abort);

// False when the instance has no picture of that kind; other failures throw.
bool album_art_query_nothrow(album_art_extractor_instance& instance, const GUID& what, abort_callback& abort,
                             tlyn::memBlock::ptr& out);

// Removes every picture: in one go when the editor can, else kind by kind,
// ignoring kinds that are not there.
void album_art_remove_all(album_art_editor_instance& instance, abort_callback& abort);

// The GUID an extractor (editor) names itself with; null when it does not.
GUID album_art_extractor_guid(album_art_extractor& extractor);
GUID album_art_editor_guid(album_art_editor& editor);

// A picture named by a URL (a decoder's "cover_url"), loaded once on first
// query however many threads ask; a failed load is remembered, an aborted
// one is not. Answers only the front cover.
service_ptr_t<album_art_extractor_instance_v2> album_art_from_url(const char* url);
