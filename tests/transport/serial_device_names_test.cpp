// The names the host gives a serial device (its resolved path, the USB serial
// number from sysfs, the /dev/serial/by-id link) and a USB network adapter's
// serial number, read from fake trees of directories and links laid out as
// the kernel and udev make them.
#include "transport/platform/serial_device_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process_runner.h"
#include "transport/platform/netif.h"

namespace {

struct fake_tree {
    temp_dir root;
    std::string dev = root.file("dev");
    std::string sys = root.file("sys");

    fake_tree() {
        directories("dev/serial/by-id");
        directories("sys/class/tty");
        directories("sys/class/net");
    }
    void directories(const std::string& relative) const {
        std::error_code ignored;
        std::filesystem::create_directories(root.file(relative), ignored);
    }
    void file(const std::string& relative, const std::string& text) const { write_file_bytes(root.file(relative), text); }
    void link(const std::string& target, const std::string& relative) const {
        ASSERT_EQ(0, symlink(target.c_str(), root.file(relative).c_str())) << relative;
    }
    // A USB device at sys/devices/usb1/<dir> with a serial (none when empty);
    // its interface 1.0 holds the device node `name` of class `cls`.
    void usb_node(const std::string& cls, const std::string& name, const std::string& dir, const std::string& serial) const {
        const std::string usb = "sys/devices/usb1/" + dir;
        directories(usb + "/" + dir + ":1.0/" + name);
        file(usb + "/idVendor", "0403\n");
        if (!serial.empty()) file(usb + "/serial", serial + "\n");
        directories("sys/class/" + cls + "/" + name);
        link("../../../devices/usb1/" + dir + "/" + dir + ":1.0/" + name, "sys/class/" + cls + "/" + name + "/device");
    }
    serial_roots roots() const { return serial_roots{.dev_root = dev.c_str(), .sysfs_root = sys.c_str(), .port_dir = nullptr}; }
};

serial_device_names names_of(const fake_tree& tree, const std::string& path) {
    serial_device_names names{};
    read_serial_device_names(tree.roots(), path.c_str(), names);
    return names;
}

TEST(SerialDeviceNames, UsbAdapterWithSerialAndByIdLink) {
    fake_tree tree;
    tree.file("dev/ttyUSB0", "");
    tree.usb_node("tty", "ttyUSB0", "1-2", "A10KZP3B");
    tree.link("../../ttyUSB0", "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP3B-if00-port0");
    // A link to another device, sorted before it, is not taken.
    tree.file("dev/ttyUSB1", "");
    tree.link("../../ttyUSB1", "dev/serial/by-id/usb-AAA-if00-port0");
    const serial_device_names names = names_of(tree, tree.dev + "/ttyUSB0");
    const std::string resolved = std::filesystem::canonical(tree.dev + "/ttyUSB0").string();
    EXPECT_EQ(resolved, names.device);
    EXPECT_STREQ("A10KZP3B", names.usb_serial);
    EXPECT_EQ(tree.dev + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP3B-if00-port0", names.by_id);
}

TEST(SerialDeviceNames, ALinkToTheDeviceIsResolvedAndTheFirstByIdNameTaken) {
    fake_tree tree;
    tree.file("dev/ttyACM0", "");
    tree.usb_node("tty", "ttyACM0", "1-3", "");
    tree.link("../../ttyACM0", "dev/serial/by-id/usb-Board_B-if00");
    tree.link("../../ttyACM0", "dev/serial/by-id/usb-Board_A-if00");
    tree.link(tree.dev + "/ttyACM0", "port-link");
    const serial_device_names names = names_of(tree, tree.root.file("port-link"));
    EXPECT_EQ(std::filesystem::canonical(tree.dev + "/ttyACM0").string(), names.device);
    EXPECT_STREQ("", names.usb_serial);  // a USB device without a serial
    EXPECT_EQ(tree.dev + "/serial/by-id/usb-Board_A-if00", names.by_id);
}

TEST(SerialDeviceNames, DevicesTheHostKnowsNothingMoreOf) {
    struct row {
        const char* what;
        std::string path;       // relative to the tree
        std::string device;     // expected, relative; empty: the path as given
    };
    fake_tree tree;
    tree.directories("dev/pts");
    tree.file("dev/pts/3", "");
    tree.file("dev/ttyS0", "");
    // A platform port: a device link, but no USB device above it.
    tree.directories("sys/devices/platform/serial8250/tty/ttyS0");
    tree.directories("sys/class/tty/ttyS0");
    tree.link("../../../devices/platform/serial8250/tty/ttyS0", "sys/class/tty/ttyS0/device");
    // A device link that leads out of sysfs is not followed.
    tree.directories("outside/usb/tty/ttyUSB7");
    tree.file("outside/usb/idVendor", "0403\n");
    tree.file("outside/usb/serial", "ESCAPED\n");
    tree.file("dev/ttyUSB7", "");
    tree.directories("sys/class/tty/ttyUSB7");
    tree.link(tree.root.file("outside/usb/tty/ttyUSB7"), "sys/class/tty/ttyUSB7/device");
    const row rows[] = {
        {"a pseudo-terminal", "dev/pts/3", "dev/pts/3"},
        {"a platform port", "dev/ttyS0", "dev/ttyS0"},
        {"a device link out of sysfs", "dev/ttyUSB7", "dev/ttyUSB7"},
        {"a device that is gone", "dev/ttyUSB9", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const serial_device_names names = names_of(tree, tree.root.file(r.path));
        const std::string expected = r.device.empty() ? tree.root.file(r.path)
                                                      : std::filesystem::canonical(tree.root.file(r.device)).string();
        EXPECT_EQ(expected, names.device);
        EXPECT_STREQ("", names.usb_serial);
        EXPECT_STREQ("", names.by_id);
    }
}

TEST(NetifUsbSerial, UsbNetworkAdapterAndOthers) {
    fake_tree tree;
    tree.usb_node("net", "enx00e04c680001", "2-1", "000001");
    tree.directories("sys/class/net/veth0");  // a virtual interface: no device link
    struct row {
        const char* name;
        const char* serial;
    } rows[] = {{"enx00e04c680001", "000001"}, {"veth0", ""}, {"nosuch", ""}, {"..", ""}, {"a/b", ""}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        char serial[64] = "stale";
        netif_usb_serial(tree.sys.c_str(), r.name, serial, sizeof serial);
        EXPECT_STREQ(r.serial, serial);
    }
}

}  // namespace
