/* A program built against an installed libkestrum, as its users build theirs
 * (pkg-config or find_package): prints the library's version and, given a
 * port word, the chip's identity line and leaf 00000104. */
#include <stdio.h>

#include <kestrum/kestrum.h>

static void show(const char* text, size_t length, void* user) {
    (void)user;
    fwrite(text, 1, length, stderr);
}

int main(int argc, char** argv) {
    printf("%s\n", kestrum_version());
    if (argc < 2) {
        return 0;
    }
    kestrum_options options = {.on_message = show};
    kestrum_session* chip = NULL;
    int status = kestrum_open(argv[1], &options, &chip);
    if (status != KESTRUM_OK) {
        printf("%s\n", kestrum_error_name(status));
        return 2;
    }
    kestrum_fw_identity ident;
    status = kestrum_identity(chip, NULL, &ident);
    if (status == KESTRUM_OK) {
        printf("%s\n", ident.text);
        uint8_t value[KESTRUM_MAX_DATA];
        size_t length = 0;
        int32_t code = 0;
        status = kestrum_get(chip, NULL, 0x00000104, 3, NULL, 0, value, sizeof value, &length, &code);
        if (status == KESTRUM_OK) {
            printf("Value: ");
            for (size_t i = 0; i < length; i++) {
                printf("%02X", value[i]);
            }
            printf("\n");
        }
    }
    if (status != KESTRUM_OK) {
        printf("%s\n", kestrum_error_name(status));
    }
    if (kestrum_close(chip) != KESTRUM_OK) {
        status = KESTRUM_ERROR_TRANSPORT;
    }
    return status == KESTRUM_OK ? 0 : 2;
}
