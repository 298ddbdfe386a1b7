/*
 * Holds the one shared host record and a lock that its owning thread may enter again, with depth
 * counting the nested scopes.
 */
#include "transport/host_record.h"

namespace {

// Zero-filled, so that it costs a run nothing until its first use.
constinit host_record g_host{
    .lock = PTHREAD_MUTEX_INITIALIZER,
    .holder = 0,
    .depth = 0,
    .adapter = {},
    .pcap = {},
    .roots = {},
    .i2c = {},
};

unsigned long this_thread() {
    return static_cast<unsigned long>(pthread_self());
}

}  // namespace

host_record& host() {
    return g_host;
}

host_scope::host_scope() {
    // Only this thread ever stores its own id, so a match proves it already holds the lock.
    if (g_host.holder.load(std::memory_order_relaxed) == this_thread()) {
        ++g_host.depth;
        return;
    }
    (void)pthread_mutex_lock(&g_host.lock);
    g_host.holder.store(this_thread(), std::memory_order_relaxed);
    g_host.depth = 1;
}

host_scope::~host_scope() {
    if (--g_host.depth != 0) {
        return;
    }
    // Cleared before the unlock; afterwards it could erase the next owner's id.
    g_host.holder.store(0, std::memory_order_relaxed);
    (void)pthread_mutex_unlock(&g_host.lock);
}
