/* The least a program can do to read a leaf over raw Ethernet: one
 * AF_PACKET socket on the interface, the request frame sent to the chip's
 * MAC, the first response from that MAC waited for (500 ms at most) and its
 * ZEQ frame printed in hex. The start-up benchmark compares a complete
 * kestrum run with this.
 *
 *   eth_min_client IFNAME DEST-MAC ZEQ-REQUEST-HEX
 *
 * Exit status 0 with a reply, 2 otherwise. */
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define ETHERTYPE_ZEQ 0x8938
#define FRAME_LIMIT 1514

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static size_t parse_hex(const char* text, unsigned char* out, size_t capacity) {
    size_t n = 0;
    while (text[0] != '\0' && text[1] != '\0' && n < capacity) {
        int high = hex_value(text[0]), low = hex_value(text[1]);
        if (high < 0 || low < 0) return 0;
        out[n++] = (unsigned char)(high * 16 + low);
        text += 2;
    }
    return n;
}

static long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int main(int argc, char** argv) {
    unsigned char dest[6], frame[FRAME_LIMIT], reply[65536];
    if (argc != 4 || parse_hex(argv[2], dest, 6) != 6) return 2;
    size_t request = parse_hex(argv[3], frame + 16, FRAME_LIMIT - 16);
    if (request == 0) return 2;

    int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) return 2;
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", argv[1]);
    if (ioctl(fd, SIOCGIFINDEX, &ifr) != 0) return 2;
    int ifindex = ifr.ifr_ifindex;
    if (ioctl(fd, SIOCGIFHWADDR, &ifr) != 0) return 2;
    unsigned char local[6];
    memcpy(local, ifr.ifr_hwaddr.sa_data, 6);

    struct sockaddr_ll address;
    memset(&address, 0, sizeof address);
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETHERTYPE_ZEQ);
    address.sll_ifindex = ifindex;
    if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0) return 2;

    memcpy(frame, dest, 6);
    memcpy(frame + 6, local, 6);
    frame[12] = 0x89;
    frame[13] = 0x38;
    frame[14] = 0x0E;
    frame[15] = 0x01;
    if (send(fd, frame, request + 16, 0) != (ssize_t)(request + 16)) return 2;

    long deadline = now_ms() + 500;
    for (;;) {
        long left = deadline - now_ms();
        if (left <= 0) return 2;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, (int)left) <= 0) continue;
        ssize_t n = recv(fd, reply, sizeof reply, 0);
        if (n < 16 || memcmp(reply + 6, dest, 6) != 0 || memcmp(reply, local, 6) != 0) continue;
        if (reply[14] != 0x0E || reply[15] != 0x01) continue;
        char line[2 * FRAME_LIMIT + 8];
        size_t at = 0;
        for (ssize_t i = 16; i < n && i < FRAME_LIMIT; ++i) at += (size_t)sprintf(line + at, "%02X", reply[i]);
        line[at++] = '\n';
        if (write(1, line, at) != (ssize_t)at) return 2;
        return 0;
    }
}
