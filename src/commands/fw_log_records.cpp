#include "commands/fw_log_records.h"

#include "common/console.h"

bool fw_log_record_writer(const uint8_t* message, size_t length, FILE* file, log_counters& counters) {
    uint8_t record[LOG_RECORD_MAX_SIZE];
    size_t record_length = make_log_record(console_out{}, message, length, counters, record);
    if (file == nullptr || record_length == 0) {
        return true;
    }
    if (fwrite(record, 1, record_length, file) < record_length) {
        console_printf("Error saving FW log message\r\n");
        return false;
    }
    return true;
}
