/*
 * Changes only the speed fields of the terminal's current settings, then reads them back to judge
 * the rate the driver kept.
 */
#include "transport/platform/serial_speed2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

bool set_custom_baud_rate(int fd, uint32_t baud_rate) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    // Old rate bits left in either field would mix with BOTHER.
    settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    settings.c_ispeed = baud_rate;
    settings.c_ospeed = baud_rate;
    if (ioctl(fd, TCSETS2, &settings) != 0) {
        return false;
    }
    struct termios2 check {};
    if (ioctl(fd, TCGETS2, &check) != 0) {
        return false;
    }
    // A driver may round to the rate it can make; more than 2 % off is a refusal.
    uint64_t got = check.c_ospeed;
    uint64_t want = baud_rate;
    uint64_t diff = got > want ? got - want : want - got;
    // Exactly 2 % passes: for 250000, a difference of 5000 gives 250000 and 5001 fails; 64 bits
    // keep the product from wrapping.
    return diff * 50 <= want;
}

bool get_baud_rate2(int fd, uint32_t& baud_rate) {
    struct termios2 settings {};
    if (ioctl(fd, TCGETS2, &settings) != 0) {
        return false;
    }
    baud_rate = settings.c_ospeed;
    return true;
}
