// The packet-capture library, loaded on first use. Only the Ethernet
// transport and its enumeration need it, so every other command runs without
// loading it (and the libraries it pulls in).
#pragma once

#include <atomic>

#include "common/console.h"

#include <pcap/pcap.h>

// The capture functions in use, resolved by name and typed from the
// library's header. All members are set once the library is loaded.
struct pcap_functions {
    decltype(&::pcap_findalldevs) findalldevs;
    decltype(&::pcap_freealldevs) freealldevs;
    decltype(&::pcap_create) create;
    decltype(&::pcap_set_timeout) set_timeout;
    decltype(&::pcap_set_promisc) set_promisc;
    decltype(&::pcap_set_immediate_mode) set_immediate_mode;
    decltype(&::pcap_set_snaplen) set_snaplen;
    decltype(&::pcap_set_buffer_size) set_buffer_size;
    decltype(&::pcap_activate) activate;
    decltype(&::pcap_setnonblock) setnonblock;
    decltype(&::pcap_get_selectable_fd) get_selectable_fd;
    decltype(&::pcap_sendpacket) sendpacket;
    decltype(&::pcap_next_ex) next_ex;
    decltype(&::pcap_geterr) geterr;
    decltype(&::pcap_statustostr) statustostr;
    decltype(&::pcap_close) close;
};

// The library's functions, loading libpcap.so.0.8 (then libpcap.so.1) at the
// first call; the library stays loaded for the life of the process. Null,
// after printing "Failed to load libpcap\n", when no file loads or a function
// is missing; a later call tries again.
// What loading the library keeps (part of the host record).
// `loaded` is set, with release order, once `functions` are complete and
// never changed again: a port that reads frames needs no lock to find them.
struct pcap_library_state {
    pcap_functions functions;
    std::atomic<bool> loaded;
};

[[nodiscard]] const pcap_functions* pcap_library(const console_out& out);

// Whether the library has been loaded by this process (tests).
[[nodiscard]] bool pcap_library_loaded();
