// Screen-reader annotations a dialog or panel gives its controls and menu
// items beyond what they carry themselves: accessible texts, a live-region
// setting, a state, or the hiding of a decorative control. They are kept per
// window or menu and written through the window layer's annotation service,
// and removed again. Owned through a shared pointer by the window that uses
// it. Main thread; nothing blocks; failures of the service or of a missing
// control are not reported (what can be written is).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/core/types.h"

namespace acc {

// The text property of a control (item 0: the target window itself) or of
// a child within it; property 0 to 5, any other index is kept but never
// written.
struct TextAnnotation {
    int item = 0;
    std::string text;
    long child = 0;
    int property = 0;
};
// The text property of a menu's item.
struct MenuTextAnnotation {
    ui::UINT item = 0;
    std::string text;
    int property = 0;
};
// The control's live-region setting: assertive (2) or polite (1).
struct LiveAnnotation {
    int item = 0;
    bool assertive = false;
};
// A decorative control (or child) hidden from readers.
struct HiddenAnnotation {
    int item = 0;
    long child = 0;
};
// The control's (or child's) state.
struct StateAnnotation {
    int item = 0;
    uint32_t state = 0;
    long child = 0;
};
using Annotation = std::variant<TextAnnotation, MenuTextAnnotation, LiveAnnotation, HiddenAnnotation, StateAnnotation>;

// A window or a menu; windows order before menus.
using Target = std::variant<ui::HWND, ui::HMENU>;

class Annotator {
public:
    using ptr = std::shared_ptr<Annotator>;
    Annotator() = default;
    ~Annotator() { Reset(); }
    Annotator(const Annotator&) = delete;
    Annotator& operator=(const Annotator&) = delete;

    // A text annotation: the same text for the same item, child and
    // property again changes and writes nothing; a new text replaces the
    // old. Another kind is appended. While applied, what changed is written
    // at once.
    void Add(const Target& target, const Annotation& annotation);
    // Writes every annotation, once; the annotator counts as applied even
    // when the service cannot be had.
    void Apply();
    // Removes what was written (hidden controls stay hidden).
    void Unapply();
    // Unapplies and forgets every annotation.
    void Reset();
    bool applied() const { return m_applied; }

private:
    std::map<Target, std::vector<Annotation>> m_annotations;
    bool m_applied = false;
};

} // namespace acc
