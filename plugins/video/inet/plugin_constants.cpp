#include "plugins/video/inet/plugin_constants.h"

#include <boost/regex.hpp>
#include <mutex>

#include "plugins/video/core/text/html.h"
#include "plugins/video/inet/md5_cache.h"
#include "plugins/video/core/site_constants.h"

namespace inet::constants {

namespace {

struct Tables {
    const boost::regex* linkPattern = nullptr;
    std::string s2Name;
    std::map<std::string, std::string> s2FeedTypes;
    std::string hlsStreamTag;
    std::string s3Name;
};

// Built in load order; the factories that read a name are registered after it.
Tables Build() {
    Tables t;
    t.linkPattern = &util::LinkPattern();
    // The page cache starts empty; a lookup before the first store misses.
    (void)util::PageMemCache::Get(std::string());
    t.s2Name = site::s2_name;
    t.s2FeedTypes = {
        {"playlist", "name,owner.screenname,description,created_time,videos_total,thumbnail_url,owner.url,"
                     "owner.avatar_720_url,owner.avatar_480_url,owner.avatar_360_url,owner.avatar_240_url,"
                     "owner.cover_url"},
        {"channel", "name,description,created_time"},
        {"user", "screenname,description,created_time,videos_total,views_total,avatar_720_url,avatar_480_url,"
                 "avatar_360_url,avatar_240_url,cover_url,url"},
    };
    t.hlsStreamTag = "#EXT-X-STREAM-INF:";
    t.s3Name = site::s3_name;
    return t;
}

const Tables& Get() {
    static const Tables tables = Build();
    return tables;
}

} // namespace

void Load() {
    (void)Get();
}

const boost::regex& LinkPattern() {
    return *Get().linkPattern;
}

const std::map<std::string, std::string>& s2_feed_types() {
    return Get().s2FeedTypes;
}

const std::string& S2Name() {
    return Get().s2Name;
}

const std::string& S3Name() {
    return Get().s3Name;
}

const std::string& HlsStreamTag() {
    return Get().hlsStreamTag;
}

} // namespace inet::constants
