// With /debug, a port or adapter that does not open says why, on the line
// after the failure message: the real binary in a host view of the test's own
// (a private port directory, the host's serial devices hidden) for serial
// ports, and the virtual adapter library for I2C. Without /debug only the
// failure message is printed.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_view.h"
#include "support/process_runner.h"
#include "support/sim_fixture.h"

namespace {

// A pseudo-terminal nobody answers on; `slave` is its device path.
struct quiet_terminal {
    int master = -1;
    std::string slave;
    // Each step runs only if the one before it succeeded, so `slave` stays empty on any failure;
    // the fixture's SetUp tests for that instead of a separate flag.
    quiet_terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
    }
    // The master must stay open for as long as a test uses `slave`: closing it hangs up the
    // terminal and its device path goes away. The -1 start value keeps a failed open from being
    // closed.
    ~quiet_terminal() {
        if (master >= 0) close(master);
    }
};

// The kernel ends the name in comm with a newline, which is dropped so that the name fits inside
// the parentheses of the expected message. A forked child that runs no other program keeps the
// same name, so this also serves for the lock holder in the child process.
std::string own_command_name() {
    std::string name = read_file_bytes("/proc/self/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

class SerialOpenFailure : public testing::Test {
protected:
    private_port_directory ports;
    temp_dir stage;
    temp_dir files;
    quiet_terminal terminal;
    host_view view;
    // Messages about a port directory entry are expected to name this per-user path, not the
    // temporary directory in `ports` that stands behind it.
    std::string entry_dir = "/tmp/kestrum-" + std::to_string(getuid());

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test links a port to an
        // empty path.
        ASSERT_FALSE(terminal.slave.empty());
        view.hide_host_serial_ports(stage.path).port_directory(ports.path);
    }
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper. Since it returns, descriptors and child processes have to be released
// before it is used.
#define SKIP_WITHOUT_HOST_VIEW(r) \
    if (host_view_unavailable(r)) GTEST_SKIP() << (r).err

TEST_F(SerialOpenFailure, ADanglingOrMissingEntryIsNamed) {
    // Nothing creates `gone`, so entry 102 exists but dangles, while 105 has no entry at all; the
    // two give different reasons.
    ports.link(102, files.file("gone"));
    struct entry_case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"/debug", "u102", "ZEQGET", "00010300", "8"},
         "Failed to open port 'COM102' \nDevice '" + entry_dir + "/com102': the port directory entry points nowhere\n"},
        {{"/debug", "u105", "ZEQGET", "00010300", "8"},
         "Failed to open port 'COM105' \nDevice '" + entry_dir + "/com105': No such file or directory\n"},
        {{"/debug", "u7", "ZEQGET", "00010300", "8"},
         "Failed to open port 'COM7' \nDevice 'u7': no serial device of this host has this number\n"},
        {{"u102", "ZEQGET", "00010300", "8"}, "Failed to open port 'COM102' \n"},
    };
    for (const entry_case& c : cases) {
        // The port is the fourth argument from the end with or without /debug: index 1 of five
        // arguments, index 0 of four.
        SCOPED_TRACE(c.args[c.args.size() - 4]);
        const run_result r = view.run_kestrum(c.args);
        SKIP_WITHOUT_HOST_VIEW(r);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_status, 2);
    }
}

TEST_F(SerialOpenFailure, APortHeldByAnotherProcessNamesTheProcess) {
    ports.link(103, terminal.slave);
    const int held = open(terminal.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // LOCK_NB makes a lock that is already taken fail the test at once instead of blocking it.
    ASSERT_EQ(0, flock(held, LOCK_EX | LOCK_NB));
    const run_result r = view.run_kestrum({"/debug", "u103", "ZEQGET", "00010300", "8"});
    // Both runs come before close(held), which releases the lock; after it the port would no
    // longer be refused.
    const run_result quiet = view.run_kestrum({"u103", "ZEQGET", "00010300", "8"});
    close(held);
    SKIP_WITHOUT_HOST_VIEW(r);
    EXPECT_EQ(r.out, "Failed to open port 'COM103' \nDevice '" + terminal.slave + "': held by process " +
                         std::to_string(getpid()) + " (" + own_command_name() + ")\n");
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(quiet.out, "Failed to open port 'COM103' \n");
}

// The process named is the one holding the lock, not another that merely
// has the device open (as a simulator keeps its own terminal open).
TEST_F(SerialOpenFailure, ThePortsLockHolderIsNamedBeforeOtherOpeners) {
    ports.link(104, terminal.slave);
    // This open takes no lock, so a search that settled for any process with the device open could
    // name the test process instead of the child.
    const int watcher = open(terminal.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(watcher, 0);
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t locker = fork();
    ASSERT_GE(locker, 0);
    if (locker == 0) {
        // The child opens the device itself rather than locking the inherited `watcher`, whose
        // open file description, and so whose lock, would be shared with the parent.
        const int held = open(terminal.slave.c_str(), O_RDWR | O_NOCTTY);
        const char ok = held >= 0 && flock(held, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        // Keeps the lock held until the SIGKILL and keeps the child from ever returning into the
        // test framework.
        for (;;) pause();
    }
    // With the parent's write end closed, a child that dies before reporting gives end of file;
    // the read then returns and `ok` stays '0' instead of the test hanging.
    close(ready[1]);
    char ok = '0';
    (void)!read(ready[0], &ok, 1);
    close(ready[0]);
    // Without the lock the run is left out, but control still reaches the kill, waitpid and close
    // below; `ok` is asserted only after them, as a failed ASSERT returns at once.
    const run_result r = ok == '1' ? view.run_kestrum({"/debug", "u104", "ZEQGET", "00010300", "8"}) : run_result{};
    kill(locker, SIGKILL);
    waitpid(locker, nullptr, 0);
    close(watcher);
    ASSERT_EQ(ok, '1');
    SKIP_WITHOUT_HOST_VIEW(r);
    EXPECT_EQ(r.out, "Failed to open port 'COM104' \nDevice '" + terminal.slave + "': held by process " +
                         std::to_string(locker) + " (" + own_command_name() + ")\n");
    EXPECT_EQ(r.exit_status, 2);
}

// A device node of mode 000: refused to a user, and to root without the
// capability to override file permissions, which the run gives up here.
TEST_F(SerialOpenFailure, ADeviceWithoutPermissionGivesTheSystemsReason) {
    ports.link(104, terminal.slave);
    ASSERT_EQ(0, chmod(terminal.slave.c_str(), 0));
    const std::vector<std::string> args = {"--bounding-set=-dac_override,-dac_read_search", "--", KESTRUM_BIN,
                                           "/debug",
                                           "u104",
                                           "ZEQGET",
                                           "00010300",
                                           "8"};
    // setpriv is the program started in the view, and it runs the binary named after `--`; its own
    // complaints would land in `r.err`, which is why the check below prints that.
    const run_result r = view.run("/usr/bin/setpriv", args);
    SKIP_WITHOUT_HOST_VIEW(r);
    EXPECT_EQ(r.out, "Failed to open port 'COM104' \nDevice '" + terminal.slave + "': Permission denied\n") << r.err;
    EXPECT_EQ(r.exit_status, 2);
}

TEST(AdapterOpenFailure, AHeldAdapterGivesTheLibrarysText) {
    sim_fixture adapters(R"({ "chips": [ { "identity": "C011510600000006" } ],
        "i2c": { "adapters": [ { "port": 0, "unique_id": 1234567 },
                               { "port": 1, "unique_id": 7654321, "in_use": true } ] } })",
                         i2c_sim_options());
    ASSERT_TRUE(adapters.ok) << adapters.error;
    run_options options;
    options.env = {{"LD_LIBRARY_PATH", adapters.i2c_library_dir}, {"KESTRUM_SIM_I2C_SOCKET", adapters.i2c_socket}};
    const std::string failed = "Failed to open Aardvark adapter. Return code : -7 \n";
    // The suffix -1 selects adapter port 1, the one marked in use; port 0 is free and would not
    // give this failure.
    run_result r = run_kestrum({"/debug", "i28-1", "ZEQGET", "00010300", "8"}, options);
    EXPECT_EQ(r.out, failed + "Adapter port 1: in use by another program, virtual adapter: unable to open the adapter\n");
    EXPECT_EQ(r.exit_status, 2);
    r = run_kestrum({"i28-1", "ZEQGET", "00010300", "8"}, options);
    EXPECT_EQ(r.out, failed);
}

// No simulator on the socket: the adapter cannot be opened (-2), and the
// library's text for that status names the socket tried and the reason.
TEST(AdapterOpenFailure, WithoutASimulatorTheSocketTriedIsNamed) {
    temp_dir files;
    const std::string not_listening = files.file("plain-file.sock");
    write_file_bytes(not_listening, "");
    const std::string failed = "Failed to open Aardvark adapter. Return code : -2 \n";
    struct row {
        std::string socket;
        std::string reason;
    } rows[] = {
        {files.file("absent.sock"), "No such file or directory"},
        {not_listening, "Connection refused"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.socket);
        run_options options;
        options.env = {{"LD_LIBRARY_PATH", KESTRUM_I2C_ADAPTER_DIR}, {"KESTRUM_SIM_I2C_SOCKET", r.socket}};
        run_result got = run_kestrum({"/debug", "i28", "ZEQGET", "00010300", "8"}, options);
        EXPECT_EQ(got.out, failed + "Adapter port 0: virtual adapter: simulator not reachable at '" + r.socket +
                               "': " + r.reason + "\n");
        EXPECT_EQ(got.exit_status, 2);
        got = run_kestrum({"i28", "ZEQGET", "00010300", "8"}, options);
        EXPECT_EQ(got.out, failed);
    }
}

}  // namespace
