#pragma once
// The plug-in's script interpreter: a recursive-descent parser that executes
// while it parses. A function is kept as the text of its body and parsed again
// at every call; a loop replays sub-lexers over its condition, step and body.
// Scoping is dynamic: names are looked up in every scope of the call stack,
// innermost first. Every failure reaches the host as a CScriptException.
//
// An engine and all its values belong to one thread at a time; nothing is
// locked. Values made by the engine's runs are freed with the engine, also
// those in cycles.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/video/extbin/script/script_lexer.h"
#include "plugins/video/extbin/script/script_value.h"

namespace extbin {

// Receives the interpreter's messages (dumps, loop and RETURN messages).
using ScriptOutput = std::function<void(std::string_view)>;

// What one run may use before it fails with the limit's text: parse steps
// (every statement, expression, call and literal, in every pass of a loop),
// and the bytes the engine's values, their texts and their members hold.
// The per-loop limit and the per-text cap alone bound neither nested loops,
// deep recursion nor many large texts. A run started by a script (exec,
// eval) counts toward the run that started it.
struct ScriptLimits {
    uint64_t steps = 2000000;
    size_t heapBytes = size_t{256} << 20;
};
inline constexpr const char* kScriptStepsError = "script step limit reached";
inline constexpr const char* kScriptHeapError = "script memory limit reached";

class CScriptEngine {
public:
    static constexpr int LoopLimit = 8192;

    CScriptEngine();
    ~CScriptEngine();
    CScriptEngine(const CScriptEngine&) = delete;
    CScriptEngine& operator=(const CScriptEngine&) = delete;

    // Adds the native library under the root scope. Once per engine, before
    // any script runs.
    void RegisterBuiltins();
    // descriptor: "function name(p1, p2)" or "function A.B.name(p1)"; objects
    // on the way are created. Throws the lexer's error for a malformed one.
    void RegisterNative(std::string_view descriptor, ScriptNativeCallback callback, void* userData);

    // Runs the text statement by statement in the root scope. Throws
    // CScriptException "Error <message>[\n<i>: <call>...] at <position>".
    void Execute(std::string_view script);
    // Evaluates ';'-separated expressions; returns a link (not owned) to the
    // last result, which the caller destroys before the engine.
    std::unique_ptr<CScriptLink> EvaluateToLink(std::string_view script);

    // For the runs that start afterwards.
    void SetLimits(const ScriptLimits& limits) { limits_ = limits; }
    const ScriptLimits& Limits() const { return limits_; }

    // Messages go to the process's standard output unless a sink is set.
    void SetOutput(ScriptOutput output);
    void Output(std::string_view text) const;

    CScriptValue* root = nullptr;
    CScriptLexer* lexer = nullptr;
    std::vector<CScriptValue*> scopes;
    std::vector<std::string> callStack;
    CScriptValue* stringClass = nullptr;
    CScriptValue* objectClass = nullptr;
    CScriptValue* arrayClass = nullptr;

private:
    class Link; // a link held by the parser: owned or temporary
    class Nesting;

    void ParseStatement(bool& execute);
    void ParseBlock(bool& execute);
    // Statement forms apart from ParseStatement, whose frame stays small on
    // the recursive path.
    [[gnu::noinline]] void ParseVar(bool& execute);
    [[gnu::noinline]] void ParseIf(bool& execute);
    [[gnu::noinline]] void ParseReturn(bool& execute);
    [[gnu::noinline]] void ParseFunctionStatement(bool& execute);
    Link ParseAssignment(bool& execute);
    Link ParseConditional(bool& execute);
    Link ParseLogic(bool& execute);
    Link ParseComparison(bool& execute);
    Link ParseShift(bool& execute);
    Link ParseAdditive(bool& execute);
    Link ParseTerm(bool& execute);
    Link ParseUnary(bool& execute);
    Link ParseFactor(bool& execute);
    Link ParseVariable(bool& execute);
    Link ParseNew(bool& execute);
    Link ParseFunction();
    void ParseParameters(CScriptValue* function);
    Link CallFunction(bool& execute, Link& function, CScriptValue* parent);
    [[gnu::noinline]] void RunBody(bool& execute, const std::string& body);
    void ParseWhile(bool& execute);
    void ParseFor(bool& execute);
    [[noreturn]] void LoopFailed(const char* kind, const CScriptLexer& own);
    // The condition of an if or a loop: true only while executing and the
    // value holds.
    bool ParseCondition(bool& execute);
    // Makes a loop part the current lexer again, from its start.
    void Rewind(CScriptLexer& part);
    CScriptLink* LookupInScopes(std::string_view name) const;
    CScriptLink* LookupInPrototypes(const CScriptValue* value, std::string_view name) const;
    std::string ErrorText(const CScriptException& error, const CScriptLexer& script) const;

    // Starts the step count when no run is under way.
    void BeginRun();

    ScriptHeap heap_;
    ScriptOutput output_;
    int nesting_ = 0;
    ScriptLimits limits_;
    uint64_t steps_ = 0;
};

} // namespace extbin
