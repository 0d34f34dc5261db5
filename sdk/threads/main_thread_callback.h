// Work handed to the main thread: the callback object and the core's queue
// that runs it there.
#pragma once

#include "sdk/service/service.h"

// One piece of work for the main thread, run once, in the order it was
// queued. The queue holds a reference until the callback has run.
class main_thread_callback : public service_base {
    TAM_SERVICE_INTERFACE(main_thread_callback, service_base,
                          {0xF53D7B65, 0xC717, 0x44FA, {0x84, 0x6B, 0x1B, 0xDC, 0x88, 0xF2, 0x1A, 0xFA}})
public:
    // Position 3. Main thread.
    virtual void callback_run() = 0;
};

// The core's queue of main-thread work. The single service of its class.
class main_thread_queue : public service_base {
    TAM_SERVICE_INTERFACE(main_thread_queue, service_base,
                          {0x1131D64B, 0x04CB, 0x43EE, {0x95, 0xEB, 0x24, 0xD1, 0x8B, 0x75, 0x32, 0x48}})
public:
    // Position 3. Queues the callback and returns at once; it runs soon after
    // the message the main thread is handling. Any thread.
    virtual void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) = 0;
};

// Adds the synchronous call.
class main_thread_queue_v2 : public main_thread_queue {
    TAM_SERVICE_INTERFACE(main_thread_queue_v2, main_thread_queue,
                          {0x38986E70, 0xA333, 0x456D, {0x8F, 0xEE, 0x0A, 0xFB, 0xDF, 0xD4, 0xF9, 0x19}})
public:
    // Position 4. Runs the callback on the main thread and returns when it
    // has run; an exception it throws is rethrown here, on the caller's
    // thread. On the main thread it runs at once. From another thread the
    // caller blocks until the main thread gets to it, so it must not hold
    // anything the main thread waits for. Any thread.
    virtual void run_synchronously(service_ptr_t<main_thread_callback> callback) = 0;
};

// Queues the callback through the core's queue; the fatal check when the
// queue service is missing. Any thread.
void main_thread_callback_add(service_ptr_t<main_thread_callback> callback);
