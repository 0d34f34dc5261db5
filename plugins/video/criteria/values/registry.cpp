// The value factory lists, the legacy numeric mappings and the start-up that
// fills them together with the shared silent context.
#include <map>
#include <mutex>

#include "plugins/video/criteria/provider.h"
#include "plugins/video/criteria/values/media_values.h"
#include "plugins/video/criteria/values/video_values.h"
#include "sdk/service/component.h"

namespace cr::value {

std::string Num::Format(long long number) const {
    return std::to_string(number);
}

namespace {

// Built by the start-up and kept until the process ends.
std::map<std::string, LegacyMapping>* g_legacy = nullptr;

} // namespace

void RegisterValueFactories() {
    // Each list is searched head first, so the last registered answers
    // first; within one kind every name is unique, so the order never
    // changes which value is built.
    static FactoryImplT<Bool, ThreedImpl> threed;
    static FactoryImplT<Num, ChannelsNaiveImpl> channels_naive;
    static FactoryImplT<Num, DurationImpl> duration;
    static FactoryImplT<Bool, HdrImpl> hdr;
    static FactoryImplT<Bool, HfrImpl> hfr;
    static FactoryImplT<Bool, LiveImpl> live;
    static FactoryImplT<Num, MetaImplT<Num>> meta_num;
    static FactoryImplT<Str, MetaImplT<Str>> meta_str;
    static FactoryImplT<Str, ParentUrlImpl> parent_url;
    static FactoryImplT<Num, PropNumImpl> prop_num;
    static FactoryImplT<Str, PropImplT<Str>> prop_str;
    static FactoryImplT<Bool, PropImplT<Bool>> prop_bool;
    static FactoryImplT<Enum, ResolutionImpl> resolution;
    static FactoryImplT<Str, SiteImpl> site;
    static FactoryImplT<Num, StreamsCountImpl> streams_count;
    static FactoryImplT<Enum, SubsOriginImpl> subs_origin;
    static FactoryImplT<Enum, provider::ProviderImpl<provider::Audio>> audio;
    static FactoryImplT<Enum, provider::ProviderImpl<provider::Video>> video;
    Register<Bool>(threed);
    Register<Num>(channels_naive);
    Register<Num>(duration);
    Register<Bool>(hdr);
    Register<Bool>(hfr);
    Register<Bool>(live);
    Register<Num>(meta_num);
    Register<Str>(meta_str);
    Register<Str>(parent_url);
    Register<Num>(prop_num);
    Register<Str>(prop_str);
    Register<Bool>(prop_bool);
    Register<Enum>(resolution);
    Register<Str>(site);
    Register<Num>(streams_count);
    Register<Enum>(subs_origin);
    Register<Enum>(audio);
    Register<Enum>(video);

    auto* legacy = new std::map<std::string, LegacyMapping>;
    (*legacy)["audio.decoder"] = {false, EnumToText(0, provider::AudioTexts())};
    (*legacy)["video.downloader"] = {false, EnumToText(0, provider::VideoTexts())};
    (*legacy)["subtitle.origin"] = {false, EnumToText(0, sa::SubsOriginTexts())};
    (*legacy)["video.resolution"] = {true, std::string()};
    g_legacy = legacy;
}

std::optional<LegacyMapping> FindLegacyMapping(const std::string& name) {
    Startup();
    const auto it = g_legacy->find(name);
    if (it == g_legacy->end()) return std::nullopt;
    return it->second;
}

} // namespace cr::value

namespace cr {

namespace {
std::once_flag g_started;
EvalContext* g_silent = nullptr;
} // namespace

void Startup() {
    // Run from the plug-in's stage 0 rather than from a static constructor,
    // so that nothing here runs before the plug-in's own copy of the
    // foundation is ready.
    std::call_once(g_started, [] {
        g_silent = new EvalContext();
        value::RegisterValueFactories();
    });
}

EvalContext& SilentContext() {
    Startup();
    return *g_silent;
}

namespace {
class CriteriaInit : public init_stage_callback {
public:
    void on_init_stage(uint32_t stage) override {
        if (stage == 0) Startup();
    }
};
service_factory_single_t<CriteriaInit> g_criteria_init;
} // namespace

} // namespace cr
