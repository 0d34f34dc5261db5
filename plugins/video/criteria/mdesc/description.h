// How a candidate is shown as text: a one-line description made of groups
// of presenters (the media summary is the plug-in's shared one), the full
// property listing and the statistics over the media of one item.
//
// Threads: the media summary is read-only once built and any thread may
// describe with it. Fit changes the object: fit only a clone of your own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <boost/core/noncopyable.hpp>

#include "plugins/video/criteria/values/value.h"

namespace cr::mdesc {

class Description {
public:
    virtual ~Description() = default;
    virtual std::shared_ptr<Description> Clone() const = 0;
    // Prepares the description to show exactly these candidates.
    virtual void Fit(const MediaList&) {}
    virtual std::string Describe(const sa::Media& media, bool aligned, const std::string& separator) const = 0;
    virtual void SetFallback(std::function<std::string(const sa::Media&)>) {}
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // The value's text filled out to width; none when the value is absent
    // or its text empty.
    virtual std::optional<std::string> Present(const sa::Media& media, std::size_t width) const = 0;
};

// Widths count UTF-16 code units of the UTF-8 text.
std::size_t Width(const std::string& text);
// Spaces appended (left) or put in front (right) up to width.
std::string FillLeft(std::string text, std::size_t width);
std::string FillRight(std::string text, std::size_t width);

// The type a value of kind K gives.
template <typename K>
using ValueType = typename decltype(std::declval<const K&>().Get(std::declval<const sa::Media&>()))::value_type;

template <typename K> class PresenterImpl : public Presenter {
public:
    explicit PresenterImpl(std::shared_ptr<K> value) : m_value(std::move(value)) {}
    std::optional<std::string> Present(const sa::Media& media, std::size_t width) const override {
        const auto value = m_value->Get(media);
        if (!value) return std::nullopt;
        std::string text = Format(*value, width);
        if (text.empty()) return std::nullopt;
        return text;
    }
    virtual std::string Format(const ValueType<K>& value, std::size_t width) const;

protected:
    std::shared_ptr<K> m_value;
};

template <> std::string PresenterImpl<value::Str>::Format(const std::string& value, std::size_t width) const;
template <> std::string PresenterImpl<value::Num>::Format(const long long& value, std::size_t width) const;
template <> std::string PresenterImpl<value::Enum>::Format(const int& value, std::size_t width) const;
template <> std::string PresenterImpl<value::Bool>::Format(const bool& value, std::size_t width) const;

// "true" or "false".
class ExplicitBoolPresenter : public PresenterImpl<value::Bool> {
public:
    using PresenterImpl<value::Bool>::PresenterImpl;
    std::string Format(const bool& value, std::size_t width) const override;
};

class GroupedDescription : public Description, private boost::noncopyable {
public:
    struct Item {
        std::shared_ptr<Presenter> presenter;
        std::size_t width = 0;
    };
    struct Group {
        std::string title;
        std::vector<Item> items;
        void Add(std::shared_ptr<value::Str> value);
        void Add(std::shared_ptr<value::Num> value);
        void Add(std::shared_ptr<value::Enum> value);
        void Add(std::shared_ptr<value::Bool> value);
    };

    void AddGroup(Group group) { m_groups.push_back(std::move(group)); }
    const std::vector<Group>& Groups() const { return m_groups; }

    std::shared_ptr<Description> Clone() const override;
    void Fit(const MediaList& candidates) override;
    std::string Describe(const sa::Media& media, bool aligned, const std::string& separator) const override;
    void SetFallback(std::function<std::string(const sa::Media&)> fallback) override {
        m_fallback = std::move(fallback);
    }

private:
    std::vector<Group> m_groups;
    std::function<std::string(const sa::Media&)> m_fallback;
};

GroupedDescription::Group MakeContainerGroup();
GroupedDescription::Group MakeVideoGroup();
GroupedDescription::Group MakeAudioGroup();
GroupedDescription::Group MakeSubtitleGroup();

// The plug-in's media summary: the four groups and the fallback "?".
const Description& MediaSummary();

// The full listing: the summary line, then the sections Video, Audio,
// Subtitles, Container and Origin with the rows the media has.
void WriteDetails(const sa::Media& media, std::ostream& out);

// Counts over the media of one item, after the extra rows.
void WriteStatistics(const MediaList& media, std::vector<std::pair<std::string, std::string>> extra,
                     std::ostream& out);

} // namespace cr::mdesc
