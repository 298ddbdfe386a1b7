// A folder that makes the capture library fail to load: files of the
// library's names that are another library, without the capture functions.
// Point LD_LIBRARY_PATH at it.
#pragma once

#include <string>

#include "support/process_runner.h"

struct unusable_pcap {
    temp_dir dir;
    bool ok = false;     // the folder is made
    std::string reason;  // otherwise why not (for GTEST_SKIP)
    unusable_pcap();
};
