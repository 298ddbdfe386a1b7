/* The yardstick for a one-leaf run of kestrum: the least a C program must do
 * for the same exchange. It opens a serial device in raw mode at 115200 baud,
 * sends one RIF-framed ZEQ get request, waits at most 500 ms for the RIF
 * response, and prints the result and value lines as kestrum does.
 *
 *   minimal_leaf_client DEVICE LEAF-ADDRESS SIZE
 *
 * Exit status 0 on a reply with status 100, 2 otherwise. Only the default
 * destination (MAC 0, TPG 0, subsystem 0xFFFF) and replies without a
 * checksum byte are handled. */
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { ESC = 0x1B, KIND_RESPONSE = 0xA2, END = 0xB0, PAYLOAD_MAX = 4096, TIMEOUT_MS = 500 };

static long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

/* The 28-byte get frame of the default destination. */
static void build_get(unsigned long leaf, unsigned size, unsigned char frame[28]) {
    static const unsigned char head[] = {0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x01, 0xC1, 0x00, 0xFF, 0xFF,
                                         0x00, 0x00, 0x00, 0x00, 0x0C};
    memcpy(frame, head, sizeof head);
    frame[20] = (unsigned char)(leaf >> 24);
    frame[21] = (unsigned char)(leaf >> 16);
    frame[22] = (unsigned char)(leaf >> 8);
    frame[23] = (unsigned char)leaf;
    frame[24] = (unsigned char)(size >> 8);
    frame[25] = (unsigned char)size;
    frame[26] = 0;
    frame[27] = 0;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s DEVICE LEAF-ADDRESS SIZE\n", argv[0]);
        return 2;
    }
    const unsigned long leaf = strtoul(argv[2], NULL, 16);
    const unsigned size = (unsigned)strtol(argv[3], NULL, 10);

    const int fd = open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 2;
    }
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        perror("tcgetattr");
        return 2;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        perror("tcsetattr");
        return 2;
    }

    unsigned char frame[28];
    build_get(leaf, size, frame);
    unsigned char wire[2 * sizeof frame + 7];
    size_t n = 0;
    wire[n++] = ESC;
    wire[n++] = KIND_RESPONSE;
    for (size_t i = 0; i < sizeof frame; ++i) {
        wire[n++] = frame[i];
        if (frame[i] == ESC) wire[n++] = ESC;
    }
    wire[n++] = ESC;
    wire[n++] = END;
    wire[n++] = 0;
    wire[n++] = 0;
    wire[n++] = 0;
    if (write(fd, wire, n) != (ssize_t)n) {
        perror("write");
        return 2;
    }

    /* The RIF receiver: idle, escape at start, in a message, escape inside. */
    static unsigned char payload[PAYLOAD_MAX];
    size_t length = 0;
    int state = 0, kind = 0, done = 0;
    const long start = now_ms();
    while (!done) {
        const long left = TIMEOUT_MS - (now_ms() - start);
        if (left <= 0) break;
        struct pollfd p = {.fd = fd, .events = POLLIN};
        if (poll(&p, 1, (int)left) <= 0) continue;
        unsigned char in[512];
        const ssize_t got = read(fd, in, sizeof in);
        for (ssize_t i = 0; i < got && !done; ++i) {
            const unsigned char b = in[i];
            switch (state) {
                case 0: state = b == ESC ? 1 : 0; break;
                case 1:
                    if (b == 0xA1 || b == KIND_RESPONSE) {
                        kind = b;
                        length = 0;
                        state = 2;
                    } else if (b != ESC) {
                        state = 0;
                    }
                    break;
                case 2:
                    if (b == ESC) state = 3;
                    else if (length < sizeof payload) payload[length++] = b;
                    break;
                default:
                    if (b == END) {
                        done = kind == KIND_RESPONSE;
                        state = 0;
                    } else if (b == ESC) {
                        if (length < sizeof payload) payload[length++] = b;
                        state = 2;
                    } else if (b == 0xA1 || b == KIND_RESPONSE) {
                        kind = b;
                        length = 0;
                        state = 2;
                    }
                    break;
            }
        }
    }
    close(fd);
    if (!done) {
        printf("Timeout reached while receiving RIF response (%d ms elapsed) \n", TIMEOUT_MS);
        return 2;
    }
    if (length < 28) {
        printf("ZEQ code: FFFFFFF0 (Response parse error)\n");
        return 2;
    }
    const unsigned status = (unsigned)payload[26] << 8 | payload[27];
    size_t count = (size_t)payload[24] << 8 | payload[25];
    if (payload[15] != 0 || status != 100 || count > length - 28) {
        printf("ZEQ code: %08X (failed)\n", payload[15] != 0 ? payload[15] : 0x10000u | status);
        return 2;
    }
    if (count > size) count = size;
    char line[16 + 2 * PAYLOAD_MAX];
    int at = sprintf(line, "ZEQ code: 00000000 (OK)\n");
    if (count > 0) {
        at += sprintf(line + at, "Value: ");
        for (size_t i = 0; i < count; ++i) at += sprintf(line + at, "%02X", payload[28 + i]);
        line[at++] = '\n';
    }
    fwrite(line, 1, (size_t)at, stdout);
    return 0;
}
