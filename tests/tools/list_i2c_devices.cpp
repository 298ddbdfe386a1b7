// Runs the I2C enumeration of the product and prints what it returned, so
// that end-to-end tests see it load the adapter library in a process of its
// own, with the environment they choose:
//   <what the enumeration printed>
//   status <0 or 2>, <count> entries
//   <port>|<name>|<description>     one line per entry
#include <cstdio>

#include "transport/i2c_devices.h"

int main() {
    static device_list list;
    size_t count = 0;
    int status = ex_i2c_get_devices(console_out{}, list, count);
    std::printf("status %d, %zu entries\n", status, count);
    for (size_t i = 0; i < count; ++i) std::printf("%s|%s|%s\n", list[i].port, list[i].name, list[i].description);
    return 0;
}
