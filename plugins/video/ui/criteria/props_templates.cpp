// The "Add" menu of the criteria tree: the built-in templates by group, the
// composite one, an include per other criterion of the repository and the
// repository's own templates, each command drawn with the symbol of its
// criterion type; and the insertion of a chosen template.
#include <cstring>
#include <map>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/editor/markup.h"
#include "plugins/video/criteria/text/editor_texts.h"
#include "plugins/video/ui/criteria/props.h"
#include "plugins/video/ui/criteria/props_tree.h"

namespace cr::repo {

namespace {

using util::json::Object;

// Any kind other than the three stream groups falls to "container", so a new group kind needs its
// own case here before property or streams is called with it.
const char* source_of(int32_t group) {
    switch (group) {
    case group_video:
        return "video";
    case group_audio:
        return "audio";
    case group_subtitle:
        return "subtitle";
    default:
        return "container";
    }
}

Object with_type(Object value, const char* type) {
    value["type"] = type;
    return value;
}

// Puts the numeric keys on top of a mapping object. A threshold of 0 means the key is left out
// altogether: duration passes 2 and gets "threshold": 2, while view_count gets no such key.
Object numeric(Object value, int threshold = 0) {
    value = with_type(std::move(value), "numeric");
    value["condition"] = "is_equal_to";
    value["value"] = int64_t(0);
    if (threshold) value["threshold"] = int64_t(threshold);
    return value;
}

Object textual(Object value) {
    value = with_type(std::move(value), "textual");
    value["condition"] = "is_equal_to";
    value["value"] = "";
    return value;
}

// An empty presentation leaves its key out of the JSON instead of storing an empty string.
Object property(int32_t group, const std::string& name, const std::string& presentation = {}) {
    Object value{{"mapping", "property"}, {"source", source_of(group)}, {"property", name}};
    if (!presentation.empty()) value["presentation"] = presentation;
    return value;
}

Object mapping(const char* name) {
    return Object{{"mapping", name}};
}

Object meta(const std::string& name) {
    return Object{{"mapping", "meta"}, {"name", name}};
}

Object streams(int32_t group) {
    return Object{{"mapping", "streams_count"}, {"stream", source_of(group)}};
}

Object enumerable(const char* mapping_name, const char* value) {
    return Object{{"type", "enumerable"},
                  {"mapping", mapping_name},
                  {"comparable", true},
                  {"condition", "is_equal_to"},
                  {"value", value}};
}

// Gives the English title and, through id, the translation id that goes to Tr with it. The default
// case serves group_include; AppendAddMenu doesn't ask for group_top_level, whose entries have no
// submenu to name.
const char* group_title(int32_t kind, int& id) {
    switch (kind) {
    case group_video:
        id = 11231;
        return "Video";
    case group_audio:
        id = 11232;
        return "Audio";
    case group_subtitle:
        id = 11233;
        return "Subtitles";
    case group_container:
        id = 11230;
        return "Container";
    case group_origin:
        id = 11234;
        return "Origin";
    default:
        id = 11223;
        return "Include";
    }
}

// Null means the kind has no symbol, as for the composite and include templates; MenuSymbol then
// leaves the item unhandled.
const char* symbol_of(ui::DWORD_PTR kind) {
    switch (kind) {
    case template_numeric:
        return "#";
    case template_enumerable:
        return "\xE2\x89\xA1";
    case template_textual:
        return "T";
    case template_boolean:
        return "?";
    default:
        return nullptr;
    }
}

// The symbol font: the menu font in the fixed-pitch face, half as tall again.
ui::HFONT symbol_font() {
    ui::LOGFONT lf;
    ui::HGDIOBJ menu_font = ui::GetStockObject(ui::DEFAULT_GUI_FONT);
    ui::GetObject(menu_font, sizeof lf, &lf);
    // Integer arithmetic that keeps the sign, which matters because a negative lfHeight asks for a
    // character height and a positive one for a cell height: -12 becomes -18.
    lf.lfHeight = lf.lfHeight * 3 / 2;
    std::strncpy(lf.lfFaceName, "Courier New", sizeof lf.lfFaceName - 1);
    // The caller owns the new font and has to delete it, as both halves of MenuSymbol do.
    return ui::CreateFontIndirect(&lf);
}

// A repository template's wide text as UTF-8.
std::string utf8_of(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        // Each wchar_t is taken as one code point, and a value of 0x110000 or more adds nothing to
        // the result. As an example, 0x20AC takes the three-byte branch and gives E2 82 AC.
        const auto cp = static_cast<uint32_t>(c);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x110000) {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Hands out command ids in ascending order, kLastTemplateId included, and throws instead of
// stepping past the range. Each BuildTemplates call makes its own counter, so numbering restarts
// with every rebuild.
class id_counter {
public:
    ui::UINT next() {
        if (m_next > kLastTemplateId) throw out_of_ids_for_criteria();
        return m_next++;
    }

private:
    ui::UINT m_next = kFirstTemplateId;
};

} // namespace

// Rebuilds m_groups from nothing. Nothing here touches a menu: the order of the groups and of
// their entries is the order AppendAddMenu shows them in. If the ids run out, the exception leaves
// the groups filled so far in place, and the menu is made from those.
void PropsTree::BuildTemplates() {
    m_groups.clear();
    id_counter ids;
    // Stores make without calling it, so a criterion's JSON comes into being when its entry is
    // chosen. That is why the makers below capture what they need by value: they run long after
    // the loops and locals here are gone.
    auto add = [&](TemplateGroup& group, int32_t kind, std::string text, std::function<Object()> make) {
        TreeTemplate t{kind, std::move(text), std::move(make), 0};
        // Separators keep id 0 and use up none of the range.
        if (kind != template_separator) t.id = ids.next();
        group.templates.push_back(std::move(t));
    };
    auto separator = [&](TemplateGroup& group) { add(group, template_separator, {}, nullptr); };

    {
        // The reference g lives in its own block, as in the blocks below, so it is not used again
        // once a later emplace_back may have moved the groups.
        TemplateGroup& g = m_groups.emplace_back(TemplateGroup{group_origin, {}});
        add(g, template_textual, "site", [] { return textual(mapping("media.site")); });
        add(g, template_textual, "url", [] { return textual(mapping("media.url")); });
        add(g, template_numeric, "duration", [] { return numeric(mapping("duration"), 2); });
        add(g, template_boolean, "live", [] { return with_type(mapping("media.live"), "boolean"); });
        separator(g);
        // The makers capture name as a pointer, which stays valid after the loop because it points
        // to a string literal.
        for (const char* name : {"title", "description", "channel_title", "channel_url", "upload_date"})
            add(g, template_textual, name, [name] { return textual(meta(name)); });
        for (const char* name : {"view_count", "like_count", "dislike_count"})
            add(g, template_numeric, name, [name] { return numeric(meta(name)); });
        for (const char* name : {"playlist_title", "playlist_url"})
            add(g, template_textual, name, [name] { return textual(meta(name)); });
        add(g, template_numeric, "playlist_pos", [] { return numeric(meta("playlist_pos")); });
    }
    {
        TemplateGroup& g = m_groups.emplace_back(TemplateGroup{group_container, {}});
        const int32_t k = group_container;
        for (const char* name : {"format_name", "format_long_name", "url", "mime_type"})
            add(g, template_textual, name, [k, name] { return textual(property(k, name)); });
        for (const char* name : {"fragmented", "dash", "hls"})
            add(g, template_boolean, name, [k, name] { return with_type(property(k, name), "boolean"); });
        add(g, template_numeric, "streams_count", [k] { return numeric(property(k, "streams_count")); });
        // The third argument of property is stored under "presentation"; the 10 goes to numeric as
        // the threshold.
        add(g, template_numeric, "size", [k] { return numeric(property(k, "size", "%z{b,kb,mb,gb}"), 10); });
        add(g, template_numeric, "bitrate",
            [k] { return numeric(property(k, "bitrate", "%z{bps,kbps,mbps,gbps}"), 5); });
        add(g, template_numeric, "yt_itag", [k] { return numeric(property(k, "yt_itag")); });
    }
    for (const int32_t k : {group_video, group_audio, group_subtitle}) {
        TemplateGroup& g = m_groups.emplace_back(TemplateGroup{k, {}});
        for (const char* name : {"codec_name", "codec_long_name", "codec_profile"})
            add(g, template_textual, name, [k, name] { return textual(property(k, name)); });
        // Unlike the container's entry of the same name, which is a property, this one uses the
        // "streams_count" mapping with the group as "stream": for audio, {"mapping":
        // "streams_count", "stream": "audio"}.
        add(g, template_numeric, "streams_count", [k] { return numeric(streams(k)); });
        if (k == group_video) {
            add(g, template_numeric, "bitrate",
                [k] { return numeric(property(k, "bitrate", "%z{bps,kbps,mbps,gbps}"), 5); });
            for (const char* name : {"width", "height"})
                add(g, template_numeric, name, [k, name] { return numeric(property(k, name)); });
            add(g, template_enumerable, "resolution", [] { return enumerable("video.resolution", "480p"); });
            add(g, template_numeric, "framerate",
                [k] { return numeric(property(k, "framerate", "%1%fps"), 7); });
            add(g, template_boolean, "3d", [] { return with_type(mapping("video.3d"), "boolean"); });
            add(g, template_boolean, "hdr", [] { return with_type(mapping("video.hdr"), "boolean"); });
        } else if (k == group_audio) {
            add(g, template_numeric, "bitrate",
                [k] { return numeric(property(k, "bitrate", "%z{bps,kbps,mbps,gbps}"), 5); });
            add(g, template_numeric, "sample_rate",
                [k] { return numeric(property(k, "sample_rate", "%1%hz")); });
            add(g, template_numeric, "channels", [k] { return numeric(property(k, "channels")); });
        } else {
            for (const char* name : {"name", "language_tag"})
                add(g, template_textual, name, [k, name] { return textual(property(k, name)); });
            add(g, template_boolean, "default", [k] { return with_type(property(k, "default"), "boolean"); });
            add(g, template_enumerable, "origin", [] { return enumerable("subtitle.origin", "regular"); });
        }
    }
    {
        TemplateGroup& g = m_groups.emplace_back(TemplateGroup{group_top_level, {}});
        // A top-level group's entries go straight into the Add menu, so the separator sets them
        // off from the submenus before them.
        separator(g);
        // The new chain starts with no members.
        add(g, template_composite, util::Tr(11222, "Composite"), [] {
            return Object{{"type", "chain"}, {"condition", "AND"}, {"chain", util::json::Array{}}};
        });
    }
    {
        TemplateGroup& g = m_groups.emplace_back(TemplateGroup{group_include, {}});
        // A local copy for the makers to capture, so that they don't depend on the tree's member.
        // For repository "r" and criterion "n" the path becomes "r.n".
        const std::string repository = m_repository;
        for (const std::string& name : RepositoryNames()) {
            // The criterion being edited is left out, since an include of it would refer to
            // itself.
            if (name == m_edited_name) continue;
            add(g, template_include, name, [repository, name] {
                return Object{{"type", "include"}, {"path", repository + "." + name}};
            });
        }
    }
    // Without templates of its own the repository gets no group, and so no stray separator at the
    // end of the menu.
    if (!m_repository_templates.empty()) {
        TemplateGroup& g = m_groups.emplace_back(TemplateGroup{group_top_level, {}});
        separator(g);
        for (const CriteriaTemplate& own : m_repository_templates) {
            // Copied so that the stored maker holds no reference into m_repository_templates.
            auto make = own.make;
            add(g, own.kind, utf8_of(own.text), [make] { return make()->ToJson(); });
        }
    }
}

void PropsTree::AppendAddMenu(ui::HMENU menu) {
    // The groups are built at first use and kept, so the ids put in the menu are the ones
    // InsertFromTemplate later looks up. A change of repository or edited name shows up here only
    // after m_groups has been emptied.
    if (m_groups.empty()) {
        try {
            BuildTemplates();
        } catch (const out_of_ids_for_criteria& error) {
            util::log::Logger(util::log::Severity::warning) << error.what();
        }
    }
    // A popup appended with MF_POPUP belongs to the menu it was added to and is destroyed with it,
    // so none of the popups made here is deleted separately.
    ui::HMENU add = ui::CreatePopupMenu();
    for (const TemplateGroup& group : m_groups) {
        ui::HMENU target = add;
        if (group.kind != group_top_level) {
            int id = 0;
            const char* english = group_title(group.kind, id);
            target = ui::CreatePopupMenu();
            ui::AppendMenu(add, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(target),
                           util::Tr(id, english).c_str());
        }
        for (const TreeTemplate& t : group.templates) {
            if (t.kind == template_separator) {
                ui::AppendMenu(target, ui::MF_SEPARATOR, 0, nullptr);
                continue;
            }
            if (t.kind == template_include) {
                // One submenu level per "|" part of the name.
                std::vector<std::string> parts;
                size_t start = 0;
                // Splits at a single "|"; a run of two or more stays inside its part. "a|b||c"
                // gives "a" and "b||c", each passed through IncludeLeafLabel. The loop runs one
                // step past the last character to push the final part, so parts has at least one
                // element even for an empty name.
                for (size_t i = 0; i <= t.text.size(); ++i) {
                    size_t run = i;
                    while (run < t.text.size() && t.text[run] == '|')
                        ++run;
                    if (i == t.text.size() || run - i == 1) {
                        parts.push_back(IncludeLeafLabel(t.text.substr(start, i - start), ""));
                        start = i + 1;
                    }
                    // Skips the whole run. Otherwise the second bar of "||" would be seen next as
                    // a run of one and split the name there.
                    if (run > i) i = run - 1;
                }
                ui::HMENU level = target;
                for (size_t p = 0; p + 1 < parts.size(); ++p) {
                    ui::HMENU found = nullptr;
                    // Reuses a submenu already made for an earlier name, so "a|b" and "a|c" share
                    // one "a". Testing item.submenu keeps a plain entry with the same text from
                    // being taken for a level.
                    for (const auto& item : ui::detail::menu_items(level))
                        if (item.submenu && item.text == parts[p]) found = item.submenu;
                    if (!found) {
                        found = ui::CreatePopupMenu();
                        ui::AppendMenu(level, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(found),
                                       parts[p].c_str());
                    }
                    level = found;
                }
                ui::AppendMenu(level, ui::MF_STRING, t.id, parts.back().c_str());
                // Include entries skip the symbol setup below.
                continue;
            }
            ui::AppendMenu(target, ui::MF_STRING, t.id, t.text.c_str());
            ui::MENUITEMINFO info;
            info.fMask = ui::MIIM_BITMAP | ui::MIIM_DATA;
            // With this value the system asks the menu's owner window to measure and draw the
            // bitmap, through WM_MEASUREITEM and WM_DRAWITEM. The kind stored as item data comes
            // back there as itemData, from which MenuSymbol picks the symbol.
            info.hbmpItem = ui::HBMMENU_CALLBACK;
            info.dwItemData = static_cast<ui::DWORD_PTR>(t.kind);
            // FALSE makes the lookup go by command id, so the separators before the item don't
            // matter.
            ui::SetMenuItemInfo(target, t.id, ui::FALSE, &info);
        }
    }
    ui::AppendMenu(menu, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(add), util::Tr(kCmdAdd, "Add").c_str());
}

// An id that belongs to no template, or a parent that MayInsert refuses, ends quietly with nothing
// changed. Errors from the maker or from CreateProp end in the error box and don't reach the
// caller.
void PropsTree::InsertFromTemplate(ui::UINT id, ui::HTREEITEM parent, ui::HTREEITEM after) {
    try {
        const TreeTemplate* chosen = nullptr;
        // Separators are excluded because they share id 0 and have an empty maker, which would
        // throw when called.
        for (const TemplateGroup& group : m_groups)
            for (const TreeTemplate& t : group.templates)
                if (!chosen && t.kind != template_separator && t.id == id) chosen = &t;
        if (!chosen) return;
        if (!MayInsert(parent)) return;
        const Object json = chosen->make();
        const ui::HTREEITEM made = CreateProp(json, *this, parent, after);
        if (!made) return;
        SendMessage(ui::TVM_SELECTITEM, ui::TVGN_CARET, reinterpret_cast<ui::LPARAM>(made));
        // A new include already has its path, so its editor isn't opened. Any other template
        // starts with a placeholder value, and editing it is the next step; a missing or non-text
        // type counts as not an include.
        const auto type = json.find("type");
        if (type == json.end() || !type->second.is_string() || type->second.get_str() != "include")
            PostMessage(cfgtree::UWM_CFGTREE_EDIT, reinterpret_cast<ui::WPARAM>(made), 0);
    } catch (const std::exception& error) {
        ShowCriteriaError(m_hWnd, error);
    }
}

// Takes every message other than WM_MEASUREITEM for WM_DRAWITEM, so the caller must pass no other
// kind. On false, result is untouched and the message still needs its usual handling.
bool PropsTree::MenuSymbol(ui::UINT msg, ui::LPARAM lparam, ui::LRESULT& result) {
    if (msg == ui::WM_MEASUREITEM) {
        auto* measure = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lparam);
        if (!measure || measure->CtlType != ui::ODT_MENU) return false;
        const char* symbol = symbol_of(measure->itemData);
        if (!symbol) return false;
        ui::HDC dc = ui::GetDC(m_hWnd);
        ui::HFONT font = symbol_font();
        const ui::HGDIOBJ previous = ui::SelectObject(dc, font);
        ui::RECT r{0, 0, 0, 0};
        // The trailing space widens the measured box to leave a gap before the entry's text; the
        // drawing half leaves it out.
        const std::string text = std::string(symbol) + " ";
        // DT_CALCRECT draws nothing and only grows r to the size of the text.
        ui::DrawText(dc, text.c_str(), -1, &r, ui::DT_CALCRECT | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
        // The old font goes back first, because a font must not be deleted while it is selected
        // into a device context.
        ui::SelectObject(dc, previous);
        ui::DeleteObject(font);
        ui::ReleaseDC(m_hWnd, dc);
        measure->itemWidth = static_cast<ui::UINT>(r.right - r.left);
        measure->itemHeight = static_cast<ui::UINT>(r.bottom - r.top);
        result = ui::TRUE;
        return true;
    }
    auto* draw = reinterpret_cast<ui::DRAWITEMSTRUCT*>(lparam);
    if (!draw || draw->CtlType != ui::ODT_MENU) return false;
    const char* symbol = symbol_of(draw->itemData);
    if (!symbol) return false;
    ui::HFONT font = symbol_font();
    const ui::HGDIOBJ previous = ui::SelectObject(draw->hDC, font);
    // A transparent background lets the item's own background, highlighted or not, show around the
    // symbol.
    const int mode = ui::SetBkMode(draw->hDC, ui::TRANSPARENT);
    ui::RECT r = draw->rcItem;
    ui::DrawText(draw->hDC, symbol, -1, &r,
                 ui::DT_SINGLELINE | ui::DT_VCENTER | ui::DT_LEFT | ui::DT_NOPREFIX);
    // The device context came with the message, so its mode and font are put back as they were.
    ui::SetBkMode(draw->hDC, mode);
    ui::SelectObject(draw->hDC, previous);
    ui::DeleteObject(font);
    result = ui::TRUE;
    return true;
}

} // namespace cr::repo
