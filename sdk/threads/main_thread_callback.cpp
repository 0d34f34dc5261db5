#include "sdk/threads/main_thread_callback.h"

#include "platform/shared/bugcheck.h"

void main_thread_callback_add(service_ptr_t<main_thread_callback> callback) {
    service_ptr_t<main_thread_queue> queue;
    if (!std_api_try_get(queue)) uBugCheck();
    queue->queue_main_thread_callback(std::move(callback));
}
