// A flash call's part of a run record (ERASE, BURN, VERIFY, LOAD): from the
// call's request and result, for the tool's flash commands and the library's
// flash calls alike.
#pragma once

#include "flash/flash_report.h"
#include "report/run_record.h"

// Fills record.flash (the image's path, SHA-256 and size when it has one;
// the block size, bytes written and stages of the result), record.chip when
// the call read the chip's identity, and record.error when the call failed:
// the stage it ended in and the result code of the request that failed, or
// "cancelled" without a code when it was stopped. A failed result that names
// no stage (the call never ran: its port did not open) records no error; the
// port's is there.
// `operation` is "erase", "burn", "verify" or "load".
void record_flash_call(run_record& record, const char* operation, const flash_request& request,
                       const flash_result& result);
