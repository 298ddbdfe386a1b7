#include "transport/host_record.h"

namespace {

constinit host_record g_host{
    .lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP,
    .adapter = {},
    .pcap = {},
    .roots = {},
    .i2c = {},
};

}  // namespace

host_record& host() {
    return g_host;
}

host_scope::host_scope() {
    (void)pthread_mutex_lock(&g_host.lock);
}

host_scope::~host_scope() {
    (void)pthread_mutex_unlock(&g_host.lock);
}
