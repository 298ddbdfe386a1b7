// The flash calls: ERASE, BURN, VERIFY and LOAD as sequences of stages on one
// port (chip poll, image check, file, ranges, idle wait, programming), and
// the whole-image check that comes before the port is opened. Each takes the
// port it runs on (its device index), the request's values and a report
// table, returns its result record and prints nothing: everything it says
// reaches the report table as events, in order, while it runs. The context
// and its buffers live on the call's stack.
#pragma once

#include <cstdint>

#include "flash/flash_engine.h"
#include "flash/flash_report.h"

// Checks the whole image file before anything is sent (check_fw_file): a
// damaged file fails in FLASH_STAGE_IMAGE_CHECK. A file that cannot be read
// passes, and fails when the sequence opens it.
[[nodiscard]] flash_result flash_check_image(const char* file_name, const flash_report& report);

// ERASE of request.bank, with request.eprom_leaf when given.
[[nodiscard]] flash_result flash_erase(port_object* port, const flash_request& request, const flash_report& report);

// BURN (FLASH_OP_BURN) or VERIFY (FLASH_OP_VERIFY) of request.file_name into
// request.bank, with its block size, EPROM leaf and partial ranges.
[[nodiscard]] flash_result flash_burn_verify(port_object* port, flash_op_code operation, const flash_request& request,
                                             const flash_report& report);

// LOAD of request.file_name: an Intel HEX image into the IRAM of a chip
// waiting for one, or the leaves of a UPT file into a running chip.
[[nodiscard]] flash_result flash_load(port_object* port, const flash_request& request, const flash_report& report);
