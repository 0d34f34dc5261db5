// The video module's services that make its items playable, as a core serves
// them: read in the idle start's host, which loads the module through its
// entry, and in the component manager's test, which installs it in the
// program's registry. Both hold them to the one list below. Header only; it
// needs the SDK alone.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "plugins/video/input/large_fields_config.h"
#include "sdk/input/input.h"
#include "sdk/input/input_file_type.h"
#include "sdk/playback/play_callback.h"
#include "sdk/service/initquit.h"

namespace video_testing {

// The object's type as the compiler names it, without the blank between
// closing brackets.
inline std::string TypeName(const service_base& object) {
    int status = 0;
    char* text = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && text ? text : typeid(object).name();
    std::free(text);
    for (std::size_t at; (at = name.find(" >")) != std::string::npos;)
        name.erase(at, 1);
    return name;
}

// Every service the core now serves of the classes that make items
// playable, a line each: the class, the object's type and, for an input
// entry with a name, that name (tab-separated).
inline std::vector<std::string> InputSideServices() {
    const std::vector<std::pair<const char*, GUID>> classes{
        {"input_protocol_type", input_protocol_type::class_guid},
        {"input_file_type", input_file_type::class_guid},
        {"input_entry", input_entry::class_guid},
        {"play_callback_static", play_callback_static::class_guid},
        {"initquit", initquit::class_guid},
        {"init_stage_callback", init_stage_callback::class_guid},
        {"LargeFieldsConfig", zu::LargeFieldsConfig::class_guid},
    };
    std::vector<std::string> lines;
    for (const auto& [label, guid] : classes) {
        service_class_enum services(guid);
        for (service_ptr service; services.next(service);) {
            std::string line = std::string(label) + "\t" + TypeName(*service.get_ptr());
            if (guid == input_entry::class_guid) {
                service_ptr_t<input_entry_v2> named;
                if (service.get_ptr()->service_query_t(named)) line += std::string("\t") + named->get_name();
            }
            lines.push_back(line);
        }
    }
    return lines;
}

// How the served lines differ from what the video module serves when it is
// the only module installed: each of its input-side services once (the
// feed inputs and the source of their positions among them), and no other
// input entry, protocol or file type. Empty when they do not differ, else
// a line for each difference.
inline std::string InputSideServicesDiffer(const std::vector<std::string>& served) {
    std::map<std::string, int> count;
    for (const std::string& line : served)
        ++count[line];
    const auto single = [](const std::string& type) { return "service_impl_single_t<" + type + ">"; };
    const auto entry = [&](const std::string& input) {
        return single("deridod_sdk::input_entry_impl_t<" + input + ">");
    };
    const std::vector<std::string> want{
        "input_protocol_type\t" + single("zu::input::FileProtocol"),
        "input_protocol_type\t" + single("zu::input::SearchProtocol"),
        "input_protocol_type\t" + single("zu::input::ChannelProtocol"),
        "input_protocol_type\t" + single("zu::input::PlaylistProtocol"),
        "input_file_type\t" + single("zu::input::FileType"),
        "input_entry\t" + entry("zu::input::FeedInput<(zu::input::FeedKind)0>") + "\tDeridod (Search)",
        "input_entry\t" + entry("zu::input::FeedInput<(zu::input::FeedKind)1>") + "\tDeridod (Channel)",
        "input_entry\t" + entry("zu::input::FeedInput<(zu::input::FeedKind)2>") + "\tDeridod (Playlist)",
        "play_callback_static\t" + single("zu::input::DecoderCache"),
        "initquit\t" + single("zu::input::DecoderCacheCleanup"),
        "input_entry\t" + entry("zu::input::input_wrapper_my") + "\tDeridod (Audio)",
        "input_entry\t" + single("zu::input::Redirect") + "\tDeridod (Redirect)",
        "init_stage_callback\t" + single("zu::input::ParamHide"),
        "play_callback_static\t" + single("zu::input::Source"),
        "LargeFieldsConfig\t" + single("zu::LargeFieldsConfigImpl"),
        "init_stage_callback\t" + single("zu::LargeFieldsConfigInit"),
    };
    std::string differences;
    for (const std::string& line : want) {
        const auto at = count.find(line);
        const int times = at == count.end() ? 0 : at->second;
        if (times != 1) differences += line + ": served " + std::to_string(times) + " times\n";
    }
    const std::pair<std::string, int> kinds[] = {
        {"input_entry", 5}, {"input_protocol_type", 4}, {"input_file_type", 1}};
    for (const auto& [kind, want_of_kind] : kinds) {
        int of_kind = 0;
        for (const auto& [line, times] : count)
            of_kind += line.rfind(kind + "\t", 0) == 0 ? times : 0;
        if (of_kind != want_of_kind)
            differences +=
                kind + ": " + std::to_string(of_kind) + " served, not " + std::to_string(want_of_kind) + "\n";
    }
    return differences;
}

} // namespace video_testing
