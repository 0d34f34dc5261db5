// Debug text: receivers that want the library's diagnostic lines, and the
// report made when a main-thread-only function runs on another thread.
#pragma once

namespace zcl {

// A global object that receives debug text. Each one links itself into one
// process-wide chain when constructed and unlinks itself when destroyed.
// Receivers are meant to be globals, built and destroyed while one thread
// runs; on_text may be called from any thread.
class debug_text_receiver {
public:
    debug_text_receiver();
    virtual ~debug_text_receiver();
    debug_text_receiver(const debug_text_receiver&) = delete;
    debug_text_receiver& operator=(const debug_text_receiver&) = delete;

    // One line of text, without a line break.
    virtual void on_text(const char* text) = 0;

private:
    friend void send_debug_text(const char* text);
    debug_text_receiver* m_next;
};

// Passes text to every receiver, newest first, and writes it with a line
// break to standard error.
void send_debug_text(const char* text);

// Reports "Error: this function can be called only from main thread." through
// send_debug_text and returns; what follows is the caller's decision.
void report_not_main_thread();

} // namespace zcl
