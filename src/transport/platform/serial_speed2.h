// Arbitrary baud rates through the termios2 interface, kept apart from
// <termios.h>, whose definitions clash with the kernel's.
#pragma once

#include <cstdint>

// Sets input and output speed of an open terminal to baud_rate (BOTHER).
// False when the driver refuses.
[[nodiscard]] bool set_custom_baud_rate(int fd, uint32_t baud_rate);

// Reads the output speed of an open terminal. False on error.
[[nodiscard]] bool get_baud_rate2(int fd, uint32_t& baud_rate);
