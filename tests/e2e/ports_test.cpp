// PORTS through the real binary, byte for byte, on a host view of the test's
// own: /sys and /dev from a fixture tree laid out as the kernel shows serial
// devices, and a private port directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/host_view.h"
#include "support/process_runner.h"

namespace {

// A /sys and /dev as a host with serial devices shows them: every tty in
// sys/class/tty a link into sys/devices, links relative as the kernel makes
// them, so that they resolve once the tree is mounted at /sys.
struct serial_host_tree {
    temp_dir root;
    std::string sys = root.file("sys");
    std::string dev = root.file("dev");

    serial_host_tree() {
        directories("sys/class/tty");
        directories("dev");
    }

    void directories(const std::string& relative) {
        std::error_code ignored;
        std::filesystem::create_directories(root.file(relative), ignored);
    }
    void file(const std::string& relative, const std::string& text) { write_file_bytes(root.file(relative), text); }
    void link(const std::string& target, const std::string& relative) {
        (void)symlink(target.c_str(), root.file(relative).c_str());
    }

    // A tty at sys/devices/<device_dir>/tty/<name>, its "device" link to
    // device_dir, which has a driver; type: the serial-core type, if any.
    void tty(const std::string& name, const std::string& device_dir, const std::string& type) {
        const std::string tty_dir = "sys/devices/" + device_dir + "/tty/" + name;
        directories(tty_dir);
        directories("sys/devices/" + device_dir + "/driver");
        link("../../../" + device_dir.substr(device_dir.rfind('/') + 1), tty_dir + "/device");
        if (!type.empty()) file(tty_dir + "/type", type + "\n");
        link("../../devices/" + device_dir + "/tty/" + name, "sys/class/tty/" + name);
        file("dev/" + name, "");
    }

    // A USB device with its strings; its interface 1.0 holds the ports.
    void usb_device(const std::string& dir, const std::string& product, const std::string& serial) {
        directories("sys/devices/" + dir);
        file("sys/devices/" + dir + "/idVendor", "0403\n");
        if (!product.empty()) file("sys/devices/" + dir + "/product", product + "\n");
        if (!serial.empty()) file("sys/devices/" + dir + "/serial", serial + "\n");
    }
};

const std::string HEADER =
    "port             name                                                description\n"
    "--------------------------------------------------------------------------------\n";

TEST(Ports, ListsTheSerialPortsOfTheHost) {
    serial_host_tree host;
    const std::string usb = "pci0000:00/0000:00:14.0/usb1";
    // A USB serial adapter with product and serial strings: its tty hangs below
    // the port device ttyUSB0 of the interface.
    host.usb_device(usb + "/1-2", "FT232R USB UART", "A10KZP3B");
    host.tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0", "");
    // A CDC ACM board: its tty hangs below the interface, only a product string.
    host.usb_device(usb + "/1-3", "Pico", "");
    host.tty("ttyACM0", usb + "/1-3/1-3:1.0", "");
    // The Raspberry Pi's PL011 UART, and a phantom 8250 port (type 0).
    host.tty("ttyAMA0", "platform/soc/fe201000.serial", "32");
    host.tty("ttyS0", "platform/serial8250", "0");
    // A virtual console: no device behind it.
    host.directories("sys/devices/virtual/tty/tty1");
    host.link("../../devices/virtual/tty/tty1", "sys/class/tty/tty1");
    host.file("dev/tty1", "");

    private_port_directory ports;
    ports.link(150, "/dev/ttyAMA0");
    ports.link(151, "/dev/ttyS9");  // gone

    host_view view;
    view.bind(host.sys, "/sys").bind(host.dev, "/dev").port_directory(ports.path);
    const run_result r = view.run_kestrum({"PORTS"});
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, HEADER +
                         "u0               ttyUSB0                                             "
                         "/dev/ttyUSB0 (FT232R USB UART, S/N A10KZP3B)\n"
                         "u1               ttyACM0                                             /dev/ttyACM0 (Pico)\n"
                         "u2               ttyAMA0                                             /dev/ttyAMA0\n"
                         "u150             com150                                              /dev/ttyAMA0\n");
    EXPECT_EQ(r.exit_status, 0);
}

TEST(Ports, AHostWithoutSerialPortsPrintsTheHeader) {
    temp_dir stage;
    private_port_directory ports;
    host_view view;
    view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    const run_result r = view.run_kestrum({"PORTS"});
    if (host_view_unavailable(r)) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, HEADER);
    EXPECT_EQ(r.exit_status, 0);
}

}  // namespace
