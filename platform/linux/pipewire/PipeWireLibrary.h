#pragma once

#include <pipewire/pipewire.h>

// Debian's libpipewire-0.3, opened when the program first asks for it, so that a machine
// without it starts all the same and simply has no PipeWire devices. Only the functions the
// program calls are looked up; the rest of the interface is inline in the headers.
class PipeWireLibrary
{
public:
    // The library, loaded and initialised once for the whole process, or null when it is
    // missing or lacks one of the functions below.
    static const PipeWireLibrary* get();

    decltype (&::pw_thread_loop_new) thread_loop_new;
    decltype (&::pw_thread_loop_destroy) thread_loop_destroy;
    decltype (&::pw_thread_loop_start) thread_loop_start;
    decltype (&::pw_thread_loop_stop) thread_loop_stop;
    decltype (&::pw_thread_loop_lock) thread_loop_lock;
    decltype (&::pw_thread_loop_unlock) thread_loop_unlock;
    decltype (&::pw_thread_loop_wait) thread_loop_wait;
    decltype (&::pw_thread_loop_get_time) thread_loop_get_time;
    decltype (&::pw_thread_loop_timed_wait_full) thread_loop_timed_wait_full;
    decltype (&::pw_thread_loop_signal) thread_loop_signal;
    decltype (&::pw_thread_loop_get_loop) thread_loop_get_loop;
    decltype (&::pw_context_new) context_new;
    decltype (&::pw_context_destroy) context_destroy;
    decltype (&::pw_context_connect) context_connect;
    decltype (&::pw_core_disconnect) core_disconnect;
    decltype (&::pw_proxy_add_listener) proxy_add_listener;
    decltype (&::pw_proxy_destroy) proxy_destroy;
    decltype (&::pw_properties_new) properties_new;
    decltype (&::pw_properties_set) properties_set;
    decltype (&::pw_properties_setf) properties_setf;
    decltype (&::pw_stream_new) stream_new;
    decltype (&::pw_stream_destroy) stream_destroy;
    decltype (&::pw_stream_add_listener) stream_add_listener;
    decltype (&::pw_stream_connect) stream_connect;
    decltype (&::pw_stream_dequeue_buffer) stream_dequeue_buffer;
    decltype (&::pw_stream_queue_buffer) stream_queue_buffer;

private:
    PipeWireLibrary() = default;
    bool load();
};
