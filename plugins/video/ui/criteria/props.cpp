/*
 * Turns a criterion's JSON into tree rows that can be read, edited and written back. CreateProp
 * tries the property types in turn; each constructor rebuilds its criterion from the JSON, and a
 * refusal moves on to the next type. Edits and menu commands go through set_json, which changes
 * one key, has rebuild check and normalise the object, and rolls back on an error; changed() then
 * renews the row's text and posts the change. m_json holds the accepted state, except that a
 * chain's members live as child rows, made in Attach and gathered again by Json().
 */
#include "plugins/video/ui/criteria/props.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <variant>

#include "platform/ui/controls/custom_draw.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/criteria/chain.h"
#include "plugins/video/criteria/editor/markup.h"
#include "plugins/video/criteria/repo/include.h"
#include "plugins/video/criteria/text/editor_texts.h"
#include "plugins/video/criteria/values/value.h"
#include "plugins/video/ui/cfgtree/inplace_edit.h"
#include "plugins/video/ui/criteria/props_tree.h"

namespace cr::repo {

namespace {

// The JSON spelling of an enum is whatever its operator<< writes; enum_of reads the same spelling
// back with operator>>.
template <typename E> std::string enum_text(E value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// A missing key, a value that is not a string and a word that operator>> rejects all give
// fallback. It is returned outright after a failed read, as the extraction may have changed value
// by then.
template <typename E> E enum_of(const util::json::Object& json, const char* key, E fallback) {
    const auto* found = json::Optional(json, key);
    if (!found || !found->is_string()) return fallback;
    std::istringstream in(found->get_str());
    E value = fallback;
    if (!(in >> value)) return fallback;
    return value;
}

// Only a JSON true counts: a missing key, false, the number 1 or the text "true" all read as off.
bool flag(const util::json::Object& json, const char* key) {
    const auto* found = json::Optional(json, key);
    return found && found->is_bool() && found->get_bool();
}

std::string text_of(const util::json::Object& json, const char* key) {
    const auto* found = json::Optional(json, key);
    return found && found->is_string() ? found->get_str() : std::string();
}

std::string mapping_of(const util::json::Object& json) {
    return text_of(json, "mapping");
}

// Appends value at four spaces per level; the caller has already indented the first line.
// {"a":[1]} at depth 0 puts { at column 0, "a" : [ at 4, 1 at 8, ] at 4 and } at 0. Empty objects
// and arrays stay on one line.
void pretty(const util::json::Value& value, int depth, std::string& out) {
    const std::string indent(static_cast<size_t>(depth + 1) * 4, ' ');
    const std::string closing(static_cast<size_t>(depth) * 4, ' ');
    if (value.is_object()) {
        const auto& object = value.get_obj();
        if (object.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        size_t i = 0;
        for (const auto& [key, member] : object) {
            out += indent + util::json::write(util::json::Value(key)) + " : ";
            pretty(member, depth + 1, out);
            // The count includes the member just written, so the last gets no comma: of two
            // members the first tests 1 < 2, the second 2 < 2.
            out += ++i < object.size() ? ",\n" : "\n";
        }
        out += closing + "}";
    } else if (value.is_array()) {
        const auto& array = value.get_array();
        if (array.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (size_t i = 0; i < array.size(); ++i) {
            out += indent;
            pretty(array[i], depth + 1, out);
            out += i + 1 < array.size() ? ",\n" : "\n";
        }
        out += closing + "]";
    } else {
        out += util::json::write(value);
    }
}

ui::HTREEITEM selected_row(ui::HWND tree) {
    return reinterpret_cast<ui::HTREEITEM>(ui::SendMessage(tree, ui::TVM_GETNEXTITEM, ui::TVGN_CARET, 0));
}

std::string tr(int id, const char* english) {
    return TheMultiLanguage().Load(id, english);
}

// What every editor shares over its property item: the commands of the
// selected row, the menu entries, the drawn sentence and the row's text.
template <class Item> class PropImpl : public Item, public BaseProp {
public:
    // The trailing arguments go to Item's constructor. The JSON is only stored here; each derived
    // constructor calls rebuild itself, since a virtual call from this one would not reach the
    // derived class yet.
    template <class... A>
    PropImpl(PropsTree& tree, util::json::Object json, A&&... args)
        : Item(std::forward<A>(args)...), BaseProp(tree, std::move(json)) {}

    ui::HTREEITEM TreeItem() override { return this->tree_item(); }
    void RefreshText() override { this->set_row_text(PlainLabel()); }
    std::string GetValueText() override { return {}; }

    ui::BOOL ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::LRESULT& result, ui::DWORD map_id) override {
        // lparam is 0 for menu and accelerator commands and a window handle for those from
        // controls, so the latter pass by. The caret check keeps a command from acting on a row
        // that is not selected.
        if (msg == ui::WM_COMMAND && lparam == 0 && this->tree() && this->tree_item() &&
            selected_row(this->tree()) == this->tree_item()) {
            // The tree's procedure is no place for an error to leave from.
            try {
                if (OnCommand(static_cast<ui::UINT>(wparam & 0xFFFF))) {
                    result = 0;
                    return ui::TRUE;
                }
            } catch (const std::exception& error) {
                ShowCriteriaError(this->tree(), error);
                result = 0;
                return ui::TRUE;
            }
        }
        // Drawing is tried before Item's own handling; what draw declines goes on to Item.
        if (msg == ui::OCM_NOTIFY && draw(lparam, result)) return ui::TRUE;
        return Item::ProcessWindowMessage(hwnd, msg, wparam, lparam, result, map_id);
    }

    void AppendMenuItems(ui::HMENU menu) override {
        // A condition's command id is kCmdCondition0 plus its number, and OnCommand subtracts it
        // again: condition 2 is kCmdCondition0 + 2 both ways. A type without conditions gets
        // neither the entries nor their separator.
        const int count = ConditionCount();
        if (count > 0) {
            ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
            for (int i = 0; i < count; ++i)
                ui::AppendMenu(menu, ui::MF_STRING, kCmdCondition0 + static_cast<ui::UINT>(i),
                               ConditionText(i, false).c_str());
            ui::CheckMenuRadioItem(menu, kCmdCondition0, kCmdCondition0 + static_cast<ui::UINT>(count - 1),
                                   kCmdCondition0 + static_cast<ui::UINT>(CurrentCondition()),
                                   ui::MF_BYCOMMAND);
        }
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        const std::string both = tr(11284, "Match") + "+" + tr(11285, "Compare");
        ui::AppendMenu(menu, ui::MF_STRING, kCmdMatchCompare, both.c_str());
        ui::AppendMenu(menu, ui::MF_STRING, kCmdMatch, tr(11284, "Match").c_str());
        ui::AppendMenu(menu, ui::MF_STRING, kCmdCompare, tr(11285, "Compare").c_str());
        // The three ids must be consecutive and follow the order of Applicability, as the mark is
        // placed by adding the number: 1 marks Match, 2 marks Compare. OnCommand turns the id back
        // in the same way.
        ui::CheckMenuRadioItem(menu, kCmdMatchCompare, kCmdCompare,
                               kCmdMatchCompare + static_cast<ui::UINT>(applicability()), ui::MF_BYCOMMAND);
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING | (negated() ? ui::MF_CHECKED : 0), kCmdNegated,
                       tr(11286, "Negated").c_str());
        if (HasStrict())
            ui::AppendMenu(menu, ui::MF_STRING | (strict() ? ui::MF_CHECKED : 0), kCmdStrict,
                           tr(11297, "Strict").c_str());
        AppendExtraItems(menu);
    }

    // The sentence under condition c; for the types with conditions.
    virtual std::string ConditionText(std::optional<int32_t>, bool tagged) { return MarkupText(tagged); }

protected:
    // A type with conditions overrides this together with CurrentCondition and SetCondition. 0
    // keeps both the menu entries and the condition commands away.
    virtual int ConditionCount() { return 0; }
    virtual int32_t CurrentCondition() { return 0; }
    // Sets condition i; a change of nothing still counts for some types.
    virtual void SetCondition(int32_t) {}
    virtual void AppendExtraItems(ui::HMENU) {}

    // The commands of the selected row; true when taken.
    virtual bool OnCommand(ui::UINT id) {
        if (id == kCmdNegated) {
            const util::json::Value on(true);
            // Turning the flag off removes the key instead of storing false; Strict below does the
            // same.
            set_json("negated", negated() ? nullptr : &on);
            changed();
            return true;
        }
        if (id >= kCmdMatchCompare && id <= kCmdCompare) {
            const auto wanted = static_cast<int32_t>(id - kCmdMatchCompare);
            // Choosing the marked entry again is taken as handled, but no change is posted.
            if (wanted != applicability()) {
                const util::json::Value text(enum_text(static_cast<Applicability>(wanted)));
                set_json("applicability", &text);
                changed();
            }
            return true;
        }
        if (id == kCmdStrict) {
            // The command counts as taken even where the type has no Strict; it then does nothing.
            if (HasStrict()) {
                const util::json::Value on(true);
                set_json("strict", strict() ? nullptr : &on);
                changed();
            }
            return true;
        }
        const int count = ConditionCount();
        // Bounded by the row's own count: with two conditions, kCmdCondition0 + 2 is not taken
        // here and goes on to Item.
        if (count > 0 && id >= kCmdCondition0 && id < kCmdCondition0 + static_cast<ui::UINT>(count)) {
            SetCondition(static_cast<int32_t>(id - kCmdCondition0));
            return true;
        }
        return false;
    }

    // To be called once set_json has succeeded, so that both the label and whoever hears of the
    // change see the new state.
    void changed() {
        RefreshText();
        this->post_changed();
    }

    // Paints the whole row. It returns true only for this row's item-prepaint stage, with
    // CDRF_SKIPDEFAULT so that the tree view does not draw over it; for other rows and stages
    // result is left alone.
    bool draw(ui::LPARAM lparam, ui::LRESULT& result) {
        auto* header = reinterpret_cast<ui::NMHDR*>(lparam);
        if (!header || header->code != ui::NM_CUSTOMDRAW) return false;
        auto* cd = reinterpret_cast<ui::NMTVCUSTOMDRAW*>(lparam);
        if (cd->nmcd.dwDrawStage != ui::CDDS_ITEMPREPAINT) return false;
        const ui::HTREEITEM own = this->tree_item();
        if (!own || reinterpret_cast<ui::HTREEITEM>(cd->nmcd.dwItemSpec) != own) return false;
        ui::HDC dc = cd->nmcd.hdc;
        // The notification carries the colours the tree view chose for the row's state, so a
        // selected row keeps its look.
        ui::SetDCBrushColor(dc, cd->clrTextBk);
        ui::FillRect(dc, &cd->nmcd.rc, static_cast<ui::HBRUSH>(ui::GetStockObject(ui::DC_BRUSH)));
        if (cd->nmcd.uItemState & ui::CDIS_FOCUS) ui::DrawFocusRect(dc, &cd->nmcd.rc);
        ui::SetTextColor(dc, cd->clrText);
        ui::SetBkMode(dc, ui::TRANSPARENT);
        ui::RECT text{};
        // TVM_GETITEMRECT expects the item handle in the first bytes of the very RECT it fills,
        // hence the copy. With TRUE it gives the rectangle of the text alone; if it fails, as for
        // a row that is not visible, the whole row's rectangle serves.
        std::memcpy(static_cast<void*>(&text), &own, sizeof own);
        if (!ui::SendMessage(this->tree(), ui::TVM_GETITEMRECT, ui::TRUE,
                             reinterpret_cast<ui::LPARAM>(&text)))
            text = cd->nmcd.rc;
        const std::string line = DrawnMarkup();
        const ui::HFONT fonts[3] = {m_props.GetFont(0), m_props.GetFont(1), m_props.GetFont(2)};
        const int end = DrawMarkupLine(dc, text, line, fonts, m_props.GetFont(-1));
        if (!line.empty()) cd->nmcd.rc.right = end;
        result = ui::CDRF_SKIPDEFAULT;
        return true;
    }
};

// ---- Boolean

class BooleanProp : public PropImpl<cfgtree::prop::Group> {
public:
    // rebuild throws when the JSON is no criterion of this type, and CreateProp relies on that to
    // find the type that fits.
    BooleanProp(PropsTree& tree, util::json::Object json) : PropImpl(tree, std::move(json), nullptr) {
        rebuild(m_json);
    }
    std::string MarkupText(bool tagged) override { return BooleanPhrase(m_name, strict(), tagged); }

protected:
    // json may be m_json itself, as from the constructor. The criterion is built from it before
    // m_json is overwritten, and the name is then looked up with the normalised object.
    void rebuild(const util::json::Object& json) override {
        Boolean criterion(json);
        m_json = criterion.ToJson();
        m_name = value::MakeValue<value::Bool>(mapping_of(m_json), m_json)->Name();
    }

private:
    std::string m_name;
};

// ---- Chain

class ChainProp : public PropImpl<cfgtree::prop::Value<char>> {
public:
    ChainProp(PropsTree& tree, util::json::Object json) : PropImpl(tree, std::move(json), "value", char(0)) {
        // Copied before rebuild, which leaves m_json with an empty "chain"; the members would be
        // lost otherwise. They wait in m_members until Attach has a row to put them under.
        const util::json::Object stored = m_json;
        rebuild(stored);
        // A chain's members are a list, as the chain criterion reads them:
        // anything else is an error, never an empty chain.
        m_members = json::Required(stored, "chain").get_array();
    }
    bool IsComposite() override { return true; }
    std::string MarkupText(bool tagged) override { return ChainPhrase(CurrentCondition(), tagged); }
    std::string ConditionText(std::optional<int32_t> c, bool tagged) override {
        return ChainPhrase(c.value(), tagged);
    }

    // The base attaches first, so that tree and row are known. The members are moved out before
    // the loop, so a second call would not make them twice. Each is added after the last one,
    // which keeps the list's order. Expanding comes at the end because a row without children has
    // nothing to expand.
    void Attach(ui::HWND tree, ui::HTREEITEM row) override {
        PropImpl::Attach(tree, row);
        const util::json::Array members = std::move(m_members);
        m_members.clear();
        for (const auto& member : members)
            CreateProp(member.get_obj(), m_props, row, ui::TVI_LAST);
        ui::SendMessage(tree, ui::TVM_EXPAND, ui::TVE_EXPAND, reinterpret_cast<ui::LPARAM>(row));
    }

    // The list is put together from the child rows in the order shown, so a row that was moved,
    // added or deleted needs no bookkeeping in m_json. Nested chains recurse through their own
    // Json(). Outside a tree the list comes out empty.
    util::json::Object Json() override {
        util::json::Object object = m_json;
        util::json::Array members;
        if (this->tree() && this->tree_item()) {
            for (auto row = reinterpret_cast<ui::HTREEITEM>(
                     ui::SendMessage(this->tree(), ui::TVM_GETNEXTITEM, ui::TVGN_CHILD,
                                     reinterpret_cast<ui::LPARAM>(this->tree_item())));
                 row;
                 row = reinterpret_cast<ui::HTREEITEM>(ui::SendMessage(
                     this->tree(), ui::TVM_GETNEXTITEM, ui::TVGN_NEXT, reinterpret_cast<ui::LPARAM>(row)))) {
                BaseProp* member = PropOf(m_props, row);
                // Skipping such a row would silently drop a member from the saved criterion, so
                // the whole read fails instead.
                if (!member) throw std::logic_error("no property in data");
                members.emplace_back(member->Json());
            }
        }
        object["chain"] = std::move(members);
        return object;
    }

protected:
    int ConditionCount() override { return 2; }
    int32_t CurrentCondition() override {
        return static_cast<int32_t>(enum_of(m_json, "condition", ChainOp::AND));
    }
    // There is no comparison with the current condition: picking the marked one again posts a
    // change too.
    void SetCondition(int32_t c) override {
        const util::json::Value text(enum_text(static_cast<ChainOp>(c)));
        set_json("condition", &text);
        changed();
    }
    // Only the chain's own keys are checked and normalised here, with an empty list in place of
    // the members; those are checked when their own rows are made.
    void rebuild(const util::json::Object& json) override {
        util::json::Object own = json;
        own["chain"] = util::json::Array{};
        Chain criterion(own);
        m_json = criterion.ToJson();
    }

private:
    util::json::Array m_members;
};

// ---- Numeric

class NumericProp : public PropImpl<cfgtree::prop::IntMinMax> {
public:
    NumericProp(PropsTree& tree, util::json::Object json)
        : PropImpl(tree, std::move(json), uint32_t(0), uint32_t(0), uint32_t(0x7FFFFFFF)) {
        rebuild(m_json);
    }
    std::string MarkupText(bool tagged) override { return ConditionText(CurrentCondition(), tagged); }
    // Serves the row with its current condition and the menu with each possible one: target and
    // threshold come from the criterion and only c varies. An empty c throws.
    std::string ConditionText(std::optional<int32_t> c, bool tagged) override {
        return NumericPhrase(m_criterion->Value().Name(), m_criterion->Value().Format(Target()), Threshold(),
                             c.value(), strict(), tagged);
    }
    int64_t Target() const { return m_criterion->Target(); }
    int32_t Threshold() const { return m_criterion->Threshold(); }
    bool ThresholdMode() const { return m_threshold_mode; }

    bool OnMenuCommand(ui::UINT) override { return false; }
    // In threshold mode the inherited editor works on the threshold; SetValue makes the same
    // choice on the way back.
    uint32_t GetValue() override {
        return m_threshold_mode ? static_cast<uint32_t>(Threshold()) : IntMinMax::GetValue();
    }
    void SetValue(const uint32_t& value) override {
        if (m_threshold_mode)
            SetThreshold(static_cast<int64_t>(value));
        else
            SetTarget(static_cast<int64_t>(value));
    }
    // Clamped into 0..100; the row and the tree's parent hear of a change.
    void SetThreshold(int64_t threshold) {
        // 150 becomes 100 and -5 becomes 0. The comparison follows the clamping, so 150 entered
        // over a threshold of 100 is no change. A threshold of 0 removes the key instead of
        // storing it.
        const int64_t clamped = std::clamp<int64_t>(threshold, 0, 100);
        if (clamped == Threshold()) return;
        const util::json::Value number(clamped);
        set_json("threshold", clamped == 0 ? nullptr : &number);
        changed();
    }
    void SetTarget(int64_t target) {
        if (target == Target()) return;
        const util::json::Value number(target);
        set_json("value", &number);
        changed();
    }

    void BeginEdit() override {
        const int32_t c = CurrentCondition();
        // Under conditions 3 and 4 the target is not opened for editing, while the threshold still
        // can be.
        if (!m_threshold_mode && (c == 3 || c == 4)) return;
        PropImpl::BeginEdit();
    }
    ui::HWND InstantiateControl(end_callback on_end, ui::RECT& rect) override {
        // The inherited editor holds a uint32_t, which is enough for 0 to 100 but not for a signed
        // 64-bit target; that one is edited as text.
        if (m_threshold_mode) {
            m_current = static_cast<uint32_t>(Threshold());
            return IntMinMax::InstantiateControl(std::move(on_end), rect);
        }
        // The whole signed 64-bit target, as typed.
        return CreateInplaceTextEdit(std::move(on_end), this->tree(), rect, std::to_string(Target()));
    }
    void CommitControl(ui::HWND editor) override {
        const std::string typed = ui::get_window_text(editor);
        int64_t number = 0;
        // The number must use up the whole text: "12x" stops at the x and is refused, as are "+5",
        // a leading space and a number beyond 64 bits. "-7" passes, and in threshold mode is then
        // clamped to 0.
        const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), number);
        // Anything but a whole number in range is refused, never narrowed.
        if (typed.empty() || error != std::errc{} || end != typed.data() + typed.size()) return;
        if (m_threshold_mode)
            SetThreshold(number);
        else
            SetTarget(number);
    }
    void EndEdit(ui::HWND editor, bool cancelled) override {
        // The base finishes while the mode still stands, so a value it commits goes to the
        // threshold. Only then do unit and range return to those of a target, or the next edit
        // would start with "%" and 0 to 100.
        PropImpl::EndEdit(editor, cancelled);
        m_threshold_mode = false;
        m_unit.clear();
        m_min = 0;
        m_max = 0x7FFFFFFF;
    }

protected:
    int32_t ValueInt() override { return static_cast<int32_t>(Target()); }
    int ConditionCount() override { return 5; }
    int32_t CurrentCondition() override { return static_cast<int32_t>(m_criterion->Condition()); }
    void SetCondition(int32_t c) override {
        const util::json::Value text(enum_text(static_cast<NumOp>(c)));
        set_json("condition", &text);
        changed();
    }
    bool OnCommand(ui::UINT id) override {
        if (id == kCmdThreshold) {
            // Mode, unit and range are set before the editor opens, as InstantiateControl chooses
            // the editor by the mode. EndEdit takes them all back.
            m_threshold_mode = true;
            m_unit = "%";
            m_min = 0;
            m_max = 100;
            PropImpl::BeginEdit();
            return true;
        }
        return PropImpl::OnCommand(id);
    }
    void AppendExtraItems(ui::HMENU menu) override {
        constexpr const char* kThreshold = "Equality Threshold: %d%%";
        const std::string text = Format1(tr(11288, kThreshold), kThreshold, Threshold());
        ui::AppendMenu(menu, ui::MF_STRING, kCmdThreshold, text.c_str());
    }
    // The new criterion is complete before either member changes, so when Numeric throws, m_json
    // and m_criterion still match. They must be replaced together: target, threshold and condition
    // are read from one, the flags from the other.
    void rebuild(const util::json::Object& json) override {
        auto criterion = std::make_shared<Numeric>(json);
        m_json = criterion->ToJson();
        m_criterion = std::move(criterion);
    }

private:
    std::shared_ptr<Numeric> m_criterion;
    bool m_threshold_mode = false;
};

// ---- Textual

class TextualProp : public PropImpl<cfgtree::prop::String> {
public:
    TextualProp(PropsTree& tree, util::json::Object json) : PropImpl(tree, std::move(json), std::string()) {
        rebuild(m_json);
    }
    std::string MarkupText(bool tagged) override { return ConditionText(CurrentCondition(), tagged); }
    std::string ConditionText(std::optional<int32_t> c, bool tagged) override {
        return TextualPhrase(m_name, text_of(m_json, "value"), c.value(), strict(), tagged);
    }
    void SetValue(const std::string& text) override {
        if (text != text_of(m_json, "value")) {
            const util::json::Value value(text);
            set_json("value", &value);
        }
        if (text == m_current) return;
        m_current = text;
        changed();
    }

protected:
    std::string ValueText() override { return text_of(m_json, "value"); }
    int ConditionCount() override { return 4; }
    int32_t CurrentCondition() override {
        return static_cast<int32_t>(enum_of(m_json, "condition", StrOp::is_equal_to));
    }
    // The JSON is rewritten only for a different condition, but the change is posted either way.
    void SetCondition(int32_t c) override {
        if (c != CurrentCondition()) {
            const util::json::Value text(enum_text(static_cast<StrOp>(c)));
            set_json("condition", &text);
        }
        changed();
    }
    // m_name depends on the mapping and is renewed with each rebuild. MakeValue runs after m_json
    // is assigned; should it throw during an edit, the second rebuild in set_json puts both back.
    void rebuild(const util::json::Object& json) override {
        Textual criterion(json);
        m_json = criterion.ToJson();
        m_name = value::MakeValue<value::Str>(mapping_of(m_json), m_json)->Name();
    }

private:
    std::string m_name;
};

// ---- Enumerable

class EnumProp : public PropImpl<cfgtree::prop::EnumByPosition> {
public:
    // The base initialiser reads the names through value before the move into m_value, as bases
    // are initialised first. The last position is one less than the number of names: three names
    // allow 0 to 2.
    EnumProp(PropsTree& tree, util::json::Object json, std::shared_ptr<value::Enum> value)
        : PropImpl(tree, std::move(json), uint32_t(0), names_menu(*value), 0,
                   static_cast<int32_t>(value->Names().size()) - 1),
          m_value(std::move(value)) {
        rebuild(m_json);
    }
    static std::shared_ptr<value::Enum> ValueOf(const util::json::Object& json) {
        return value::MakeValue<value::Enum>(mapping_of(json), json);
    }

    // Decides what the row offers: a comparable enumeration has five conditions and Strict, any
    // other just its value.
    bool Comparable() const { return flag(m_json, "comparable"); }
    std::string MarkupText(bool tagged) override {
        if (!Comparable()) return EnumerablePhrase(m_value->Name(), text_of(m_json, "value"), tagged);
        return ConditionText(CurrentCondition(), tagged);
    }
    std::string ConditionText(std::optional<int32_t> c, bool tagged) override {
        if (!Comparable()) {
            // Without conditions only an empty c makes sense. The menu does not get here, as
            // ConditionCount is 0 then.
            if (c) throw std::bad_variant_access();
            return EnumerablePhrase(m_value->Name(), text_of(m_json, "value"), tagged);
        }
        return NumericPhrase(m_value->Name(), text_of(m_json, "value"), 0, c.value(), strict(), tagged);
    }
    // The inherited rule goes by the type's name; for an enumeration it depends on the single
    // criterion.
    bool HasStrict() const override { return Comparable(); }

    void BeginEdit() override {
        const int32_t c = CurrentCondition();
        if (Comparable() && (c == 3 || c == 4)) return;
        PropImpl::BeginEdit();
    }
    void SetValue(const uint32_t& position) override {
        const auto names = m_value->Names();
        // A position past the end is ignored: with three names, 3 does nothing. The JSON stores
        // the name and not the position, so it does not depend on the order of the names.
        if (position >= names.size()) return;
        const util::json::Value text(names[position]);
        set_json("value", &text);
        if (position == m_current) return;
        m_current = position;
        changed();
    }

protected:
    int32_t ValueInt() override {
        const auto names = m_value->Names();
        const auto found = std::find(names.begin(), names.end(), text_of(m_json, "value"));
        // A stored name that is not in the list shows as position 0; the JSON keeps it until a
        // value is set.
        return found == names.end() ? 0 : static_cast<int32_t>(found - names.begin());
    }
    int ConditionCount() override { return Comparable() ? 5 : 0; }
    int32_t CurrentCondition() override {
        return static_cast<int32_t>(enum_of(m_json, "condition", NumOp::is_equal_to));
    }
    bool OnCommand(ui::UINT id) override {
        // A condition or Strict on an enumeration that is not comparable
        // (from the keyboard) is no command for it.
        if (!Comparable() && ((id >= kCmdCondition0 && id < kCmdCondition0 + 5) || id == kCmdStrict))
            return true;
        return PropImpl::OnCommand(id);
    }
    void SetCondition(int32_t c) override {
        const util::json::Value text(enum_text(static_cast<NumOp>(c)));
        set_json("condition", &text);
        changed();
    }
    void rebuild(const util::json::Object& json) override {
        Enumerable criterion(json);
        m_json = criterion.ToJson();
    }

private:
    static ui::HMENU names_menu(const value::Enum& value) {
        ui::HMENU menu = ui::CreatePopupMenu();
        const auto names = value.Names();
        // Position i gets the id 10 + i, so the third name has 12.
        for (size_t i = 0; i < names.size(); ++i)
            ui::AppendMenu(menu, ui::MF_STRING, 10 + i, names[i].c_str());
        return menu;
    }
    std::shared_ptr<value::Enum> m_value;
};

// ---- Include

class IncludeProp : public PropImpl<cfgtree::prop::StringVariants> {
public:
    IncludeProp(PropsTree& tree, util::json::Object json) : PropImpl(tree, std::move(json), std::string()) {
        rebuild(m_json);
        // The edited criterion is left out, so the menu does not offer to include it in itself.
        // The variants are full paths, the repository, a dot and the name, and SetValue stores
        // them in that form.
        for (const auto& name : tree.RepositoryNames())
            if (name != tree.EditedName()) m_variants.push_back(tree.Repository() + "." + name);
    }
    std::string MarkupText(bool tagged) override {
        const std::string path = text_of(m_json, "path");
        const std::string leaf = IncludeLeafLabel(path, m_props.Repository());
        // Another variant may end in the same leaf label; shared tells IncludePhrase that the
        // label alone does not single out this path.
        const bool shared = std::any_of(m_variants.begin(), m_variants.end(), [&](const std::string& other) {
            return other != path && IncludeLeafLabel(other, m_props.Repository()) == leaf;
        });
        return IncludePhrase(path, m_props.Repository(), shared, tagged);
    }
    void SetValue(const std::string& path) override {
        const util::json::Value value(path);
        set_json("path", &value);
        if (path == m_current) return;
        m_current = path;
        changed();
    }
    // The variants as nested submenus, one level per "|" part; the current
    // one marked on every level of its path.
    void BeginEdit() override {
        if (!this->tree()) return;
        // TrackPopupMenuEx runs a message loop of its own, in which the row may be deleted; this
        // reference keeps the object alive until the function returns.
        const std::shared_ptr<cfgtree::prop::Base> keep = weak_from_this().lock();
        ui::HMENU menu = ui::CreatePopupMenu();
        // Keyed by the parent menu and the part, so equal names under different parents get
        // submenus of their own.
        std::map<std::pair<ui::HMENU, std::string>, ui::HMENU> submenus;
        for (size_t i = 0; i < m_variants.size(); ++i) {
            const std::vector<std::string> parts = path_parts(m_variants[i]);
            const bool current = m_variants[i] == m_current;
            ui::HMENU level = menu;
            for (size_t p = 0; p + 1 < parts.size(); ++p) {
                auto& sub = submenus[{level, parts[p]}];
                if (!sub) {
                    sub = ui::CreatePopupMenu();
                    ui::AppendMenu(level, ui::MF_POPUP | (current ? ui::MF_CHECKED : 0),
                                   reinterpret_cast<ui::UINT_PTR>(sub), parts[p].c_str());
                }
                level = sub;
            }
            // Ids start at 1 because TrackPopupMenuEx returns 0 when the menu is dismissed. The
            // third variant has id 3 and is read back as m_variants[2].
            ui::AppendMenu(level, ui::MF_STRING | (current ? ui::MF_CHECKED : 0), i + 1,
                           parts.empty() ? "" : parts.back().c_str());
        }
        ui::POINT at{};
        if (!popup_point(at)) ui::GetCursorPos(&at);
        const auto command = static_cast<ui::UINT>(ui::TrackPopupMenuEx(
            menu, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, at.x, at.y, this->tree(), nullptr));
        // Destroying the top menu destroys the submenus attached to it, so the handles in the map
        // need no cleanup.
        ui::DestroyMenu(menu);
        if (command && command <= m_variants.size()) SetValue(m_variants[command - 1]);
        m_last_end = ui::GetTickCount();
    }
    const std::vector<std::string>& Variants() const { return m_variants; }

protected:
    std::string ValueText() override { return text_of(m_json, "path"); }
    void rebuild(const util::json::Object& json) override {
        Include criterion(json);
        m_json = criterion.ToJson();
    }

private:
    // Splits at single bars only; a longer run belongs to the text. With the repository "repo",
    // "repo.A||B|C" first becomes "A||B|C". The bars at 1 and 2 are a run of two and are passed
    // over, the one at 4 stands alone and closes "A||B", and the end of the text closes "C". At
    // least one part comes out, even of an empty text.
    std::vector<std::string> path_parts(const std::string& variant) const {
        std::string rest = variant;
        const std::string prefix = m_props.Repository() + ".";
        if (rest.compare(0, prefix.size(), prefix) == 0) rest.erase(0, prefix.size());
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t i = 0; i <= rest.size(); ++i) {
            size_t run = i;
            while (run < rest.size() && rest[run] == '|')
                ++run;
            if (i == rest.size() || run - i == 1) {
                // IncludeLeafLabel tidies one part: trims, joins "||", drops "$".
                parts.push_back(IncludeLeafLabel(rest.substr(start, i - start), ""));
                start = i + 1;
            }
            // Goes to the last bar of the run, so that the loop continues behind it. Looked at
            // again from its second bar, "||" would pass for a single one.
            if (run > i) i = run - 1;
        }
        return parts;
    }
};

// When the tree takes no row, nothing is bound or announced. The change is posted, not sent, so
// the parent reads the tree after the calls now running have finished and not in the middle of a
// load.
template <class P>
ui::HTREEITEM place(std::shared_ptr<P> prop, PropsTree& tree, ui::HTREEITEM parent, ui::HTREEITEM after) {
    const ui::HTREEITEM row = tree.AddItem(prop, parent, after);
    if (!row) return nullptr;
    prop->Bind(prop.get());
    if (ui::HWND owner = tree.GetParent()) ui::PostMessage(owner, cfgtree::UWM_CFGTREE_CHANGED, 0, 0);
    return row;
}

} // namespace

// Where exceptions end that must not leave a window procedure: the rows' commands and the dialog's
// handlers both report through this.
void ShowCriteriaError(ui::HWND owner, const std::exception& error) {
    const std::string text = util::TrFormat(11212, "Criteria processing error: %s", error.what());
    TheProgramStuff().MessageBox(text, 0x10, owner, nullptr);
}

std::string PrettyJson(const util::json::Value& value) {
    std::string out;
    pretty(value, 0, out);
    return out;
}

BaseProp::BaseProp(PropsTree& tree, util::json::Object json) : m_props(tree), m_json(std::move(json)) {}

// The default passed in is not used: a null or unknown key gives 0.
int32_t BaseProp::GetInt(const char* key, int32_t) {
    const std::string name = key ? key : "";
    if (name == "is_composite") return IsComposite() ? 1 : 0;
    if (name == "value") return ValueInt();
    return 0;
}

std::string BaseProp::GetText(const char* key, const std::string&) {
    if (key && std::string(key) == "value") return ValueText();
    return {};
}

// "type" gives the whole criterion as indented JSON and not the name of its type; for a chain that
// includes the members.
std::string BaseProp::GetUtf8(const char* key, const std::string&) {
    if (key && std::string(key) == "type") return PrettyJson(util::json::Value(Json()));
    return {};
}

bool BaseProp::negated() const {
    return flag(m_json, "negated");
}

// A missing or unreadable entry counts as match_compare. The number is used as it is by FlagWords
// and the menu, so reordering Applicability affects both.
int32_t BaseProp::applicability() const {
    return static_cast<int32_t>(enum_of(m_json, "applicability", Applicability::match_compare));
}

bool BaseProp::HasStrict() const {
    const std::string type = text_of(m_json, "type");
    return type == "boolean" || type == "numeric" || type == "textual";
}

// A "strict" key on a type that has no such flag is ignored.
bool BaseProp::strict() const {
    return HasStrict() && flag(m_json, "strict");
}

// Applying to both match and compare is the default and adds no word. The words come in a fixed
// order: applicability, Negated, Strict.
std::vector<std::string> BaseProp::FlagWords() {
    std::vector<std::string> words;
    if (applicability() == 2)
        words.push_back(tr(11285, "Compare"));
    else if (applicability() == 1)
        words.push_back(tr(11284, "Match"));
    if (negated()) words.push_back(tr(11286, "Negated"));
    if (strict()) words.push_back(tr(11297, "Strict"));
    return words;
}

// With applicability 1 and the negated flag, the English label starts with "(Match, Negated) " and
// the untagged sentence follows. Without any words the brackets are left out too.
std::string BaseProp::PlainLabel() {
    std::string label;
    const auto words = FlagWords();
    if (!words.empty()) {
        label = "(";
        for (size_t i = 0; i < words.size(); ++i)
            label += (i ? ", " : "") + words[i];
        label += ") ";
    }
    return label + MarkupText(false);
}

// Strictness is not handed over, because the types that have it already give it to their phrase.
std::string BaseProp::DrawnMarkup() {
    return DrawnLine(MarkupText(true), negated(), applicability());
}

// A null value removes the key. The edit is made on a copy and the whole object goes through
// rebuild, so an unacceptable one throws. rebuild may have assigned some members by then, hence
// the second call with the previous object before the error goes on. Nothing is posted from here;
// the caller follows with changed().
void BaseProp::set_json(const std::string& key, const util::json::Value* value) {
    util::json::Object changed = m_json;
    if (value)
        changed[key] = *value;
    else
        changed.erase(key);
    const util::json::Object before = m_json;
    try {
        rebuild(changed);
    } catch (...) {
        rebuild(before);
        throw;
    }
}

void BaseProp::rebuild(const util::json::Object& json) {
    m_json = json;
}

// Null when the row has no item or its item is not a BaseProp, so the result has to be checked.
BaseProp* PropOf(PropsTree& tree, ui::HTREEITEM row) {
    return dynamic_cast<BaseProp*>(tree.ItemOf(row));
}

ui::HTREEITEM CreateProp(const util::json::Object& json, PropsTree& tree, ui::HTREEITEM parent,
                         ui::HTREEITEM after) {
    // The first type that accepts the JSON wins. Only wrong_criteria leads to the next attempt;
    // any other exception leaves at once. Boolean comes last and has no catch, so its error is
    // what the caller gets for JSON that no type accepts.
    try {
        return place(std::make_shared<ChainProp>(tree, json), tree, parent, after);
    } catch (const wrong_criteria&) {
    }
    try {
        return place(std::make_shared<TextualProp>(tree, json), tree, parent, after);
    } catch (const wrong_criteria&) {
    }
    try {
        return place(std::make_shared<NumericProp>(tree, json), tree, parent, after);
    } catch (const wrong_criteria&) {
    }
    try {
        // Refuses JSON that is no enumerable before ValueOf looks up its mapping. The value is
        // made ahead of the property because the constructor needs its names.
        Enumerable check(json);
        return place(std::make_shared<EnumProp>(tree, json, EnumProp::ValueOf(json)), tree, parent, after);
    } catch (const wrong_criteria&) {
    }
    try {
        return place(std::make_shared<IncludeProp>(tree, json), tree, parent, after);
    } catch (const wrong_criteria&) {
    }
    return place(std::make_shared<BooleanProp>(tree, json), tree, parent, after);
}

} // namespace cr::repo
