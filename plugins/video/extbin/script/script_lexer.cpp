// The script lexer: blanks and comments skipped, identifiers, keywords,
// numbers, both kinds of string literal and the operators of the language.
#include "plugins/video/extbin/script/script_lexer.h"

#include <algorithm>
#include <cstdlib>

namespace extbin {

namespace {

constexpr const char* kOperatorNames[] = {"==",  "===", "!=", "!==", "<=", "<<", "<<=", ">=", ">>", ">>>",
                                          ">>=", "+=",  "-=", "++",  "--", "&=", "&&",  "|=", "||", "^="};
constexpr const char* kKeywords[] = {"if",    "else",     "do",       "while",     "for",
                                     "break", "continue", "function", "return",    "var",
                                     "true",  "false",    "null",     "undefined", "new"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

} // namespace

CScriptLexer::CScriptLexer(std::string_view script)
    : CScriptLexer(
          std::make_shared<const std::string>(script.substr(0, std::min(script.find('\0'), script.size()))),
          0, -1) {}

CScriptLexer::CScriptLexer(std::shared_ptr<const std::string> text, int32_t start, int32_t end)
    : scriptText_(std::move(text)), textStart_(start),
      textEnd_(end < 0 ? static_cast<int32_t>(scriptText_->size()) : end) {
    Reset();
}

char CScriptLexer::CharAt(int32_t index) const {
    if (index < 0 || index >= textEnd_ || index >= static_cast<int32_t>(scriptText_->size())) return 0;
    return (*scriptText_)[index];
}

void CScriptLexer::Reset() {
    readPos_ = textStart_;
    tokenStart = tokenEnd = lastTokenEnd = 0;
    token = 0;
    tokenText.clear();
    NextChar();
    NextChar();
    NextToken();
}

void CScriptLexer::NextChar() {
    currentChar = nextChar;
    nextChar = readPos_ < textEnd_ ? CharAt(readPos_) : 0;
    ++readPos_;
}

void CScriptLexer::ReadString(char quote) {
    NextChar();
    while (currentChar && currentChar != quote) {
        if (currentChar != '\\') {
            tokenText += currentChar;
            NextChar();
            continue;
        }
        NextChar();
        if (!currentChar) break;
        char stored = currentChar;
        if (quote == '"') {
            if (currentChar == 'n') stored = '\n';
        } else {
            switch (currentChar) {
            case 'a':
                stored = 7;
                break;
            case 'n':
                stored = '\n';
                break;
            case 'r':
                stored = '\r';
                break;
            case 't':
                stored = '\t';
                break;
            case 'x': {
                // Two characters are taken whatever they are; the number stops at
                // the first one that is not hexadecimal.
                char digits[3] = {0, 0, 0};
                NextChar();
                digits[0] = currentChar;
                NextChar();
                digits[1] = currentChar;
                stored = static_cast<char>(std::strtol(digits, nullptr, 16));
                break;
            }
            default:
                if (currentChar >= '0' && currentChar <= '7') {
                    char digits[4] = {currentChar, 0, 0, 0};
                    NextChar();
                    digits[1] = currentChar;
                    NextChar();
                    digits[2] = currentChar;
                    stored = static_cast<char>(std::strtol(digits, nullptr, 8));
                }
                break;
            }
        }
        tokenText += stored;
        if (!currentChar) break;
        NextChar();
    }
    NextChar();
    token = LEX_STR;
}

void CScriptLexer::NextToken() {
    for (;;) {
        token = LEX_EOF;
        tokenText.clear();
        while (currentChar && IsBlank(currentChar))
            NextChar();
        if (currentChar == '/' && nextChar == '/') {
            while (currentChar && currentChar != '\n')
                NextChar();
            NextChar();
            continue;
        }
        if (currentChar == '/' && nextChar == '*') {
            // The star of the opening pair counts: "/*/" is a whole comment.
            do
                NextChar();
            while (currentChar && !(currentChar == '*' && nextChar == '/'));
            NextChar();
            NextChar();
            continue;
        }
        break;
    }
    tokenStart = readPos_ - 2;
    if (IsAlpha(currentChar)) {
        while (IsAlpha(currentChar) || IsDigit(currentChar)) {
            tokenText += currentChar;
            NextChar();
        }
        token = LEX_ID;
        for (int i = 0; i < 15; ++i)
            if (tokenText == kKeywords[i]) token = LEX_R_IF + i;
    } else if (IsDigit(currentChar)) {
        bool hex = false;
        if (currentChar == '0') {
            tokenText += currentChar;
            NextChar();
        }
        if (currentChar == 'x') {
            hex = true;
            tokenText += currentChar;
            NextChar();
        }
        token = LEX_INT;
        while (IsDigit(currentChar) || (hex && IsHexDigit(currentChar))) {
            tokenText += currentChar;
            NextChar();
        }
        if (!hex && currentChar == '.') {
            token = LEX_FLOAT;
            tokenText += currentChar;
            NextChar();
            while (IsDigit(currentChar)) {
                tokenText += currentChar;
                NextChar();
            }
        }
        if (!hex && (currentChar == 'e' || currentChar == 'E')) {
            token = LEX_FLOAT;
            tokenText += currentChar;
            NextChar();
            if (currentChar == '-') {
                tokenText += currentChar;
                NextChar();
            }
            while (IsDigit(currentChar)) {
                tokenText += currentChar;
                NextChar();
            }
        }
    } else if (currentChar == '"' || currentChar == '\'') {
        ReadString(currentChar);
    } else {
        const char first = currentChar;
        token = static_cast<signed char>(currentChar);
        if (currentChar) NextChar();
        auto take = [this](int32_t code) {
            token = code;
            NextChar();
        };
        const char c = currentChar;
        if (first == '=' && c == '=') {
            take(LEX_EQUAL);
            if (currentChar == '=') take(LEX_TYPEEQUAL);
        } else if (first == '!' && c == '=') {
            take(LEX_NEQUAL);
            if (currentChar == '=') take(LEX_NTYPEEQUAL);
        } else if (first == '<' && c == '=') {
            take(LEX_LEQUAL);
        } else if (first == '<' && c == '<') {
            take(LEX_LSHIFT);
            if (currentChar == '=') take(LEX_LSHIFTEQUAL);
        } else if (first == '>' && c == '=') {
            take(LEX_GEQUAL);
        } else if (first == '>' && c == '>') {
            take(LEX_RSHIFT);
            if (currentChar == '=')
                take(LEX_RSHIFTEQUAL);
            else if (currentChar == '>')
                take(LEX_RSHIFTUNSIGNED);
        } else if (first == '+' && c == '=') {
            take(LEX_PLUSEQUAL);
        } else if (first == '+' && c == '+') {
            take(LEX_PLUSPLUS);
        } else if (first == '-' && c == '=') {
            take(LEX_MINUSEQUAL);
        } else if (first == '-' && c == '-') {
            take(LEX_MINUSMINUS);
        } else if (first == '&' && c == '=') {
            take(LEX_ANDEQUAL);
        } else if (first == '&' && c == '&') {
            take(LEX_ANDAND);
        } else if (first == '|' && c == '=') {
            take(LEX_OREQUAL);
        } else if (first == '|' && c == '|') {
            take(LEX_OROR);
        } else if (first == '^' && c == '=') {
            take(LEX_XOREQUAL);
        }
    }
    lastTokenEnd = tokenEnd;
    tokenEnd = readPos_ - 3;
}

void CScriptLexer::Expect(int32_t expected) {
    if (token != expected)
        throw CScriptException("Got " + TokenName(token) + " expected " + TokenName(expected) + " at " +
                               PositionText(tokenStart));
    NextToken();
}

std::string CScriptLexer::PositionText(int32_t position) const {
    if (position < 0) position = lastTokenEnd;
    int line = 1, col = 1;
    for (int32_t i = 0; i < position; ++i) {
        ++col;
        if (CharAt(i) == '\n') {
            ++line;
            col = 1;
        }
    }
    return "(line: " + std::to_string(line) + ", col: " + std::to_string(col) + ")";
}

std::unique_ptr<CScriptLexer> CScriptLexer::SubLexer(int32_t start) const {
    const int32_t end = std::min(lastTokenEnd + 1, textEnd_);
    return std::unique_ptr<CScriptLexer>(new CScriptLexer(scriptText_, start, std::max(start, end)));
}

std::string CScriptLexer::SubText(int32_t start) const {
    const int32_t size = static_cast<int32_t>(scriptText_->size());
    int32_t end = lastTokenEnd + 1 < textEnd_ ? lastTokenEnd + 1 : textEnd_;
    end = std::min(end, size);
    start = std::clamp(start, 0, size);
    if (end <= start) return {};
    return scriptText_->substr(start, end - start);
}

std::string CScriptLexer::TokenName(int32_t token) {
    if (token == LEX_EOF) return "EOF";
    if (token >= 33 && token <= 127) return std::string("'") + static_cast<char>(token) + "'";
    switch (token) {
    case LEX_ID:
        return "ID";
    case LEX_INT:
        return "INT";
    case LEX_FLOAT:
        return "FLOAT";
    case LEX_STR:
        return "STRING";
    default:
        break;
    }
    if (token >= LEX_EQUAL && token <= LEX_XOREQUAL) return kOperatorNames[token - LEX_EQUAL];
    if (token >= LEX_R_IF && token <= LEX_R_NEW) return kKeywords[token - LEX_R_IF];
    return "?[" + std::to_string(token) + "]";
}

} // namespace extbin
