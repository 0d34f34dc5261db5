// The script executor: statements, expressions, calls, object creation and
// loops, parsed and run in one pass.
#include "plugins/video/extbin/script/script_engine.h"

#include <cstdio>

namespace extbin {

// A link the parser holds: a variable or member (owned by a value's list) or
// a temporary. It pins the link so that a script that unlinks it meanwhile
// (an array function on the array being assigned to) only detaches it; the
// last holder of a link that is no longer owned destroys it. When the link is
// a member of a temporary value, the handle also holds that value.
class CScriptEngine::Link {
public:
    Link() = default;
    // The pin keeps the link's memory alive while the handle exists. The holder is retained as
    // well, because a member's link goes away with the value whose list owns it.
    explicit Link(CScriptLink* link, CScriptValue* holder = nullptr) : link_(link) {
        ++link_->pins;
        if (holder) holder_ = holder->Retain();
    }
    // The new link belongs to no list, so the last handle to let go deletes it. A name on a
    // temporary matters: ParseAssignment uses it to create a global for an undeclared variable.
    static Link Temp(CScriptValue* value, std::string name = {}) {
        return Link(new CScriptLink(value, std::move(name)));
    }
    // The pin and the hold move with the pointers, so the counts stay as they are. The source must
    // be emptied, or its destructor would give both back a second time.
    Link(Link&& other) noexcept : link_(other.link_), holder_(other.holder_) {
        other.link_ = nullptr;
        other.holder_ = nullptr;
    }
    Link& operator=(Link&& other) noexcept {
        if (this != &other) {
            // The old link moves into a local that is destroyed at the end of the block, after the
            // new one is in place. The assigned link may depend on the old one, and releasing the
            // old one can destroy values.
            Link old(std::move(*this));
            link_ = other.link_;
            holder_ = other.holder_;
            other.link_ = nullptr;
            other.holder_ = nullptr;
        }
        return *this;
    }
    ~Link() { reset(); }
    void reset() {
        // The link is let go before the holder, since releasing the holder may destroy the list
        // that owns the link.
        if (link_ && --link_->pins == 0 && !link_->owned) delete link_;
        link_ = nullptr;
        if (holder_) holder_->Release();
        holder_ = nullptr;
    }
    CScriptLink* get() const { return link_; }
    CScriptLink* operator->() const { return link_; }
    CScriptValue* value() const { return link_->value; }
    // The result of an operator replaces the left operand: a variable is never
    // written, a temporary is reused.
    void Replace(CScriptValue* result) {
        if (link_->owned)
            *this = Temp(result);
        else
            link_->Rebind(result);
    }

private:
    CScriptLink* link_ = nullptr;
    CScriptValue* holder_ = nullptr;
};

// Counts nested parse operations; past the limit the script fails instead of
// exhausting the native stack. Statements, assignments, calls and bracketed
// literals are counted: every recursion of the parser passes through one of
// them, and a bracket nests ten parse levels deep. Each one is also a step
// of the run, and the point where the run's steps and the heap are held to
// their limits.
class CScriptEngine::Nesting {
public:
    explicit Nesting(CScriptEngine& engine) : depth_(engine.nesting_) {
        // Steps are counted even in skipped code, because parsing it costs time too.
        if (++engine.steps_ > engine.limits_.steps) throw CScriptException(kScriptStepsError);
        if (engine.heap_.Bytes() > engine.limits_.heapBytes) throw CScriptException(kScriptHeapError);
        if (++depth_ > kScriptNestingLimit) {
            // A constructor that throws gets no destructor call, so the count is taken back by
            // hand. The two checks above throw before the depth is raised and need no such step.
            --depth_;
            throw CScriptException(kScriptNestingError);
        }
    }
    ~Nesting() { --depth_; }

private:
    int& depth_;
};

namespace {

// Puts the engine's lexer back when a statement or call ends, also by an error.
class LexerRestore {
public:
    // Keeps a reference to the engine's lexer pointer, so the pointer can be switched several
    // times in between and still ends at the saved one.
    explicit LexerRestore(CScriptLexer*& slot) : slot_(slot), saved_(slot) {}
    ~LexerRestore() { slot_ = saved_; }

private:
    CScriptLexer*& slot_;
    CScriptLexer* saved_;
};

// The value comes back without a holder: the caller has to retain it, wrap it or append it to
// something that holds it.
CScriptValue* NewObject() {
    auto* value = new CScriptValue();
    value->kindBits = SCRIPTVAR_OBJECT;
    return value;
}

CScriptValue* NewKind(uint32_t kind) {
    auto* value = new CScriptValue();
    value->kindBits = kind;
    return value;
}

} // namespace

CScriptEngine::CScriptEngine() {
    // Names the heap that the values created below belong to. The entry points that create values
    // from outside a run open the same scope.
    ScriptHeap::Scope current(&heap_);
    root = NewObject()->Retain();
    // The engine keeps its own hold on the three class objects besides the one in root, so a
    // script that assigns to String or Array does not destroy the object that member lookup still
    // uses.
    stringClass = NewObject()->Retain();
    arrayClass = NewObject()->Retain();
    objectClass = NewObject()->Retain();
    root->AppendChild("String", stringClass);
    root->AppendChild("Array", arrayClass);
    root->AppendChild("Object", objectClass);
}

CScriptEngine::~CScriptEngine() {
    // Releasing can destroy values, so the heap has to be current here too. FreeAll comes last,
    // when the engine no longer uses any value it held.
    ScriptHeap::Scope current(&heap_);
    root->Release();
    stringClass->Release();
    arrayClass->Release();
    objectClass->Release();
    // What reference counting left: cycles and the scopes of failed calls.
    heap_.FreeAll();
}

void CScriptEngine::SetOutput(ScriptOutput output) {
    output_ = std::move(output);
}

// Without an output function the text goes to standard output, flushed at once.
void CScriptEngine::Output(std::string_view text) const {
    if (output_) {
        output_(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Adds the call stack, innermost call first: with f calling g, the line "1: g" precedes "0: f".
// The frames are still there because CallFunction pops them only when a call returns normally. The
// position is the one in the given script, not in the function body that failed.
std::string CScriptEngine::ErrorText(const CScriptException& error, const CScriptLexer& script) const {
    std::string text = "Error " + error.text;
    for (size_t i = callStack.size(); i-- > 0;)
        text += "\n" + std::to_string(i) + ": " + callStack[i];
    return text + " at " + script.PositionText();
}

// A lexer is set only while a script runs. A nested exec or eval therefore goes on with the outer
// run's step count and cannot gain a fresh allowance.
void CScriptEngine::BeginRun() {
    if (!lexer) steps_ = 0;
}

// Runs a script against the global scope. A nested call from exec replaces the scope list with
// root alone, so its text does not see the caller's local variables; the saved lexer and scopes
// are put back on success and on a script error.
void CScriptEngine::Execute(std::string_view script) {
    ScriptHeap::Scope current(&heap_);
    BeginRun();
    CScriptLexer* savedLexer = lexer;
    std::vector<CScriptValue*> savedScopes = scopes;
    CScriptLexer own(script);
    lexer = &own;
    // The call stack is not put back afterwards, which is why CallFunction tests it for empty
    // before popping.
    callStack.clear();
    scopes = {root};
    try {
        bool execute = true;
        // A return outside a function clears execute, so the remaining statements are parsed but
        // not run.
        while (lexer->token)
            ParseStatement(execute);
    } catch (const CScriptException& error) {
        // The text is built while the lexer and the call stack still describe the failure. The
        // lexer pointer is reset before the throw, because it points to a local that is about to
        // go.
        std::string text = ErrorText(error, own);
        lexer = savedLexer;
        scopes = std::move(savedScopes);
        throw CScriptException(std::move(text));
    }
    lexer = savedLexer;
    scopes = std::move(savedScopes);
}

// Evaluates expressions separated by semicolons and returns the last one: "1; 2; 3" gives 3, and
// empty text gives undefined. Statements such as var or if are not expressions and fail here.
std::unique_ptr<CScriptLink> CScriptEngine::EvaluateToLink(std::string_view script) {
    ScriptHeap::Scope current(&heap_);
    BeginRun();
    CScriptLexer* savedLexer = lexer;
    std::vector<CScriptValue*> savedScopes = scopes;
    CScriptLexer own(script);
    lexer = &own;
    callStack.clear();
    scopes = {root};
    Link result;
    try {
        bool execute = true;
        do {
            // Lets go of the previous value before the next expression runs, so that values nobody
            // uses do not pile up.
            result.reset();
            result = ParseAssignment(execute);
            if (lexer->token) lexer->Expect(';');
        } while (lexer->token);
    } catch (const CScriptException& error) {
        std::string text = ErrorText(error, own);
        lexer = savedLexer;
        scopes = std::move(savedScopes);
        throw CScriptException(std::move(text));
    }
    lexer = savedLexer;
    scopes = std::move(savedScopes);
    // The caller gets a link of its own, not the parsed one, which may belong to a variable's
    // list. The value itself is shared.
    return std::make_unique<CScriptLink>(result->value, result->name);
}

// Reads the descriptor with the script lexer. For "function String.indexOf(search)" it finds or
// creates the global String, then appends a native function "indexOf" with the parameter "search"
// to it. userData is stored as a bare pointer and must outlive the function.
void CScriptEngine::RegisterNative(std::string_view descriptor, ScriptNativeCallback callback,
                                   void* userData) {
    ScriptHeap::Scope current(&heap_);
    LexerRestore restore(lexer);
    CScriptLexer own(descriptor);
    lexer = &own;
    lexer->Expect(LEX_R_FUNCTION);
    std::string name = lexer->tokenText;
    lexer->Expect(LEX_ID);
    CScriptValue* base = root;
    while (lexer->token == '.') {
        lexer->Expect('.');
        CScriptLink* link = base->LookupChild(name);
        if (!link) link = base->AppendChild(name, NewObject());
        base = link->value;
        name = lexer->tokenText;
        lexer->Expect(LEX_ID);
    }
    ScriptValueRef function(NewKind(SCRIPTVAR_FUNCTION | SCRIPTVAR_NATIVE));
    function->SetNative(callback, userData);
    ParseParameters(function.get());
    base->AppendChild(name, function.get());
}

// --- statements --------------------------------------------------------------

void CScriptEngine::ParseStatement(bool& execute) {
    Nesting nesting(*this);
    switch (lexer->token) {
    case LEX_ID:
    case LEX_INT:
    case LEX_FLOAT:
    case LEX_STR:
    case '-': {
        ParseAssignment(execute);
        lexer->Expect(';');
        return;
    }
    case '{':
        ParseBlock(execute);
        return;
    case ';':
        lexer->Expect(';');
        return;
    case LEX_R_VAR:
        ParseVar(execute);
        return;
    case LEX_R_IF:
        ParseIf(execute);
        return;
    case LEX_R_WHILE:
        ParseWhile(execute);
        return;
    case LEX_R_FOR:
        ParseFor(execute);
        return;
    case LEX_R_RETURN:
        ParseReturn(execute);
        return;
    case LEX_R_FUNCTION:
        ParseFunctionStatement(execute);
        return;
    default:
        lexer->Expect(LEX_EOF);
        return;
    }
}

// Declares in the innermost scope. A dotted name such as "var a.b = 1" creates a if needed and
// then its member b.
void CScriptEngine::ParseVar(bool& execute) {
    lexer->Expect(LEX_R_VAR);
    while (lexer->token != ';') {
        Link link;
        // The variable exists before its initial value is parsed, so in "var x = x" the right side
        // finds this scope's x, not an outer one.
        if (execute) link = Link(scopes.back()->LookupOrAddChild(lexer->tokenText));
        lexer->Expect(LEX_ID);
        while (lexer->token == '.') {
            lexer->Expect('.');
            if (execute) {
                CScriptValue* base = link.value();
                link = Link(base->LookupOrAddChild(lexer->tokenText), base);
            }
            lexer->Expect(LEX_ID);
        }
        if (lexer->token == '=') {
            lexer->Expect('=');
            Link value = ParseAssignment(execute);
            // The variable shares the value, so two variables set from the same object see each
            // other's changes to its members.
            if (execute) link->Rebind(value.value());
        }
        if (lexer->token != ';') lexer->Expect(',');
    }
    lexer->Expect(';');
}

// Gives false in skipped code without looking at the value. That also ends a loop whose body has
// executed a return.
bool CScriptEngine::ParseCondition(bool& execute) {
    Link condition = ParseAssignment(execute);
    return execute && condition.value()->ToBool();
}

// The same captured text is read again for each round, so its lexer has to go back to the start
// before it becomes the current one.
void CScriptEngine::Rewind(CScriptLexer& part) {
    part.Reset();
    lexer = &part;
}

void CScriptEngine::ParseIf(bool& execute) {
    lexer->Expect(LEX_R_IF);
    lexer->Expect('(');
    bool holds = ParseCondition(execute);
    lexer->Expect(')');
    bool skip = false;
    // Both branches are parsed, and the one not taken gets a false flag of its own. The taken one
    // gets the caller's flag, so a return inside it reaches the enclosing code. In skipped code
    // holds is false and the else branch receives the caller's false flag.
    ParseStatement(holds ? execute : skip);
    if (lexer->token == LEX_R_ELSE) {
        lexer->Expect(LEX_R_ELSE);
        ParseStatement(holds ? skip : execute);
    }
}

// Stores the value in the "return" child that CallFunction puts into each call's scope, then
// clears execute so the rest of the body is skipped. RunBody sets the flag again when the body has
// ended. A bare return stores undefined.
void CScriptEngine::ParseReturn(bool& execute) {
    lexer->Expect(LEX_R_RETURN);
    Link result;
    if (lexer->token != ';') result = ParseAssignment(execute);
    if (execute) {
        if (CScriptLink* slot = scopes.back()->LookupChild("return"))
            slot->Rebind(result.get() ? result.value() : new CScriptValue());
        else
            Output("RETURN statement, but not in a function.\n");
        execute = false;
    }
    lexer->Expect(';');
}

// Defines the function in the innermost scope, so one defined inside another function is gone from
// lookup when that call ends.
void CScriptEngine::ParseFunctionStatement(bool& execute) {
    Link function = ParseFunction();
    if (execute) {
        if (function->name.empty())
            Output("Functions defined at statement-level are meant to have a name\n");
        else
            scopes.back()->SetChild(function->name, function.value());
    }
}

void CScriptEngine::ParseBlock(bool& execute) {
    lexer->Expect('{');
    if (execute) {
        // After a return the remaining statements are still parsed one by one with execute false,
        // which brings the lexer to the closing brace.
        while (lexer->token && lexer->token != '}')
            ParseStatement(execute);
        lexer->Expect('}');
        return;
    }
    // Skipped blocks are only counted through; strings are single tokens, so
    // braces inside them do not count.
    int depth = 1;
    // The opening brace is already counted. For "{ a { b } }" the depth goes 1, 2, 1, 0, and the
    // last step moves past the closing brace. Since nothing is parsed, a syntax error in a skipped
    // block shows only when the block is run.
    while (lexer->token && depth > 0) {
        if (lexer->token == '{') ++depth;
        if (lexer->token == '}') --depth;
        lexer->NextToken();
    }
}

// Does not return: it writes the global variables and the loop's position to the output, then
// throws.
void CScriptEngine::LoopFailed(const char* kind, const CScriptLexer& own) {
    std::string dump;
    root->Dump(dump, "", "");
    Output(dump);
    char head[64];
    std::snprintf(head, sizeof head, "%s Loop exceeded %d iterations at ", kind, LoopLimit);
    Output(std::string(head) + own.PositionText() + "\n");
    throw CScriptException("LOOP_ERROR");
}

// Goes through the condition and the body once in place, which is also the first round, and keeps
// their text as separate lexers. Later rounds replay those texts, while the outer lexer already
// stands behind the loop.
void CScriptEngine::ParseWhile(bool& execute) {
    CScriptLexer* own = lexer;
    LexerRestore restore(lexer);
    lexer->Expect(LEX_R_WHILE);
    lexer->Expect('(');
    const int32_t conditionStart = lexer->tokenStart;
    bool holds = ParseCondition(execute);
    // Taken when the condition has been parsed, so the part runs from its recorded start to where
    // the lexer stands now.
    auto conditionLexer = lexer->SubLexer(conditionStart);
    lexer->Expect(')');
    const int32_t bodyStart = lexer->tokenStart;
    bool skip = false;
    ParseStatement(holds ? execute : skip);
    auto bodyLexer = lexer->SubLexer(bodyStart);
    int counter = LoopLimit;
    while (holds && counter-- > 0) {
        Rewind(*conditionLexer);
        holds = ParseCondition(execute);
        if (holds) {
            Rewind(*bodyLexer);
            ParseStatement(execute);
        }
    }
    // The current lexer is one of the local parts by now. The outer one must be back before they
    // are destroyed and before the statement that follows is parsed.
    lexer = own;
    if (counter <= 0) LoopFailed("WHILE", *own);
}

// Works like ParseWhile, with a third captured part for the step. The initial part is parsed as a
// statement, which consumes the first semicolon itself and may be just ";". The condition and the
// step cannot be left out, since an expression is expected there.
void CScriptEngine::ParseFor(bool& execute) {
    CScriptLexer* own = lexer;
    LexerRestore restore(lexer);
    lexer->Expect(LEX_R_FOR);
    lexer->Expect('(');
    ParseStatement(execute);
    const int32_t conditionStart = lexer->tokenStart;
    bool holds = ParseCondition(execute);
    auto conditionLexer = lexer->SubLexer(conditionStart);
    lexer->Expect(';');
    const int32_t stepStart = lexer->tokenStart;
    {
        bool skip = false;
        // The step stands before the body in the text but runs after it, so it is first parsed
        // without effect to find its end.
        ParseAssignment(skip);
    }
    auto stepLexer = lexer->SubLexer(stepStart);
    lexer->Expect(')');
    const int32_t bodyStart = lexer->tokenStart;
    bool skip = false;
    ParseStatement(holds ? execute : skip);
    auto bodyLexer = lexer->SubLexer(bodyStart);
    auto step = [&] {
        Rewind(*stepLexer);
        ParseAssignment(execute);
    };
    // Finishes the first round, whose body ran in place above. The loop below then starts each
    // round with the condition.
    if (holds) step();
    int counter = LoopLimit;
    while (execute && holds && counter-- > 0) {
        Rewind(*conditionLexer);
        holds = ParseCondition(execute);
        if (execute && holds) {
            Rewind(*bodyLexer);
            ParseStatement(execute);
        }
        if (execute && holds) step();
    }
    lexer = own;
    if (counter <= 0) LoopFailed("FOR", *own);
}

// --- expressions -------------------------------------------------------------

CScriptEngine::Link CScriptEngine::ParseAssignment(bool& execute) {
    Nesting nesting(*this);
    Link left = ParseConditional(execute);
    const int32_t op = lexer->token;
    if (op != '=' && op != LEX_PLUSEQUAL && op != LEX_MINUSEQUAL) return left;
    // An unowned link is a temporary. One with a name comes from ParseVariable for an unknown
    // variable and becomes a global; one without a name is reported, and the assignment changes
    // only the temporary.
    if (execute && !left->owned) {
        if (!left->name.empty())
            left = Link(root->SetChild(left->name, left.value())); // an undeclared variable becomes a global
        else
            Output("Trying to assign to an un-named type\n");
    }
    lexer->NextToken();
    Link right = ParseAssignment(execute);
    if (execute) {
        // Plain assignment shares the right side's value. The compound forms bind a new value, so
        // another variable that shared the old one keeps it: after b = a and a += 1, b is
        // unchanged.
        if (op == '=')
            left->Rebind(right.value());
        else
            left->Rebind(left.value()->ApplyOperator(right.value(), op == LEX_PLUSEQUAL ? '+' : '-'));
    }
    return left;
}

// Both branches are parsed but only the chosen one is executed, so the other has no side effects.
// Each branch is a full assignment expression, which lets conditionals nest.
CScriptEngine::Link CScriptEngine::ParseConditional(bool& execute) {
    Link condition = ParseLogic(execute);
    if (lexer->token != '?') return condition;
    lexer->Expect('?');
    bool skip = false;
    if (!execute) {
        condition.reset();
        ParseAssignment(skip);
        lexer->Expect(':');
        ParseAssignment(skip);
        return Link::Temp(new CScriptValue());
    }
    const bool holds = condition.value()->ToBool();
    condition.reset();
    if (holds) {
        Link chosen = ParseAssignment(execute);
        lexer->Expect(':');
        ParseAssignment(skip);
        return chosen;
    }
    ParseAssignment(skip);
    lexer->Expect(':');
    return ParseAssignment(execute);
}

// The five operators share one level and group from left to right, so "a || b && c" means "(a ||
// b) && c".
CScriptEngine::Link CScriptEngine::ParseLogic(bool& execute) {
    Link left = ParseComparison(execute);
    for (;;) {
        int32_t op = lexer->token;
        if (op != '&' && op != '|' && op != '^' && op != LEX_ANDAND && op != LEX_OROR) return left;
        lexer->NextToken();
        const bool logical = op == LEX_ANDAND || op == LEX_OROR;
        bool skipRight = false;
        if (op == LEX_ANDAND) {
            op = '&';
            skipRight = !left.value()->ToBool();
        } else if (op == LEX_OROR) {
            op = '|';
            // When the left side decides, the right one is skipped and the left value goes on
            // unconverted: "5 || x" gives 5. Otherwise both sides become 0 or 1 before the bit
            // operator is applied, so "0 || 7" gives 1.
            skipRight = left.value()->ToBool();
        }
        bool skip = false;
        Link right = ParseComparison(skipRight ? skip : execute);
        if (execute && !skipRight) {
            if (logical) {
                left.Replace(new CScriptValue(static_cast<int32_t>(left.value()->ToBool())));
                right.Replace(new CScriptValue(static_cast<int32_t>(right.value()->ToBool())));
            }
            left.Replace(left.value()->ApplyOperator(right.value(), op));
        }
    }
}

CScriptEngine::Link CScriptEngine::ParseComparison(bool& execute) {
    Link left = ParseShift(execute);
    for (;;) {
        const int32_t op = lexer->token;
        if (op != LEX_EQUAL && op != LEX_NEQUAL && op != LEX_TYPEEQUAL && op != LEX_NTYPEEQUAL && op != '<' &&
            op != LEX_LEQUAL && op != '>' && op != LEX_GEQUAL)
            return left;
        lexer->NextToken();
        Link right = ParseShift(execute);
        if (execute) left.Replace(left.value()->ApplyOperator(right.value(), op));
    }
}

// The right operand is a whole assignment expression, so the shift takes everything after it: "1
// << 2 + 1" gives 8.
CScriptEngine::Link CScriptEngine::ParseShift(bool& execute) {
    Link left = ParseAdditive(execute);
    const int32_t op = lexer->token;
    if (op != LEX_LSHIFT && op != LEX_RSHIFT && op != LEX_RSHIFTUNSIGNED) return left;
    lexer->NextToken();
    Link right = ParseAssignment(execute);
    if (execute) {
        // Only the low five bits count, so a shift by 33 shifts by 1; C++ leaves shifts by 32 or
        // more undefined. The casts to unsigned make >>> fill with zeros: -8 >> 28 gives -1, while
        // -8 >>> 28 gives 15.
        const int count = right.value()->ToInt() & 31;
        const int32_t value = left.value()->ToInt();
        int32_t result;
        if (op == LEX_LSHIFT)
            result = static_cast<int32_t>(static_cast<uint32_t>(value) << count);
        else if (op == LEX_RSHIFT)
            result = value >> count;
        else
            result = static_cast<int32_t>(static_cast<uint32_t>(value) >> count);
        left.Replace(new CScriptValue(result));
    }
    return left;
}

// A leading minus covers the whole first term and is computed as a subtraction from zero: "-2 * 3
// + 1" is (0 - 6) + 1 = -5.
CScriptEngine::Link CScriptEngine::ParseAdditive(bool& execute) {
    const bool negate = lexer->token == '-';
    if (negate) lexer->NextToken();
    Link left = ParseTerm(execute);
    if (negate && execute) {
        ScriptValueRef zero(new CScriptValue(0));
        left.Replace(zero->ApplyOperator(left.value(), '-'));
    }
    for (;;) {
        const int32_t op = lexer->token;
        if (op == '+' || op == '-') {
            lexer->NextToken();
            Link right = ParseTerm(execute);
            if (execute) left.Replace(left.value()->ApplyOperator(right.value(), op));
        } else if (op == LEX_PLUSPLUS || op == LEX_MINUSMINUS) {
            lexer->NextToken();
            if (execute) {
                // Held because the rebinding may drop the last other hold on the old value, which
                // is still needed as the result. With x at 5, x++ binds x to a new 6 and the
                // expression goes on with 5.
                ScriptValueRef old(left.value());
                ScriptValueRef one(new CScriptValue(1));
                left->Rebind(old->ApplyOperator(one.get(), op == LEX_PLUSPLUS ? '+' : '-'));
                left = Link::Temp(old.get()); // postfix: the old value goes on
            }
        } else {
            return left;
        }
    }
}

CScriptEngine::Link CScriptEngine::ParseTerm(bool& execute) {
    Link left = ParseUnary(execute);
    for (;;) {
        const int32_t op = lexer->token;
        if (op != '*' && op != '/' && op != '%') return left;
        lexer->NextToken();
        Link right = ParseUnary(execute);
        if (execute) left.Replace(left.value()->ApplyOperator(right.value(), op));
    }
}

// Negation is the comparison with 0, so it follows the rules of the script's == operator.
CScriptEngine::Link CScriptEngine::ParseUnary(bool& execute) {
    if (lexer->token != '!') return ParseFactor(execute);
    lexer->NextToken();
    Link operand = ParseFactor(execute);
    if (execute) {
        ScriptValueRef zero(new CScriptValue(0));
        operand.Replace(operand.value()->ApplyOperator(zero.get(), LEX_EQUAL));
    }
    return operand;
}

// Parses a literal, variable, function or bracketed expression. Simple literals are created even
// in skipped code, but arrays and objects are filled only while executing.
CScriptEngine::Link CScriptEngine::ParseFactor(bool& execute) {
    switch (lexer->token) {
    case '(': {
        Nesting nesting(*this);
        lexer->Expect('(');
        Link inner = ParseAssignment(execute);
        lexer->Expect(')');
        // Returns the inner link itself, so a variable in parentheses can still be assigned to.
        return inner;
    }
    case LEX_ID:
        return ParseVariable(execute);
    case LEX_INT:
    case LEX_FLOAT: {
        Link literal = Link::Temp(new CScriptValue(
            lexer->tokenText, lexer->token == LEX_INT ? SCRIPTVAR_INTEGER : SCRIPTVAR_DOUBLE));
        lexer->NextToken();
        return literal;
    }
    case LEX_STR: {
        Link literal = Link::Temp(new CScriptValue(std::string_view(lexer->tokenText)));
        lexer->NextToken();
        return literal;
    }
    case LEX_R_TRUE:
    case LEX_R_FALSE: {
        // The script has no separate boolean here: true and false are the integers 1 and 0.
        const int32_t truth = lexer->token == LEX_R_TRUE;
        lexer->NextToken();
        return Link::Temp(new CScriptValue(truth));
    }
    case LEX_R_NULL:
        lexer->NextToken();
        return Link::Temp(NewKind(SCRIPTVAR_NULL));
    case LEX_R_UNDEFINED:
        lexer->NextToken();
        return Link::Temp(new CScriptValue());
    case '[': {
        Nesting nesting(*this);
        lexer->Expect('[');
        Link array = Link::Temp(NewKind(SCRIPTVAR_ARRAY));
        int32_t index = 0;
        while (lexer->token != ']') {
            Link element = ParseAssignment(execute);
            // Elements are children named "0", "1" and so on, and they share the value of the
            // expression. A comma before the closing bracket adds no element.
            if (execute) array.value()->AppendChild(FormatDecimal(index), element.value());
            ++index;
            if (lexer->token != ']') lexer->Expect(',');
        }
        lexer->Expect(']');
        return array;
    }
    case '{': {
        Nesting nesting(*this);
        lexer->Expect('{');
        Link object = Link::Temp(NewObject());
        while (lexer->token != '}') {
            // Copied before Expect, which moves the lexer to the next token and replaces the text.
            const std::string name = lexer->tokenText;
            if (lexer->token == LEX_STR)
                lexer->Expect(LEX_STR);
            else
                lexer->Expect(LEX_ID);
            lexer->Expect(':');
            Link member = ParseAssignment(execute);
            if (execute) object.value()->AppendChild(name, member.value());
            if (lexer->token != '}') lexer->Expect(',');
        }
        lexer->Expect('}');
        return object;
    }
    case LEX_R_FUNCTION: {
        Link function = ParseFunction();
        if (!function->name.empty())
            Output("Functions not defined at statement-level are not meant to have a name");
        return function;
    }
    case LEX_R_NEW:
        return ParseNew(execute);
    default:
        // At the end of the text a missing operand reads as undefined, and the
        // parse fails at the next token it expects.
        lexer->Expect(LEX_EOF);
        return Link::Temp(new CScriptValue());
    }
}

// Follows a name through any chain of calls, members and indexes. The link it returns is the real
// variable or member where there is one, so that the caller can assign to it.
CScriptEngine::Link CScriptEngine::ParseVariable(bool& execute) {
    Link link;
    if (!execute) {
        link = Link::Temp(new CScriptValue());
    } else if (CScriptLink* found = LookupInScopes(lexer->tokenText)) {
        link = Link(found);
    } else {
        // Not added anywhere: an assignment makes it a global, a read leaves
        // nothing behind.
        link = Link::Temp(new CScriptValue(), lexer->tokenText);
    }
    lexer->Expect(LEX_ID);
    // The value before the last dot or bracket, passed to a call as "this". For "a.b.f()" it is
    // the value of a.b. It is held because the link moves on to the member.
    ScriptValueRef parent;
    while (lexer->token == '(' || lexer->token == '.' || lexer->token == '[') {
        if (lexer->token == '(') {
            link = CallFunction(execute, link, parent.get());
        } else if (lexer->token == '.') {
            lexer->Expect('.');
            if (execute) {
                const std::string& name = lexer->tokenText;
                CScriptValue* base = link.value();
                Link child;
                // The order decides what a name means: the value's own member hides an inherited
                // one, and both hide the built-in length. A name found nowhere is added as an
                // undefined member, so even reading it leaves a child behind.
                if (CScriptLink* own = base->LookupChild(name))
                    child = Link(own, base);
                else if (CScriptLink* inherited = LookupInPrototypes(base, name))
                    child = Link(inherited);
                else if (base->IsArray() && name == "length")
                    child = Link::Temp(new CScriptValue(base->ArrayLength()));
                else if (base->IsString() && name == "length")
                    child = Link::Temp(new CScriptValue(static_cast<int32_t>(base->text.size())));
                else
                    child = Link(base->AppendChild(name, nullptr), base);
                parent.Reset(base);
                link = std::move(child);
            }
            lexer->Expect(LEX_ID);
        } else {
            lexer->Expect('[');
            Link index = ParseAssignment(execute);
            lexer->Expect(']');
            if (execute) {
                // Read only after the index has been evaluated, because that expression may rebind
                // the variable. Indexes are looked up as text, so a[1] and a["1"] are the same
                // member; prototypes are not searched.
                CScriptValue* base = link.value();
                Link child(base->LookupOrAddChild(index.value()->ToText()), base);
                // The value may be held only through the old link, so the child and the parent
                // take their holds before the link is replaced.
                parent.Reset(base);
                link = std::move(child);
            }
        }
    }
    return link;
}

CScriptEngine::Link CScriptEngine::ParseNew(bool& execute) {
    lexer->Expect(LEX_R_NEW);
    const std::string name = lexer->tokenText;
    if (!execute) {
        lexer->NextToken();
        if (lexer->token == '(') {
            lexer->Expect('(');
            lexer->Expect(')');
        }
        return Link::Temp(new CScriptValue());
    }
    CScriptLink* found = LookupInScopes(name);
    if (!found) {
        Output(name + " is not a valid class name");
        return Link::Temp(new CScriptValue());
    }
    // The link and the value are both held, since a constructor may rebind or remove the name it
    // was called by.
    Link classLink(found);
    ScriptValueRef classValue(found->value);
    lexer->NextToken();
    Link object = Link::Temp(NewObject());
    if (classValue->IsFunction()) {
        // The new object is the constructor's "this". What the constructor returns is dropped, so
        // the expression gives the object itself.
        CallFunction(execute, classLink, object.value());
    } else {
        // The class object is shared through "prototype", not copied: members added to it later
        // are found through existing objects too.
        object.value()->AppendChild("prototype", classValue.get());
        if (lexer->token == '(') {
            lexer->Expect('(');
            lexer->Expect(')');
        }
    }
    return object;
}

// Keeps the body as text, braces included, and RunBody parses it again on each call. The body is
// only skipped here, so most errors in it appear when the function is called.
CScriptEngine::Link CScriptEngine::ParseFunction() {
    lexer->Expect(LEX_R_FUNCTION);
    std::string name;
    if (lexer->token != '(') {
        name = lexer->tokenText;
        lexer->Expect(LEX_ID);
    }
    Link function = Link::Temp(NewKind(SCRIPTVAR_FUNCTION), name);
    ParseParameters(function.value());
    const int32_t bodyStart = lexer->tokenStart;
    bool skip = false;
    ParseBlock(skip);
    function.value()->text = lexer->SubText(bodyStart);
    // The text was written directly into the value, so the value has to be told about the change.
    function.value()->TextChanged();
    return function;
}

// Parameters are stored as children of the function value, in order. CallFunction reads the names
// back from there.
void CScriptEngine::ParseParameters(CScriptValue* function) {
    lexer->Expect('(');
    while (lexer->token != ')') {
        const std::string name = lexer->tokenText;
        lexer->Expect(LEX_ID);
        function->SetChild(name, nullptr);
        if (lexer->token != ')') lexer->Expect(',');
    }
    lexer->Expect(')');
}

// Evaluates the arguments in the caller's scope, then pushes a new scope holding "this", the
// parameters and a "return" slot. Native and script functions both leave their result in that
// slot. In skipped code the arguments are only parsed and the function's link goes back unchanged.
CScriptEngine::Link CScriptEngine::CallFunction(bool& execute, Link& function, CScriptValue* parent) {
    Nesting nesting(*this);
    if (!execute) {
        lexer->Expect('(');
        while (lexer->token != ')') {
            ParseAssignment(execute);
            if (lexer->token != ')') lexer->Expect(',');
        }
        lexer->Expect(')');
        if (lexer->token == '{') ParseBlock(execute);
        return std::move(function);
    }
    // Held for the call: an argument may rebind the variable that names it.
    ScriptValueRef callee(function.value());
    if (!callee->IsFunction()) throw CScriptException("Expecting '" + function->name + "' to be a function");
    lexer->Expect('(');
    ScriptValueRef scope(NewKind(SCRIPTVAR_FUNCTION));
    if (parent) scope->SetChild("this", parent);
    std::vector<std::string> parameters;
    // The names are copied first, because evaluating an argument can run script code that changes
    // the function value.
    for (CScriptLink* p = callee->firstChild; p; p = p->next)
        parameters.push_back(p->name);
    for (const std::string& parameter : parameters) {
        // Each parameter needs an argument, since an expression is expected here even at the
        // closing parenthesis.
        Link argument = ParseAssignment(execute);
        if (execute) {
            // Basic values are cloned, so the function gets its own copy; objects and arrays are
            // shared with the caller and can be changed by the function.
            if (argument.value()->IsBasic())
                scope->AppendChild(parameter, argument.value()->Clone());
            else
                scope->AppendChild(parameter, argument.value());
        }
        if (lexer->token != ')') lexer->Expect(',');
    }
    while (lexer->token != ')') {
        // Arguments beyond the parameters are evaluated for their effects and then dropped.
        ParseAssignment(execute);
        if (lexer->token != ')') lexer->Expect(',');
    }
    lexer->Expect(')');
    scope->AppendChild("return", nullptr);
    // Pushed only now, so that names in the arguments are looked up in the caller's scopes. The
    // list holds bare pointers; the local reference keeps the scope alive during the call.
    scopes.push_back(scope.get());
    callStack.push_back(function->name + " from " + lexer->PositionText());
    if (callee->IsNative()) {
        if (callee->nativeCallback) callee->nativeCallback(scope.get(), callee->nativeUserData);
    } else {
        RunBody(execute, callee->text);
    }
    // A native such as exec runs a nested script that clears the call stack, so there may be
    // nothing left to pop.
    if (!callStack.empty()) callStack.pop_back();
    if (!scopes.empty()) scopes.pop_back();
    CScriptLink* returned = scope->LookupChild("return");
    // The result takes hold of the value before the slot is unlinked, since the slot may be its
    // only other holder.
    Link result = Link::Temp(returned ? returned->value : new CScriptValue());
    scope->UnlinkChild(returned);
    return result;
}

// Parses the stored text with a lexer of its own and puts the caller's back afterwards, also on an
// error. Only executing calls come here, so setting the flag to true restores what the caller had.
void CScriptEngine::RunBody(bool& execute, const std::string& body) {
    CScriptLexer own(body);
    LexerRestore restore(lexer);
    lexer = &own;
    ParseBlock(execute);
    execute = true; // a return cleared it
}

// Searches from the innermost call outwards to the globals. The list holds the scopes of all calls
// in progress, so a function also sees the local variables of its callers.
CScriptLink* CScriptEngine::LookupInScopes(std::string_view name) const {
    for (size_t i = scopes.size(); i-- > 0;)
        if (CScriptLink* link = scopes[i]->LookupChild(name)) return link;
    return nullptr;
}

// Searches the chain of "prototype" members first, then the String or Array class that fits the
// value's kind, and Object last. The value's own members are not searched here; ParseVariable has
// tried them before.
CScriptLink* CScriptEngine::LookupInPrototypes(const CScriptValue* value, std::string_view name) const {
    // A chain that leads back to itself ends after as many steps as values nest.
    CScriptLink* prototype = value->LookupChild("prototype");
    for (int steps = 0; prototype && steps < kScriptNestingLimit; ++steps) {
        if (CScriptLink* member = prototype->value->LookupChild(name)) return member;
        prototype = prototype->value->LookupChild("prototype");
    }
    if (value->IsString())
        if (CScriptLink* member = stringClass->LookupChild(name)) return member;
    if (value->IsArray())
        if (CScriptLink* member = arrayClass->LookupChild(name)) return member;
    return objectClass->LookupChild(name);
}

} // namespace extbin
