#pragma once
// Tokens of the plug-in's script language. The executor reads one token
// ahead and never builds a tree, so the lexer can be rewound (Reset), cut into
// a second lexer over a stretch of the same text (SubLexer, to replay loop
// conditions and bodies) and asked for the text of a stretch (SubText, to keep
// a function body). Every index is absolute in the whole script text, also in
// sub-lexers, so positions in error texts name the place in the script.
//
// A lexer and its sub-lexers belong to the thread that runs the script.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace extbin {

// The one error type of the interpreter: its text is the whole message.
class CScriptException : public std::exception {
public:
    explicit CScriptException(std::string message) : text(std::move(message)) {}
    const char* what() const noexcept override { return text.c_str(); }
    std::string text;
};

// Token codes beyond the single characters (which are their own signed byte).
enum ScriptToken : int32_t {
    LEX_EOF = 0,
    LEX_ID = 256,
    LEX_INT,
    LEX_FLOAT,
    LEX_STR,
    LEX_EQUAL,       // ==
    LEX_TYPEEQUAL,   // ===
    LEX_NEQUAL,      // !=
    LEX_NTYPEEQUAL,  // !==
    LEX_LEQUAL,      // <=
    LEX_LSHIFT,      // <<
    LEX_LSHIFTEQUAL, // <<=
    LEX_GEQUAL,      // >=
    LEX_RSHIFT,      // >>
    LEX_RSHIFTUNSIGNED,
    LEX_RSHIFTEQUAL, // >>=
    LEX_PLUSEQUAL,   // +=
    LEX_MINUSEQUAL,  // -=
    LEX_PLUSPLUS,    // ++
    LEX_MINUSMINUS,  // --
    LEX_ANDEQUAL,    // &=
    LEX_ANDAND,      // &&
    LEX_OREQUAL,     // |=
    LEX_OROR,        // ||
    LEX_XOREQUAL,    // ^=
    LEX_R_IF,        // keywords, in this order
    LEX_R_ELSE,
    LEX_R_DO,
    LEX_R_WHILE,
    LEX_R_FOR,
    LEX_R_BREAK,
    LEX_R_CONTINUE,
    LEX_R_FUNCTION,
    LEX_R_RETURN,
    LEX_R_VAR,
    LEX_R_TRUE,
    LEX_R_FALSE,
    LEX_R_NULL,
    LEX_R_UNDEFINED,
    LEX_R_NEW,
};

class CScriptLexer {
public:
    // Copies the text up to its first NUL byte (a NUL ends a script) and reads
    // the first token.
    explicit CScriptLexer(std::string_view script);
    CScriptLexer(const CScriptLexer&) = delete;
    CScriptLexer& operator=(const CScriptLexer&) = delete;

    // Back to the first token of this lexer's stretch.
    void Reset();
    void NextChar();
    void NextToken();
    // Steps over the current token when it is `expected`; otherwise throws
    // CScriptException "Got <found> expected <wanted> at <position>".
    void Expect(int32_t expected);
    // "(line: L, col: C)" of an index of the whole text; negative: lastTokenEnd.
    std::string PositionText(int32_t position = -1) const;
    // A lexer over [start, lastTokenEnd] of the same text, already on its
    // first token. It must not outlive the text it shares.
    std::unique_ptr<CScriptLexer> SubLexer(int32_t start) const;
    // The characters from start to lastTokenEnd inclusive.
    std::string SubText(int32_t start) const;
    static std::string TokenName(int32_t token);

    char currentChar = 0;
    char nextChar = 0;
    int32_t token = 0;
    int32_t tokenStart = 0;
    int32_t tokenEnd = 0;
    int32_t lastTokenEnd = 0;
    std::string tokenText;

private:
    CScriptLexer(std::shared_ptr<const std::string> text, int32_t start, int32_t end);
    char CharAt(int32_t index) const;
    void ReadString(char quote);

    // Shared by a lexer and its sub-lexers; the last of them frees it.
    std::shared_ptr<const std::string> scriptText_;
    int32_t textStart_ = 0;
    int32_t textEnd_ = 0;
    int32_t readPos_ = 0;
};

} // namespace extbin
