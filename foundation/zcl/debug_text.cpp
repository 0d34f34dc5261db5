/*
 * Keeps a chain of receivers, newest at the head, and passes each text along it before writing the
 * line to standard error.
 */
#include "foundation/zcl/debug_text.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace zcl {
namespace {

debug_text_receiver* g_receivers = nullptr;

} // namespace

debug_text_receiver::debug_text_receiver() : m_next(g_receivers) {
    g_receivers = this;
}

debug_text_receiver::~debug_text_receiver() {
    // Walks the pointers that lead to the nodes rather than the nodes, so unlinking the head needs
    // no special case.
    for (debug_text_receiver** link = &g_receivers; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
}

void send_debug_text(const char* text) {
    for (debug_text_receiver* r = g_receivers; r != nullptr; r = r->m_next)
        r->on_text(text);
    std::string line(text);
    line += '\n';
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written; // diagnostics only
}

void report_not_main_thread() {
    send_debug_text("Error: this function can be called only from main thread.");
}

} // namespace zcl
