#include "plugins/video/core/ui/annotator.h"

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/window.h"

namespace acc {
namespace {

using ui::IID;

constexpr IID kTextProperties[6] = {
    {0xC3A6921B, 0x4A99, 0x44F1, {0xBC, 0xA6, 0x61, 0x18, 0x70, 0x52, 0xC4, 0x31}},
    {0x51DE0321, 0x3973, 0x43E7, {0x89, 0x13, 0x0B, 0x08, 0xE8, 0x13, 0xC3, 0x7F}},
    {0xC831E11F, 0x44DB, 0x4A99, {0x97, 0x68, 0xCB, 0x8F, 0x97, 0x8B, 0x72, 0x31}},
    {0x514865DF, 0x2557, 0x4CB9, {0xAE, 0xED, 0x6C, 0xED, 0x08, 0x4C, 0xE5, 0x2C}},
    {0xDA1C3D79, 0xFC5C, 0x420E, {0xB3, 0x99, 0x9D, 0x15, 0x33, 0x54, 0x9E, 0x75}},
    {0x4D48DFE4, 0xBD3F, 0x491F, {0xA6, 0x48, 0x49, 0x2D, 0x6F, 0x20, 0xC5, 0x88}},
};
constexpr IID kLiveSetting{0xC12BCD8E, 0x2A8E, 0x4950, {0x8A, 0xE7, 0x36, 0x25, 0x11, 0x1D, 0x58, 0xEB}};
constexpr IID kHiddenA{0x95F35085, 0xABCC, 0x4AFD, {0xA5, 0xF4, 0xDB, 0xB4, 0x6C, 0x23, 0x0F, 0xDB}};
constexpr IID kHiddenB{0x4BDA64A8, 0xF5D8, 0x480B, {0x81, 0x55, 0xEF, 0x2E, 0x89, 0xAD, 0xB6, 0x72}};
constexpr IID kHiddenC{0xDF985854, 0x2281, 0x4340, {0xAB, 0x9C, 0xC6, 0x0E, 0x2C, 0x58, 0x03, 0xF6}};
constexpr IID kState{0xA8D4D5B0, 0x0A21, 0x42D0, {0xA5, 0xC0, 0x51, 0x4E, 0x98, 0x4F, 0x45, 0x7B}};
constexpr ui::DWORD kClient = static_cast<ui::DWORD>(ui::OBJID_CLIENT);

const IID* text_property(int index) {
    return index >= 0 && index < 6 ? &kTextProperties[index] : nullptr;
}

ui::VARIANT integer(long value) {
    ui::VARIANT v;
    v.vt = ui::VT_I4;
    v.lVal = value;
    return v;
}

ui::VARIANT boolean(bool value) {
    ui::VARIANT v;
    v.vt = ui::VT_BOOL;
    v.lVal = value ? -1 : 0;
    return v;
}

// The control an annotation of the target window addresses; null when it
// is not there.
ui::HWND control_of(const Target& target, int item) {
    const ui::HWND* window = std::get_if<ui::HWND>(&target);
    if (!window || !ui::IsWindow(*window)) return nullptr;
    ui::HWND control = item == 0 ? *window : ui::GetDlgItem(*window, item);
    return control && ui::IsWindow(control) ? control : nullptr;
}

void write(ui::IAccPropServices& service, const Target& target, const Annotation& annotation) {
    if (const auto* menu_text = std::get_if<MenuTextAnnotation>(&annotation)) {
        const ui::HMENU* menu = std::get_if<ui::HMENU>(&target);
        const IID* property = text_property(menu_text->property);
        if (menu && property && !menu_text->text.empty())
            service.SetHmenuPropStr(*menu, menu_text->item, *property, menu_text->text.c_str());
        return;
    }
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (!std::is_same_v<A, MenuTextAnnotation>) {
                ui::HWND control = control_of(target, a.item);
                if (!control) return;
                if constexpr (std::is_same_v<A, TextAnnotation>) {
                    const IID* property = text_property(a.property);
                    if (property && !a.text.empty())
                        service.SetHwndPropStr(control, kClient, static_cast<ui::DWORD>(a.child), *property,
                                               a.text.c_str());
                } else if constexpr (std::is_same_v<A, LiveAnnotation>) {
                    service.SetHwndProp(control, kClient, 0, kLiveSetting, integer(a.assertive ? 2 : 1));
                } else if constexpr (std::is_same_v<A, HiddenAnnotation>) {
                    const ui::DWORD child = static_cast<ui::DWORD>(a.child);
                    service.SetHwndProp(control, kClient, child, kHiddenA, boolean(false));
                    service.SetHwndProp(control, kClient, child, kHiddenB, boolean(false));
                    service.SetHwndProp(control, kClient, child, kHiddenC, integer(0x8000));
                } else if constexpr (std::is_same_v<A, StateAnnotation>) {
                    service.SetHwndProp(control, kClient, static_cast<ui::DWORD>(a.child), kState,
                                        integer(static_cast<long>(a.state)));
                }
            }
        },
        annotation);
}

void clear(ui::IAccPropServices& service, const Target& target, const Annotation& annotation) {
    if (const auto* menu_text = std::get_if<MenuTextAnnotation>(&annotation)) {
        const ui::HMENU* menu = std::get_if<ui::HMENU>(&target);
        if (const IID* property = text_property(menu_text->property); menu && property)
            service.ClearHmenuProps(*menu, menu_text->item, property, 1);
    } else if (const auto* text = std::get_if<TextAnnotation>(&annotation)) {
        ui::HWND control = control_of(target, text->item);
        if (const IID* property = text_property(text->property); control && property)
            service.ClearHwndProps(control, kClient, static_cast<ui::DWORD>(text->child), property, 1);
    } else if (const auto* live = std::get_if<LiveAnnotation>(&annotation)) {
        if (ui::HWND control = control_of(target, live->item))
            service.ClearHwndProps(control, kClient, 0, &kLiveSetting, 1);
    } else if (const auto* state = std::get_if<StateAnnotation>(&annotation)) {
        if (ui::HWND control = control_of(target, state->item))
            service.ClearHwndProps(control, kClient, static_cast<ui::DWORD>(state->child), &kState, 1);
    }
    // A hidden control stays hidden.
}

struct service_holder {
    ui::IAccPropServices* service = nullptr;
    service_holder() {
        if (ui::create_acc_prop_services(&service) != ui::S_OK) service = nullptr;
    }
    ~service_holder() {
        if (service) service->Release();
    }
};

} // namespace

void Annotator::Add(const Target& target, const Annotation& annotation) {
    std::vector<Annotation>& list = m_annotations[target];
    const Annotation* changed = nullptr;
    if (const auto* text = std::get_if<TextAnnotation>(&annotation)) {
        for (Annotation& kept : list) {
            auto* old = std::get_if<TextAnnotation>(&kept);
            if (!old || old->item != text->item || old->child != text->child || old->property != text->property)
                continue;
            if (old->text == text->text) return;
            old->text = text->text;
            changed = &kept;
            break;
        }
    }
    if (!changed) {
        list.push_back(annotation);
        changed = &list.back();
    }
    if (!m_applied) return;
    service_holder holder;
    if (holder.service) write(*holder.service, target, *changed);
}

void Annotator::Apply() {
    if (m_applied) return;
    m_applied = true;
    service_holder holder;
    if (!holder.service) return;
    for (const auto& [target, list] : m_annotations)
        for (const Annotation& annotation : list) write(*holder.service, target, annotation);
}

void Annotator::Unapply() {
    if (!m_applied) return;
    m_applied = false;
    service_holder holder;
    if (!holder.service) return;
    for (const auto& [target, list] : m_annotations)
        for (const Annotation& annotation : list) clear(*holder.service, target, annotation);
}

void Annotator::Reset() {
    Unapply();
    m_annotations.clear();
}

} // namespace acc
