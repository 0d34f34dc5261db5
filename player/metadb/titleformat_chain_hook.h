// A title-formatting hook made of others: each field or function is offered
// to them in order until one answers. Holds up to 32 hooks (more are
// ignored), by pointer: they must outlive the chain. Owned by one thread.
#pragma once

#include <array>
#include <cstddef>

#include "sdk/titleformat/titleformat.h"

class titleformat_chain_hook final : public titleformat_hook {
public:
    // A null hook is skipped.
    void add(titleformat_hook* hook) {
        if (hook && m_count < m_hooks.size()) m_hooks[m_count++] = hook;
    }
    // The one hook itself when there is just one; else the chain.
    titleformat_hook* single_or_self() { return m_count == 1 ? m_hooks[0] : this; }
    bool process_field(titleformat_text_out* out, const char* name, std::size_t length,
                       bool& found) override {
        for (std::size_t i = 0; i < m_count; ++i) {
            found = false;
            if (m_hooks[i]->process_field(out, name, length, found)) return true;
        }
        return false;
    }
    bool process_function(titleformat_text_out* out, const char* name, std::size_t length,
                          titleformat_hook_function_params* params, bool& found) override {
        for (std::size_t i = 0; i < m_count; ++i) {
            found = false;
            if (m_hooks[i]->process_function(out, name, length, params, found)) return true;
        }
        return false;
    }

private:
    // Only the first m_count are ever read.
    std::array<titleformat_hook*, 32> m_hooks;
    std::size_t m_count = 0;
};
