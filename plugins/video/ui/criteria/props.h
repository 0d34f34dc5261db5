// The criteria property editors: one property item per criterion of the
// criteria tree, which shows its criterion as a sentence of markup, offers
// its options (conditions, applicability, negation, strictness, the
// equality threshold) in the tree's context menu, edits its value in place
// and tells the tree's parent of every change. A chain's members are the
// child items of its row, and its JSON is built from them when asked.
//
// An editor keeps its criterion as JSON and rebuilds the criterion from it
// at every change, so a change the criterion refuses never stands.
// Main thread (the tree's).
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/criteria/criteria.h"
#include "plugins/video/ui/cfgtree/prop.h"

namespace cr::repo {

class PropsTree;

// Command ids of the editors' menu entries and accelerators.
inline constexpr ui::UINT kCmdNegated = 11286;
inline constexpr ui::UINT kCmdThreshold = 11288;
inline constexpr ui::UINT kCmdCondition0 = 11291;
inline constexpr ui::UINT kCmdStrict = 11297;
inline constexpr ui::UINT kCmdMatchCompare = 11298;
inline constexpr ui::UINT kCmdMatch = 11299;
inline constexpr ui::UINT kCmdCompare = 11300;

// "Criteria processing error: " and the error's text, in the plug-in's
// error box under owner.
void ShowCriteriaError(ui::HWND owner, const std::exception& error);

// The criterion's JSON written for a person: indented, raw UTF-8.
std::string PrettyJson(const util::json::Value& value);

class BaseProp : public IAvSettings {
public:
    BaseProp(PropsTree& tree, util::json::Object json);
    virtual ~BaseProp() = default;

    // "is_composite" (1 or 0) and the item's "value"; 0 for other keys.
    int32_t GetInt(const char* key, int32_t default_value) override;
    bool SetInt(const char*, int32_t) override { return false; }
    // The item's "value" for the text editors; empty otherwise.
    std::string GetText(const char* key, const std::string& default_value) override;
    bool SetText(const char*, const std::string&) override { return false; }
    // "type": the criterion's JSON text (PrettyJson); empty for other keys.
    std::string GetUtf8(const char* key, const std::string& default_value);

    // The sentence, with tags or plain.
    virtual std::string MarkupText(bool tagged) = 0;
    virtual ui::HTREEITEM TreeItem() = 0;
    virtual bool IsComposite() { return false; }
    // The criterion as it stands (a chain's from its member rows).
    virtual util::json::Object Json() { return m_json; }

    // "Compare"/"Match", "Negated", "Strict".
    std::vector<std::string> FlagWords();
    // The flag words in parentheses, then the plain sentence.
    std::string PlainLabel();
    // What the row draws: the tagged sentence with negation and applicability.
    std::string DrawnMarkup();

    bool negated() const;
    int32_t applicability() const;
    // Whether the criterion has a strict flag, and its state.
    virtual bool HasStrict() const;
    virtual bool strict() const;

protected:
    virtual int32_t ValueInt() { return 0; }
    virtual std::string ValueText() { return {}; }
    // Sets the key in the criterion's JSON (null removes it) and rebuilds the
    // criterion; a refused change leaves both as they were and throws.
    void set_json(const std::string& key, const util::json::Value* value);
    virtual void rebuild(const util::json::Object& json);

    PropsTree& m_props;
    util::json::Object m_json;
};

// Builds the editor of a criterion JSON object under parent after after and
// returns its row. wrong_criteria for an object of no known type; the
// object's out-of-range error for one without "type".
ui::HTREEITEM CreateProp(const util::json::Object& json, PropsTree& tree, ui::HTREEITEM parent,
                         ui::HTREEITEM after);

// The editor of a row; null for a row without one.
BaseProp* PropOf(PropsTree& tree, ui::HTREEITEM row);

} // namespace cr::repo
