/*
 * Answers fields and functions from two maps and gives the tests a short way from script text to
 * result. run compiles a script, runs it with the given hook and returns the text; truth builds on
 * run by wrapping an expression in $if. The maps are read at run time, so a test fills them first.
 */
#include "player/titleformat/tests/support/tf_test_hook.h"

#include "player/titleformat/titleformat_compiler_impl.h"

namespace tf_test {

bool map_hook::process_field(titleformat_text_out* out, const char* name, std::size_t name_length,
                             bool& found) {
    const auto it = fields.find(std::string(name, name_length));
    // False means the name is unknown here. An empty field is different: it is handled, but found
    // stays false.
    if (it == fields.end()) return false;
    out->write(titleformat_inputtypes::meta, it->second.data(), it->second.size());
    found = !it->second.empty();
    return true;
}

bool map_hook::process_function(titleformat_text_out* out, const char* name, std::size_t name_length,
                                titleformat_hook_function_params* params, bool& found) {
    const auto it = functions.find(std::string(name, name_length));
    if (it == functions.end()) return false;
    std::string text = it->second;
    for (std::size_t i = 0; i < params->get_param_count(); ++i) {
        const char* arg;
        std::size_t length;
        params->get_param(i, arg, length);
        text += "<" + std::string(arg, length) + ">";
    }
    out->write(titleformat_inputtypes::unknown, text.data(), text.size());
    found = true;
    return true;
}

std::string run(const std::string& script, titleformat_hook* hook) {
    auto object = titleformat_compile(script.c_str());
    zcl::stringLite out;
    object->run(hook, out, nullptr);
    return std::string(out.view());
}

bool truth(const std::string& expr, titleformat_hook* hook) {
    return run("$if(" + expr + ",T,F)", hook) == "T";
}

std::string printable(const char* script) {
    std::string word;
    for (const char* p = script; *p; ++p) {
        const char c = *p;
        // Plain ASCII ranges do not depend on the locale, and each byte of a UTF-8 character
        // becomes its own underscore.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        word += plain ? c : '_';
    }
    return word;
}

} // namespace tf_test
