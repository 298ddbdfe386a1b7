// What the host shares among every port of a process: the loaded adapter
// and capture libraries, the one open I2C adapter, and where serial ports
// are looked for. One record behind one lock, zero-filled until first use
// and made without a constructor at start.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "transport/platform/adapter_library_state.h"
#include "transport/platform/pcap_library.h"
#include "transport/platform/serial_ports.h"

// One adapter is open at a time and a port is one of its 7-bit slave
// addresses: 128 ports at most.
constexpr size_t I2C_PORT_TABLE_SIZE = 128;

// The one adapter every I2C port goes through, and the ports attached to it.
// Every transfer on the adapter takes the host lock: ports of several
// sessions share its one handle.
struct i2c_host_state {
    int adapter_handle;  // -1 while no adapter is open; 0 before first use counts as -1
    bool adapter_open;   // adapter_handle is a handle
    uint8_t in_use[I2C_PORT_TABLE_SIZE];
    uint32_t devIdx[I2C_PORT_TABLE_SIZE];
};

struct host_record {
    pthread_mutex_t lock;
    std::atomic<unsigned long> holder;  // the thread that holds the lock, or 0
    unsigned depth;                     // host_scopes of the holder still open
    adapter_library_state adapter;
    pcap_library_state pcap;
    serial_roots roots;  // null members: the defaults
    i2c_host_state i2c;
};

// The host record. Take host_scope around every use.
[[nodiscard]] host_record& host();

// Holds the host lock for its life. A thread that holds it already may enter
// again (a holder that calls another holder).
struct host_scope {
    host_scope();
    ~host_scope();
    host_scope(const host_scope&) = delete;
    host_scope& operator=(const host_scope&) = delete;
};
