// The small dialog that asks for the domain of pasted cookies when the text
// names none, and the error a pasted text's domain is refused with. Main
// thread.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "platform/ui/core/types.h"

namespace inet {

// The template number of the domain question (a template made in memory;
// the number is its caption's text number) and its edit box.
inline constexpr int kDomainDialog = 12151;
inline constexpr int kDomainEdit = 12109;

// A refused domain; text says why and may be empty.
class DomainError : public std::exception {
public:
    explicit DomainError(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

class DomainDlg {
public:
    // Runs modally over owner, centred on it: the entered text (UTF-8) after
    // "OK", none after "Cancel".
    static std::optional<std::string> Run(ui::HWND owner);
};

} // namespace inet
