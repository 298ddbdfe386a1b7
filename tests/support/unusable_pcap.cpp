/*
 * Fills a temporary folder with copies of libdl under two file names of the capture library, so
 * the loader finds a valid library that lacks the capture functions. ok is set only once both
 * copies exist; otherwise reason tells why.
 */
#include "support/unusable_pcap.h"

#include <filesystem>
#include <system_error>

unusable_pcap::unusable_pcap() {
    const char* stand_in = "/lib/x86_64-linux-gnu/libdl.so.2";
    std::error_code error;
    if (!std::filesystem::exists(stand_in, error)) {
        reason = std::string("no stand-in library at ") + stand_in;
        return;
    }
    for (const char* name : {"libpcap.so.0.8", "libpcap.so.1"}) {
        if (!std::filesystem::copy_file(stand_in, dir.file(name), error)) {
            reason = "cannot copy " + std::string(stand_in) + ": " + error.message();
            return;
        }
    }
    ok = true;
}
