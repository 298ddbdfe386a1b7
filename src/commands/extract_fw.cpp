#include "commands/extract_fw.h"

#include "commands/flash_report_printer.h"
#include "commands/run_report.h"
#include "common/console.h"
#include "flash/bank_table.h"
#include "flash/intel_hex.h"
#include "protocol/fw_identity.h"

namespace {

void append_identity(text_line& line, const fw_identity& identity) {
    char text[96];
    size_t length = format_fw_identity(identity, text, sizeof text);
    // The returned length bounds what is copied, so this append does not depend on a terminating
    // zero.
    line_append(line, "%.*s", static_cast<int>(length), text);
}

// The listing of an image described by a single entry.
void print_single_entry(text_line& line, const bank_entry& entry) {
    line_append(line, entry.is_upt ? "[UPT]: " : "[FW]: ");
    append_identity(line, entry.identity);
    if (entry.is_upt) {
        line_append(line, "Setup: %d   Device   : %d \n", entry.setup, entry.device);
        line_append(line, "Board: %d   File Ver.: %d \n", entry.board, entry.file_version);
    }
}

// One bank of a table of several, followed by an empty line.
void print_table_entry(text_line& line, const bank_entry& entry) {
    if (entry.is_upt) {
        line_append(line, "Bank %d [UPT] [parent: %d]: ", static_cast<int>(entry.number),
                    static_cast<int>(entry.ParentBankNumber));
    } else {
        line_append(line, "Bank %d [FW]             : ", static_cast<int>(entry.number));
    }
    // A bank can be in the table without having an image in the file; its identity and UPT fields
    // are then left out, but the empty line still follows.
    if (!entry.exists) {
        line_append(line, "Image doesn't exist in the file\n");
    } else {
        append_identity(line, entry.identity);
        if (entry.is_upt) {
            line_append(line, "                   Setup: %d   Device   : %d \n", entry.setup, entry.device);
            line_append(line, "                   Board: %d   File Ver.: %d \n", entry.board, entry.file_version);
        }
    }
    line_append(line, "\n");
}

// EXTRACT-FW reads a file and no port: a failure's record names the file
// that would not open or the image that could not be read or described.
void record_extract_failure(record_stage stage) {
    if (run_record* record = tool_record(); record != nullptr) {
        record_failure(record->error, stage);
    }
}

}  // namespace

int extract_fw_command(const char* file_name) {
    const flash_report& report = console_flash_report();
    if (check_fw_file(file_name, report) != 0) {
        record_extract_failure(RECORD_STAGE_IMAGE_CHECK);
        return 2;
    }
    image_description description{};
    fw_file file;
    int status = open_fw_file(file_name, file, report);
    if (status != 0) {
        record_extract_failure(RECORD_STAGE_FILE);
    } else {
        status = describe_open_fw_file(file, file_name, description, report);
        if (status != 0) {
            record_extract_failure(RECORD_STAGE_IMAGE_CHECK);
        }
    }
    if (status != 0) {
        console_printf("Failed to extract FW info \n");
        return status;
    }
    text_line line;
    line_reset(line);
    if (description.count == 1) {
        print_single_entry(line, description.entries[0]);
        line_write(line);
        return 0;
    }
    for (uint32_t i = 0; i < description.count; ++i) {
        print_table_entry(line, description.entries[i]);
        line_write(line);
    }
    return 0;
}
