// Which capture devices count as Ethernet ports, and how they are numbered
// and listed: the rule on a table of library flags and sysfs entries made up
// under a directory of the test's own, then the listing of a real network
// namespace.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commands/tool_ports.h"
#include "support/stdout_capture.h"
#include "support/netns_fixture.h"
#include "support/process_runner.h"
#include "transport/eth_devices.h"
#include "transport/eth_usable_devices.h"

namespace {

// One device as the capture library lists it and as sysfs shows it.
struct device_row {
    // Also the directory name under the made-up sysfs, so it must be unique within one table.
    const char* name;
    uint32_t flags;           // PCAP_IF_*
    const char* type;         // contents of type, or null: no sysfs directory at all
    const char* address;      // contents of address, or null: no such file
    const char* wireless;     // "wireless", "phy80211", or null
    // The verdict the rule must reach for this row.
    bool usable;
};

// Kept apart from the verdict: wired-flagged-wireless lacks these bits and is refused, yet wiredC
// further down has no flags at all and is usable.
constexpr uint32_t UP_RUNNING = PCAP_IF_UP | PCAP_IF_RUNNING;

// Devices seen on hosts, with what sysfs said of them.
const device_row ROWS[] = {
    {"lo", UP_RUNNING | PCAP_IF_LOOPBACK, "772\n", "00:00:00:00:00:00\n", nullptr, false},
    {"eth0", UP_RUNNING | PCAP_IF_CONNECTION_STATUS_CONNECTED, "1\n", "02:fc:00:00:00:01\n", nullptr, true},
    {"any", UP_RUNNING | PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE, nullptr, nullptr, nullptr, false},
    {"nflog", PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE, nullptr, nullptr, nullptr, false},
    {"nfqueue", PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE, nullptr, nullptr, nullptr, false},
    {"dbus-system", PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE, nullptr, nullptr, nullptr, false},
    {"dbus-session", PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE, nullptr, nullptr, nullptr, false},
    {"bluetooth-monitor", PCAP_IF_WIRELESS | PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE, nullptr, nullptr, nullptr,
     false},
    {"usbmon1", 0, nullptr, nullptr, nullptr, false},
    {"wlan0", UP_RUNNING, "1\n", "3c:22:fb:00:00:01\n", "wireless", false},
    {"wlp2s0", UP_RUNNING, "1\n", "3c:22:fb:00:00:02\n", "phy80211", false},
    {"wired-flagged-wireless", PCAP_IF_WIRELESS, "1\n", "02:00:00:00:00:03\n", nullptr, false},
    {"veth1", UP_RUNNING, "1\n", "6e:f2:79:35:4d:a1\n", nullptr, true},
    {"br0", UP_RUNNING, "1\n", "02:00:00:00:00:04\n", nullptr, true},
    {"tun0", UP_RUNNING, "65534\n", nullptr, nullptr, false},
    {"sit0", 0, "776\n", "00:00:00:00\n", nullptr, false},
    {"ib0", UP_RUNNING, "32\n", "80:00:00:48:fe:80:00:00:00:00:00:00:00:02:c9:03:00:00:00:01\n", nullptr, false},
    {"short-address", UP_RUNNING, "1\n", "02:00\n", nullptr, false},
    {"bad-address", UP_RUNNING, "1\n", "02:00:00:00:00:zz\n", nullptr, false},
    {"no-type", UP_RUNNING, "", "02:00:00:00:00:05\n", nullptr, false},
    {"..", UP_RUNNING, "1\n", "02:00:00:00:00:06\n", nullptr, false},
    {"a-name-longer-than-15", UP_RUNNING, "1\n", "02:00:00:00:00:07\n", nullptr, false},
};

// A made-up /sys/class/net under a directory of the test's own.
struct fake_sysfs {
    // Its path stands in for /sys/class/net in the calls under test, so the real devices of the
    // host do not matter.
    temp_dir dir;
    // Makes only what the row has. A null type leaves no directory, while an empty type, as in the
    // no-type row, leaves a directory with an empty type file, so the two failures are tested
    // apart.
    void add(const device_row& row) {
        if (row.type == nullptr) return;
        std::string base = dir.file(row.name);
        // The path would resolve to the parent of the temporary directory, and the files would
        // land outside it.
        if (std::string(row.name) == "..") return;  // never looked up: nothing to make
        mkdir(base.c_str(), 0755);
        write_file_bytes(base + "/type", row.type);
        if (row.address != nullptr) write_file_bytes(base + "/address", row.address);
        // The wireless mark is a directory entry whose presence counts, so it gets no contents.
        if (row.wireless != nullptr) mkdir((base + "/" + row.wireless).c_str(), 0755);
    }
};

// The rows as a capture device list, in order.
struct fake_device_list {
    // The next pointers point into this vector, so it must not grow after construction, and a copy
    // of the struct would still link to the elements of the first one.
    std::vector<pcap_if_t> devices;
    // Sizes the vector before linking, so that the address of element i + 1 is already final when
    // element i stores it.
    explicit fake_device_list(const std::vector<device_row>& rows) : devices(rows.size()) {
        for (size_t i = 0; i < rows.size(); ++i) {
            devices[i] = pcap_if_t{};
            // The library's struct holds a plain char pointer. Only the pointer is kept, so the
            // name must outlive the list; the tables use string literals, which do.
            devices[i].name = const_cast<char*>(rows[i].name);
            devices[i].flags = rows[i].flags;
            devices[i].next = i + 1 < rows.size() ? &devices[i + 1] : nullptr;
        }
    }
    // An empty capture list is a null pointer, as the library itself reports it.
    const pcap_if_t* head() const { return devices.empty() ? nullptr : &devices[0]; }
};

// Puts each row in a list of its own, so a null result can only mean that this row was refused,
// and no usable neighbour can hide a wrong verdict.
TEST(EthUsableDevicesTest, OnlyWiredEthernetTypeDevicesAreUsable) {
    fake_sysfs sysfs;
    for (const device_row& row : ROWS) sysfs.add(row);
    for (const device_row& row : ROWS) {
        SCOPED_TRACE(row.name);
        // The braces build a temporary vector that is gone after this line; the list copies the
        // flags and keeps pointers to literals, so nothing dangles.
        fake_device_list list({row});
        netif_info info{};
        const pcap_if_t* found = eth_next_usable(list.head(), sysfs.dir.path.c_str(), info);
        EXPECT_EQ(found != nullptr, row.usable);
    }
}

// Numbers count usable devices only. In this list wiredA is number 0 and wiredC is number 1,
// although wiredC stands fifth, because the three refused devices between and before them take no
// number.
TEST(EthUsableDevicesTest, UsableDevicesAreNumberedInListOrder) {
    fake_sysfs sysfs;
    const std::vector<device_row> rows = {
        {"lo", UP_RUNNING | PCAP_IF_LOOPBACK, "772\n", "00:00:00:00:00:00\n", nullptr, false},
        {"wiredA", UP_RUNNING, "1\n", "02:00:00:00:00:0a\n", nullptr, true},
        {"any", UP_RUNNING, nullptr, nullptr, nullptr, false},
        {"wlanB", UP_RUNNING | PCAP_IF_WIRELESS, "1\n", "02:00:00:00:00:0b\n", "wireless", false},
        {"wiredC", 0, "1\n", "02:00:00:00:00:0c\n", nullptr, true},
    };
    for (const device_row& row : rows) sysfs.add(row);
    fake_device_list list(rows);
    // Number 2 is the first one past the two usable devices and 16 is far past them; both must
    // give null rather than wrap or return the last device.
    struct {
        uint32_t number;
        const char* name;  // null: no device
        uint8_t last_byte;
    } expected[] = {{0, "wiredA", 0x0a}, {1, "wiredC", 0x0c}, {2, nullptr, 0}, {16, nullptr, 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.number);
        netif_info info{};
        const pcap_if_t* device = eth_usable_device(list.head(), e.number, sysfs.dir.path.c_str(), info);
        if (e.name == nullptr) {
            EXPECT_EQ(device, nullptr);
            // There is no device to inspect, so the address checks below are skipped.
            continue;
        }
        ASSERT_NE(device, nullptr);
        EXPECT_STREQ(device->name, e.name);
        ASSERT_EQ(info.address_length, 6u);
        // The address text is parsed to bytes: 02:00:00:00:00:0a gives 0x02 first and 0x0a last.
        EXPECT_EQ(info.mac[0], 0x02);
        EXPECT_EQ(info.mac[5], e.last_byte);
    }
}

// The listing of a namespace whose devices are known: its veth end and
// whatever the test adds.
struct listing {
    // Holds the error text instead when the call in the namespace failed, which is why the tests
    // show it beside a wrong status.
    std::string printed;
    std::vector<std::string> rows;  // "port|name|description"
    // Stays -1 when the call never delivered a result, so it cannot pass for a status of 0.
    int status = -1;
};

// Runs the enumeration inside the namespace and brings everything back as one string: the status,
// a newline, the printed text, a form feed, then one line per device. A quiet run with one device
// gives "0\n\fe0|name|N/A\n", which is taken apart again below.
listing list_in(const netns_pair& net) {
    netns_call_result r = run_in_netns(net.host_ns, [] {
        static device_list list;
        size_t count = 0;
        int status = 0;
        std::string printed = capture_stdout([&] { status = ex_eth_get_devices(console_out{}, list, count); });
        std::string text = std::to_string(status) + "\n" + printed + "\f";
        for (size_t i = 0; i < count; ++i)
            text += std::string(list[i].port) + "|" + list[i].name + "|" + list[i].description + "\n";
        return text;
    });
    listing out;
    if (!r.ok) {
        out.printed = r.error;
        return out;
    }
    // The status is a bare number, so the first newline always ends it. The printed text may hold
    // newlines of its own, hence the form feed as the second separator.
    size_t first = r.text.find('\n');
    size_t form_feed = r.text.find('\f');
    out.status = std::stoi(r.text.substr(0, first));
    // In the example above the newline is at 1 and the form feed at 2, so the length is 0 and the
    // printed text is empty.
    out.printed = r.text.substr(first + 1, form_feed - first - 1);
    std::string rows = r.text.substr(form_feed + 1);
    // Each row ends with a newline, so the search fails after the last one and no empty row is
    // added.
    for (size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1)
        out.rows.push_back(rows.substr(at, end - at));
    return out;
}

TEST(EthDevicesTest, ANamespaceListsItsVethEndOnly) {
    netns_pair net;
    if (!net.ok) GTEST_SKIP() << net.skip_reason;
    listing plain = list_in(net);
    EXPECT_EQ(plain.status, 0) << plain.printed;
    EXPECT_EQ(plain.printed, "");
    // The loopback device takes no number, so the veth end is e0 wherever it stands in the capture
    // list.
    EXPECT_EQ(plain.rows, std::vector<std::string>{"e0|" + net.host_if + "|N/A"});
}

// The 35 pairs add 70 devices, both ends staying in this namespace, to the veth end already there.
// That is well over 64, so the list must be cut and the notice printed while the status stays 0.
TEST(EthDevicesTest, MoreThan64DevicesListTheFirst64) {
    netns_pair net;
    if (!net.ok) GTEST_SKIP() << net.skip_reason;
    temp_dir dir;
    std::string batch;
    for (int i = 0; i < 35; ++i)
        batch += "link add kd" + std::to_string(i) + " type veth peer name kp" + std::to_string(i) + "\n";
    write_file_bytes(dir.file("batch"), batch);
    // One batch run creates all the pairs; a failure here stops the test, since the count below
    // would mean nothing.
    ASSERT_TRUE(net.ip_host({"-batch", dir.file("batch")}));
    listing many = list_in(net);
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.printed, "Count of available Ethernet devices exceeds the output buffer size (64) \n");
    ASSERT_EQ(many.rows.size(), 64u);
    // The numbering runs without gaps from e0 to e63 for the 64 entries kept.
    EXPECT_EQ(many.rows[0].substr(0, 3), "e0|");
    EXPECT_EQ(many.rows[63].substr(0, 4), "e63|");
}

}  // namespace
