#include "platform/linux/pipewire/PipeWireLibrary.h"

#include <dlfcn.h>

namespace
{
template <typename Function>
bool find (void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function> (dlsym (handle, name));
    return function != nullptr;
}
} // namespace

bool PipeWireLibrary::load()
{
    // Never closed: the library keeps threads and plug-ins of its own for the life of the process.
    void* handle = dlopen ("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return false;

    decltype (&::pw_init) init = nullptr;
    const bool complete = find (handle, "pw_init", init)
        && find (handle, "pw_thread_loop_new", thread_loop_new)
        && find (handle, "pw_thread_loop_destroy", thread_loop_destroy)
        && find (handle, "pw_thread_loop_start", thread_loop_start)
        && find (handle, "pw_thread_loop_stop", thread_loop_stop)
        && find (handle, "pw_thread_loop_lock", thread_loop_lock)
        && find (handle, "pw_thread_loop_unlock", thread_loop_unlock)
        && find (handle, "pw_thread_loop_wait", thread_loop_wait)
        && find (handle, "pw_thread_loop_get_time", thread_loop_get_time)
        && find (handle, "pw_thread_loop_timed_wait_full", thread_loop_timed_wait_full)
        && find (handle, "pw_thread_loop_signal", thread_loop_signal)
        && find (handle, "pw_thread_loop_get_loop", thread_loop_get_loop)
        && find (handle, "pw_context_new", context_new)
        && find (handle, "pw_context_destroy", context_destroy)
        && find (handle, "pw_context_connect", context_connect)
        && find (handle, "pw_core_disconnect", core_disconnect)
        && find (handle, "pw_proxy_add_listener", proxy_add_listener)
        && find (handle, "pw_proxy_destroy", proxy_destroy)
        && find (handle, "pw_properties_new", properties_new)
        && find (handle, "pw_properties_set", properties_set)
        && find (handle, "pw_properties_setf", properties_setf)
        && find (handle, "pw_stream_new", stream_new)
        && find (handle, "pw_stream_destroy", stream_destroy)
        && find (handle, "pw_stream_add_listener", stream_add_listener)
        && find (handle, "pw_stream_connect", stream_connect)
        && find (handle, "pw_stream_dequeue_buffer", stream_dequeue_buffer)
        && find (handle, "pw_stream_queue_buffer", stream_queue_buffer);
    if (! complete)
        return false;

    init (nullptr, nullptr);
    return true;
}

const PipeWireLibrary* PipeWireLibrary::get()
{
    static const PipeWireLibrary* const library = [] () -> const PipeWireLibrary* {
        static PipeWireLibrary loaded;
        return loaded.load() ? &loaded : nullptr;
    }();
    return library;
}
