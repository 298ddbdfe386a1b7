/*
 * Checks how serial ports are found, numbered, described and explained when missing, against a
 * made-up /dev and /sys in a temporary directory. A test fills a fake_host with ports, takes its
 * roots() and passes them to the code that lists ports or finds one by number. The host's own
 * ports count up from u0 to at most u99, while links named com100 to com255 in a separate port
 * directory keep the number in their name. Listing and finding have to give the same answer for
 * the same number. The roots only point into the fake host's strings, so the host must live as
 * long as they are used.
 */
#include "commands/tool_ports.h"
#include "transport/platform/serial_ports.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_runner.h"
#include "transport/uart_devices.h"
#include "support/transport_test_support.h"

namespace {

// A fake /dev and /sys with the kinds of serial ports a host shows.
struct fake_host {
    temp_dir dir;
    std::string dev, sys, ports;

    fake_host() {
        dev = dir.file("dev");
        sys = dir.file("sys");
        mkdir(dev.c_str(), 0755);
        make_dirs("sys/class/tty");
        make_dirs("sys/devices");
    }

    // Creates each level in turn, as "sys/class/tty" gives sys, then sys/class, then
    // sys/class/tty. The result of mkdir is not looked at, so levels that exist already do no harm
    // and calls may share parents.
    void make_dirs(const std::string& relative) {
        std::string path = dir.path;
        size_t start = 0;
        while (start <= relative.size()) {
            size_t slash = relative.find('/', start);
            std::string part = relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            path += "/" + part;
            mkdir(path.c_str(), 0755);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }

    // An empty plain file stands in for the device node.
    void node(const std::string& name) { write_file_bytes(dev + "/" + name, ""); }

    // A tty whose device sits below a USB device with these strings.
    void usb_tty(const std::string& name, const std::string& product, const std::string& serial) {
        node(name);
        // The port name is part of the USB directory's name, so each adapter has its own product
        // and serial files. They lie two levels above the directory that the device link leads to,
        // and are reached by going up from there.
        std::string usb = "sys/devices/usb1/1-" + name;
        make_dirs(usb + "/1-1:1.0/" + name + "/driver");
        write_file_bytes(dir.file(usb + "/idVendor"), "0403\n");
        // An empty string leaves the file out altogether, as with a device that has no such
        // string; it does not write an empty line.
        if (!product.empty()) write_file_bytes(dir.file(usb + "/product"), product + "\n");
        if (!serial.empty()) write_file_bytes(dir.file(usb + "/serial"), serial + "\n");
        make_dirs("sys/class/tty/" + name);
        symlink(dir.file(usb + "/1-1:1.0/" + name).c_str(), dir.file("sys/class/tty/" + name + "/device").c_str());
    }

    // A tty with a driver behind it and, when type is not empty, a serial-core type.
    void hardware_tty(const std::string& name, const std::string& type, bool with_node = true) {
        // Without the node the port is known to sysfs only, which must not be enough to list it.
        if (with_node) node(name);
        make_dirs("sys/devices/platform/" + name + "/driver");
        make_dirs("sys/class/tty/" + name);
        symlink(dir.file("sys/devices/platform/" + name).c_str(), dir.file("sys/class/tty/" + name + "/device").c_str());
        // In these tests type 0 marks a port that is not really there and 4 one that is. A port
        // with no type file, such as ttyAMA0, is listed too.
        if (!type.empty()) write_file_bytes(dir.file("sys/class/tty/" + name + "/type"), type + "\n");
    }

    // A virtual terminal: in sysfs without a device.
    void virtual_tty(const std::string& name) {
        node(name);
        make_dirs("sys/class/tty/" + name);
    }

    // Holds bare pointers to dev, sys and the caller's port_dir. A temporary string will do for
    // port_dir only if the roots are used up in the same expression. Null selects the default port
    // directory.
    serial_roots roots(const char* port_dir = nullptr) const {
        return {dev.c_str(), sys.c_str(), port_dir};
    }
};

struct listed {
    std::string port, name, description;
};

// Returns copies, because the static list is filled again by the next call. Text on stdout fails
// the test unless the caller passes printed to receive it.
std::vector<listed> list_devices(const serial_roots& roots, std::string* printed = nullptr) {
    static device_list list;
    size_t count = 0;
    stdout_capture out;
    EXPECT_EQ(0, uart_get_devices_under(console_out{}, roots, list, count));
    std::string text = out.text();
    if (printed != nullptr) {
        *printed = text;
    } else {
        EXPECT_EQ("", text);
    }
    std::vector<listed> result;
    for (size_t i = 0; i < count; ++i) {
        result.push_back({list[i].port, list[i].name, list[i].description});
    }
    return result;
}

TEST(SerialPorts, HostPortsInGroupAndNumberOrder) {
    fake_host host;
    host.usb_tty("ttyUSB10", "Second Adapter", "B2");
    host.usb_tty("ttyUSB2", "FT232R USB UART", "A600XYZ");
    host.usb_tty("ttyACM0", "CDC Board", "");
    host.usb_tty("ttyACM1", "", "");
    host.hardware_tty("ttyS10", "4");
    host.hardware_tty("ttyS1", "0");  // a phantom 8250 port
    host.hardware_tty("ttyS0", "4");
    host.hardware_tty("ttyAMA0", "");
    host.hardware_tty("ttyS3", "4", false);  // no device node
    host.virtual_tty("tty1");
    host.virtual_tty("ttyS9");  // no driver behind it
    host.node("ttyUSBx");       // not a numbered port

    std::string dev = host.dev;
    // Groups come in the order USB, ACM, AMA, S, and within a group the numbers are compared as
    // numbers, so ttyUSB2 precedes ttyUSB10. Skipped ports use up no number: ttyS1, ttyS3 and
    // ttyS9 fall out, and ttyS10 follows ttyS0 directly as u6.
    std::vector<listed> expected = {
        {"u0", "ttyUSB2", dev + "/ttyUSB2 (FT232R USB UART, S/N A600XYZ)"},
        {"u1", "ttyUSB10", dev + "/ttyUSB10 (Second Adapter, S/N B2)"},
        {"u2", "ttyACM0", dev + "/ttyACM0 (CDC Board)"},
        {"u3", "ttyACM1", dev + "/ttyACM1"},
        {"u4", "ttyAMA0", dev + "/ttyAMA0"},
        {"u5", "ttyS0", dev + "/ttyS0"},
        {"u6", "ttyS10", dev + "/ttyS10"},
    };
    // Null would bring in the default directory, and with it whatever the user running the test
    // has there.
    temp_dir none;  // an empty port directory
    std::vector<listed> got = list_devices(host.roots(none.path.c_str()));
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].port, got[i].port);
        EXPECT_EQ(expected[i].name, got[i].name);
        EXPECT_EQ(expected[i].description, got[i].description);
    }

    serial_port_info port{};
    ASSERT_TRUE(find_serial_port(host.roots(none.path.c_str()), 5, port));
    EXPECT_EQ(dev + "/ttyS0", port.path);
    // Seven ports take u0 to u6, so 7 is the first number without one.
    EXPECT_FALSE(find_serial_port(host.roots(none.path.c_str()), 7, port));
}

// Opening u<N> looks only at the group N falls in; whatever it skips, it
// finds the port the listing numbers N, for every N.
TEST(SerialPorts, FindingAPortAgreesWithTheListing) {
    fake_host host;
    host.usb_tty("ttyUSB3", "FT232R USB UART", "A600XYZ");
    host.usb_tty("ttyUSB1", "", "");
    // A name whose device path does not fit: it gets no number.
    const std::string long_name = std::string("ttyUSB").append(40, '9');
    host.node(long_name);
    host.usb_tty("ttyACM0", "CDC Board", "");
    host.hardware_tty("ttyS1", "0");  // absent
    host.hardware_tty("ttyS0", "4");
    host.hardware_tty("ttyAMA0", "");
    std::string ports = make_port_directory(host.dir.path);
    std::string target = host.dir.file("terminal");
    write_file_bytes(target, "");
    symlink(target.c_str(), (ports + "/com100").c_str());
    symlink(target.c_str(), (ports + "/com200").c_str());
    symlink(host.dir.file("gone").c_str(), (ports + "/com201").c_str());

    // A dev root long enough that the long name's path exceeds its field.
    std::string long_dev = host.dir.path;
    // With at least 220 characters here, a slash and the 46 of the long name, that path is 267 or
    // longer, while the short names add only a few characters.
    while (long_dev.size() < 220) {
        long_dev += "/d";
        mkdir(long_dev.c_str(), 0755);
    }
    // The nodes are made again because the roots below use long_dev in place of host.dev; the
    // sysfs side stays that of the host.
    for (const char* name : {"ttyUSB3", "ttyUSB1", "ttyACM0", "ttyS0", "ttyAMA0"}) {
        write_file_bytes(long_dev + "/" + name, "");
    }
    write_file_bytes(long_dev + "/" + long_name, "");
    const serial_roots roots = {long_dev.c_str(), host.sys.c_str(), ports.c_str()};

    struct numbered {
        uint32_t number;
        std::string name, path, description;
    };
    // Static, so that the lambda below can reach it without a capture; it is cleared because it
    // would outlast a repeated run. Inside this test the name hides the struct listed.
    static std::vector<numbered> listed;
    listed.clear();
    list_serial_ports(
        roots,
        [](const serial_port_info& port, void*) {
            listed.push_back({port.number, port.name, port.path, port.description});
            return true;
        },
        nullptr);
    std::vector<std::string> names;
    for (const numbered& entry : listed) {
        std::string name = "u";
        name.append(std::to_string(entry.number)).append(" ").append(entry.name);
        names.push_back(name);
    }
    // The long name leaves no gap in the numbers, and com201 is missing because its link leads
    // nowhere. The last two numbers come from the entry names, not from the position in the list.
    EXPECT_EQ(names, (std::vector<std::string>{"u0 ttyUSB1", "u1 ttyUSB3", "u2 ttyACM0", "u3 ttyAMA0", "u4 ttyS0",
                                               "u100 com100", "u200 com200"}));

    // Runs through the host ports, the gap up to 100, the port directory's range and 256, the
    // first number past it.
    for (uint32_t n = 0; n <= 256; ++n) {
        SCOPED_TRACE(n);
        serial_port_info port{};
        const bool found = find_serial_port(roots, n, port);
        const numbered* expected = nullptr;
        for (const numbered& entry : listed) {
            if (entry.number == n) expected = &entry;
        }
        // Fails both when a listed port is not found and when a number outside the listing is.
        // Stopping here also keeps the checks below from using a null expected.
        ASSERT_EQ(found, expected != nullptr);
        if (found) {
            EXPECT_EQ(port.number, n);
            EXPECT_EQ(std::string(port.name), expected->name);
            EXPECT_EQ(std::string(port.path), expected->path);
            EXPECT_EQ(std::string(port.description), expected->description);
        }
    }
}

TEST(SerialPorts, PortDirectoryEntriesFromU100) {
    fake_host host;
    host.usb_tty("ttyUSB0", "", "");
    std::string ports = make_port_directory(host.dir.path);
    std::string target = host.dir.file("terminal");
    write_file_bytes(target, "");
    symlink(target.c_str(), (ports + "/com101").c_str());
    symlink(target.c_str(), (ports + "/com100").c_str());
    symlink(target.c_str(), (ports + "/com255").c_str());
    symlink(host.dir.file("gone").c_str(), (ports + "/com102").c_str());  // its device is gone
    symlink(target.c_str(), (ports + "/com99").c_str());                  // below the range
    symlink(target.c_str(), (ports + "/com256").c_str());                 // above it
    symlink(target.c_str(), (ports + "/com0120").c_str());                // not canonical
    symlink(target.c_str(), (ports + "/com1x0").c_str());
    write_file_bytes(ports + "/com103", "");  // neither a link nor a device

    std::vector<listed> got = list_devices(host.roots(ports.c_str()));
    // The four are ttyUSB0, com100, com101 and com255. They come in number order, although com101
    // was created before com100.
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ("u0", got[0].port);
    EXPECT_EQ("u100", got[1].port);
    EXPECT_EQ("com100", got[1].name);
    // The description shows where the link leads, while the path checked further down stays the
    // entry in the port directory.
    EXPECT_EQ(target, got[1].description);
    EXPECT_EQ("u101", got[2].port);
    EXPECT_EQ("u255", got[3].port);
    EXPECT_EQ("com255", got[3].name);

    serial_port_info port{};
    ASSERT_TRUE(find_serial_port(host.roots(ports.c_str()), 101, port));
    EXPECT_EQ(ports + "/com101", port.path);
    EXPECT_FALSE(find_serial_port(host.roots(ports.c_str()), 102, port));
}

TEST(SerialPorts, UnsafePortDirectoryIsIgnored) {
    fake_host host;
    std::string ports = make_port_directory(host.dir.path);
    std::string target = host.dir.file("terminal");
    write_file_bytes(target, "");
    symlink(target.c_str(), (ports + "/com100").c_str());
    std::string link = host.dir.file("link-to-ports");
    symlink(ports.c_str(), link.c_str());

    // Shows first that this directory is accepted, so that each 0 below comes from the one thing
    // changed.
    EXPECT_EQ(1u, list_devices(host.roots(ports.c_str())).size());
    // A link to the directory, even a safe one, is not the directory.
    EXPECT_EQ(0u, list_devices(host.roots(link.c_str())).size());
    // Group or others may write or read it.
    for (mode_t mode : {0770, 0750, 0705, 0701}) {
        // The trace prints the mode in decimal: 0770 appears as 504, 0750 as 488, 0705 as 453 and
        // 0701 as 449. The last gives others nothing but the right to pass through, and is refused
        // as well.
        SCOPED_TRACE(mode);
        chmod(ports.c_str(), mode);
        EXPECT_EQ(0u, list_devices(host.roots(ports.c_str())).size());
    }
    chmod(ports.c_str(), 0700);
    // With the old mode back the port is listed again, so the directory is judged anew at each
    // call.
    EXPECT_EQ(1u, list_devices(host.roots(ports.c_str())).size());
    // Not a directory at all.
    EXPECT_EQ(0u, list_devices(host.roots(target.c_str())).size());
    EXPECT_EQ(0u, list_devices(host.roots(host.dir.file("missing").c_str())).size());
}

// Why a port was not found: the entry or directory looked at, and what is wrong with it.
TEST(SerialPorts, AMissingPortIsExplained) {
    fake_host host;
    std::string ports = make_port_directory(host.dir.path);
    symlink(host.dir.file("gone").c_str(), (ports + "/com102").c_str());
    write_file_bytes(ports + "/com103", "");
    std::string link = host.dir.file("link-to-ports");
    symlink(ports.c_str(), link.c_str());
    // The directory is judged before the entry: through the link, number 102 is explained by the
    // link's own path and not by com102. A number below 100, such as 7, is no matter for the port
    // directory, so the path is just "u7".
    struct explain_case {
        std::string port_dir;
        uint32_t number;
        std::string path, reason;
    } cases[] = {
        {ports, 102, ports + "/com102", "the port directory entry points nowhere"},
        {ports, 103, ports + "/com103", "the port directory entry is neither a terminal device nor a link to one"},
        {ports, 104, ports + "/com104", "No such file or directory"},
        {link, 102, link, "the port directory is ignored: it must be a directory of this user with mode 0700"},
        {host.dir.file("missing"), 100, host.dir.file("missing"), "No such file or directory"},
        {ports, 7, "u7", "no serial device of this host has this number"},
    };
    for (const explain_case& c : cases) {
        SCOPED_TRACE(c.path);
        char path[256], reason[256];
        explain_missing_serial_port(host.roots(c.port_dir.c_str()), c.number, path, sizeof path, reason, sizeof reason);
        EXPECT_EQ(c.path, path);
        EXPECT_EQ(c.reason, reason);
    }
    // Cut to the sizes given, never overrun.
    char path[8], reason[8];
    explain_missing_serial_port(host.roots(ports.c_str()), 102, path, sizeof path, reason, sizeof reason);
    // Eight bytes hold seven characters and the terminating zero, which building a std::string
    // from the buffer depends on.
    EXPECT_EQ(7u, std::string(path).size());
    EXPECT_EQ("the por", std::string(reason));
}

TEST(SerialPorts, MoreThan64PortsListTheFirst64) {
    fake_host host;
    for (int i = 0; i < 70; ++i) {
        // The nodes have no sysfs entry at all, and ttyUSB ports are listed even so. As the names
        // run from 0 without gaps, u<N> is ttyUSB<N>.
        host.node("ttyUSB" + std::to_string(i));
    }
    temp_dir none;
    std::string printed;
    // The warning is expected here, so it is asked for; the call itself still has to return 0,
    // which list_devices checks.
    std::vector<listed> got = list_devices(host.roots(none.path.c_str()), &printed);
    EXPECT_EQ("Count of available Uart devices exceeds the output buffer size (64) \n", printed);
    ASSERT_EQ(64u, got.size());
    EXPECT_EQ("u63", got[63].port);
    EXPECT_EQ("ttyUSB63", got[63].name);
    // The port number itself still reaches every device up to u99.
    serial_port_info port{};
    ASSERT_TRUE(find_serial_port(host.roots(none.path.c_str()), 69, port));
    EXPECT_EQ("ttyUSB69", std::string(port.name));
}

TEST(SerialPorts, AtMost100HostPorts) {
    fake_host host;
    for (int i = 0; i < 120; ++i) {
        // Makes 20 more than the host range holds. Number 99 is the last of them, and 100 already
        // belongs to the port directory, which is empty here, so ttyACM100 must not turn up under
        // it.
        host.node("ttyACM" + std::to_string(i));
    }
    temp_dir none;
    serial_port_info port{};
    ASSERT_TRUE(find_serial_port(host.roots(none.path.c_str()), 99, port));
    EXPECT_EQ("ttyACM99", std::string(port.name));
    EXPECT_FALSE(find_serial_port(host.roots(none.path.c_str()), 100, port));
}

TEST(SerialPorts, DefaultPortDirectoryBelongsToTheRealUser) {
    // With no port directory given, /tmp/kestrum-<uid> is the one looked at;
    // whatever it holds, every entry is u100 or above.
    fake_host host;
    // The fake /dev is empty, so whatever is listed comes from the default directory. An empty
    // list passes too.
    std::vector<listed> got = list_devices(host.roots(nullptr));
    for (const listed& entry : got) {
        // A result of 0 means that the name starts with "com"; below, substr(1) takes off the "u"
        // before the number.
        EXPECT_EQ(0u, entry.name.rfind("com", 0));
        EXPECT_GE(std::stoi(entry.port.substr(1)), 100);
    }
}

}  // namespace
