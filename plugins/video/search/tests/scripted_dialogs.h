// The option dialogs as a test scripts them: each call is counted and
// answers with what the test put in, as a person would have typed it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/search/option_dialogs.h"

namespace search_test {

// Stands in for the option dialogs, so that menu commands can be tested without windows.
// Constructing one installs it and destroying it installs null, so it must outlive the commands
// that use it, and two should not overlap. A test sets an answer or a function, sends the command
// and then reads what was offered. An answer left unset acts as Cancel.
class ScriptedDialogs : public ss::OptionDialogs {
public:
    ScriptedDialogs() { ss::InstallDialogs(this); }
    ~ScriptedDialogs() override { ss::InstallDialogs(nullptr); }

    std::optional<int> Limit(ui::HWND, int current, int max) override {
        ++limit_calls;
        last_limit = current;
        last_max = max;
        return limit_answer;
    }
    bool Period(ui::HWND, ssc_deridod::NamedPublished& item) override {
        ++period_calls;
        // Copied before the callback can change item, so it shows what the dialog was opened with.
        offered_period = item;
        // Calling an empty std::function would throw, so an unset one means Cancel.
        return period ? period(item) : false;
    }
    bool DateRange(ui::HWND, ssc_deridod::NamedPublished& item) override {
        ++date_calls;
        // Shared with Period. The counters tell which dialog was opened.
        offered_period = item;
        return date ? date(item) : false;
    }
    bool Location(ui::HWND, ssc_deridod::NamedLocation& item) override {
        ++location_calls;
        return location ? location(item) : false;
    }
    std::optional<std::string> ChannelId(ui::HWND, const std::string& current) override {
        last_channel = current;
        return channel_answer;
    }

    int limit_calls = 0, period_calls = 0, date_calls = 0, location_calls = 0;
    int last_limit = 0, last_max = 0;
    std::optional<int> limit_answer;
    ssc_deridod::NamedPublished offered_period;
    std::function<bool(ssc_deridod::NamedPublished&)> period, date;
    std::function<bool(ssc_deridod::NamedLocation&)> location;
    std::string last_channel;
    std::optional<std::string> channel_answer;
    std::optional<std::string> Text(ui::HWND, const std::string& caption, const std::string& label,
                                    const std::string& value) override {
        ++text_calls;
        // Holds only the latest call's texts.
        text_offered = {caption, label, value};
        return text_answer;
    }
    int text_calls = 0;
    std::vector<std::string> text_offered;
    std::optional<std::string> text_answer;
};

} // namespace search_test
