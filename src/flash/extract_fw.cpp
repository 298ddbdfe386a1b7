/*
 * Prints a notice and returns 2 without using the file name.
 */
#include "flash/extract_fw.h"

#include "common/console.h"

int extract_fw_command(const char* file_name) {
    (void)file_name;
    console_printf("EXTRACT-FW is not available in this build\n");
    return 2;
}
