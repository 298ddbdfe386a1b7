// A flash call's part of a run record (ERASE, BURN, VERIFY, LOAD): from the
// call's request and result, for the tool's flash commands and the library's
// flash calls alike.
#pragma once

#include "flash/flash_report.h"
#include "report/run_record.h"

// Fills record.flash (the image's path, SHA-256 and size when it has one),
// record.chip when the call read the chip's identity, and record.error when
// the call failed. `operation` is "erase", "burn", "verify" or "load".
void record_flash_call(run_record& record, const char* operation, const flash_request& request,
                       const flash_result& result);
