/* A client of the library written in C, as the README shows one: the header
 * compiles as C and the calls link from C. */
#include "lib/c_client.h"

#include <string.h>

#include "kestrum/kestrum.h"

int c_client_identity(const char* port_word, char* text, size_t capacity) {
    kestrum_options options = {.bitrate = 115200};
    kestrum_session* chip = NULL;
    int status = kestrum_open(port_word, &options, &chip);
    if (status != KESTRUM_OK) {
        return status;
    }
    kestrum_fw_identity ident;
    status = kestrum_identity(chip, NULL, &ident);
    if (status == KESTRUM_OK && capacity > 0) {
        strncpy(text, ident.text, capacity - 1);
        text[capacity - 1] = '\0';
    }
    uint8_t value[KESTRUM_MAX_DATA];
    size_t length = 0;
    int32_t code = 0;
    if (status == KESTRUM_OK) {
        status = kestrum_get(chip, NULL, 0x12345678, 4, NULL, 0, value, sizeof value, &length, &code);
        status = status == KESTRUM_ERROR_ZEQ && code == 0x00010062 ? KESTRUM_OK : KESTRUM_ERROR_FAILED;
    }
    int closed = kestrum_close(chip);
    return status != KESTRUM_OK ? status : closed;
}
