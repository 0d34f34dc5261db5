// Message boxes for the statistics tests: every box shown is recorded with
// its title, text, buttons and icon; a modal box returns the next scripted
// answer (0, closed without a button, when none is left), and an
// asynchronous one waits until the test answers it. Header only.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sdk/ui/popup_message.h"

namespace playcount_test {

struct shown_box {
    std::string title;
    std::string message;
    uint32_t buttons = 0;
    uint32_t icon = 0;
    bool async = false;
    service_ptr_t<completion_notify> reply;
};

class scripted_boxes : public popup_message_v3 {
public:
    void show_query_async(const query& q) override {
        boxes.push_back(record(q, true));
        boxes.back().reply = q.reply;
    }
    uint32_t show_query(const query& q) override {
        boxes.push_back(record(q, false));
        if (answers.empty()) return 0;
        const uint32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Answers the last asynchronous box with a button flag.
    void answer_last(uint32_t button) {
        for (auto it = boxes.rbegin(); it != boxes.rend(); ++it)
            if (it->async && it->reply.is_valid()) {
                service_ptr_t<completion_notify> reply = it->reply;
                it->reply.release();
                reply->on_completion(button);
                return;
            }
    }

    std::vector<shown_box> boxes;
    std::deque<uint32_t> answers;

private:
    static shown_box record(const query& q, bool async) {
        shown_box box;
        box.title = q.title ? q.title : "";
        box.message = q.message ? q.message : "";
        box.buttons = q.buttons;
        box.icon = q.icon;
        box.async = async;
        return box;
    }
};

} // namespace playcount_test
