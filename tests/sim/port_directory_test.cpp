// The port directory: created private, refused when unsafe, numbers taken
// one per link, links removed only by their owner.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "port_directory.h"
#include "support/process_runner.h"

using namespace kestrum_sim;

TEST(PortDirectory, CreatedWithMode0700) {
    temp_dir t;
    std::string path = t.file("ports");
    port_directory dir;
    std::string error;
    ASSERT_EQ(port_directory_open(path, dir, error), 0) << error;
    struct stat info{};
    // lstat does not follow links, so the S_ISDIR check below is about the path itself and not
    // about something it points to.
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // st_mode also carries the file type bits, so the mask leaves just the nine permission bits to
    // compare.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
}

TEST(PortDirectory, RefusesUnsafeDirectories) {
    temp_dir t;
    ASSERT_EQ(mkdir(t.file("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink(t.file("real").c_str(), t.file("link").c_str()), 0);
    ASSERT_EQ(mkdir(t.file("open").c_str(), 0700), 0);
    // chmod follows mkdir because mkdir's mode is cut by the umask. Under umask 077 a mkdir with
    // 0755 would give 0700, and the row would no longer test an open directory. The 0720 case
    // below needs the same step.
    ASSERT_EQ(chmod(t.file("open").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(t.file("group").c_str(), 0700), 0);
    ASSERT_EQ(chmod(t.file("group").c_str(), 0720), 0);
    write_file_bytes(t.file("file"), "");
    struct row {
        std::string path;
        std::string error;
    };
    const row rows[] = {
        {t.file("link"), "port directory " + t.file("link") + ": refused: it is a symbolic link"},
        {t.file("open"), "port directory " + t.file("open") + ": refused: mode 0755 gives group or other access"},
        {t.file("group"), "port directory " + t.file("group") + ": refused: mode 0720 gives group or other access"},
        {t.file("file"), "port directory " + t.file("file") + ": refused: it is not a directory"},
    };
    for (const row& r : rows) {
        port_directory dir;
        std::string error;
        // A refusal returns 2, names its reason and leaves fd at -1, so a refused port_directory
        // holds no open descriptor.
        EXPECT_EQ(port_directory_open(r.path, dir, error), 2) << r.path;
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(dir.fd, -1);
    }
    // The link's target itself is fine.
    port_directory dir;
    std::string error;
    EXPECT_EQ(port_directory_open(t.file("real"), dir, error), 0) << error;
}

TEST(PortDirectory, RefusesADirectoryOfAnotherUser) {
    // Giving a directory away takes root, and the expected text ends in "not 0" because the test
    // then runs as uid 0.
    if (getuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
    temp_dir t;
    ASSERT_EQ(mkdir(t.file("theirs").c_str(), 0700), 0);
    // The mode stays 0700, so the owner is the one thing left to refuse.
    ASSERT_EQ(chown(t.file("theirs").c_str(), 65534, 65534), 0);
    port_directory dir;
    std::string error;
    EXPECT_EQ(port_directory_open(t.file("theirs"), dir, error), 2);
    EXPECT_EQ(error, "port directory " + t.file("theirs") + ": refused: owned by uid 65534, not 0");
}

// Returns "" when the path is missing or is not a link, so a comparison with "" below means that
// the link is gone. readlink adds no terminating zero, hence the length passed to the string.
std::string link_target(const std::string& path) {
    char target[256] = {};
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// Numbers in use are skipped: held by a live claim, or linked by the user.
// A release removes only its own link.
TEST(PortDirectory, TakesTheFirstFreeNumberAndReleasesOnlyItsOwnLink) {
    temp_dir t;
    port_directory dir;
    std::string error;
    ASSERT_EQ(port_directory_open(t.file("ports"), dir, error), 0) << error;
    // This link is made by hand, not by a claim. It occupies 100, so the two claims that follow
    // get 101 and 102.
    ASSERT_EQ(symlink("/dev/null", t.file("ports/com100").c_str()), 0);
    port_link a, b, c, d;
    // A port argument of 0 asks for the first free number; any other value here asks for exactly
    // that number.
    ASSERT_EQ(port_link_claim(dir, "/dev/pts/7001", 0, a, error), 0) << error;
    ASSERT_EQ(port_link_claim(dir, "/dev/pts/7002", 0, b, error), 0) << error;
    EXPECT_EQ(a.port, 101u);
    EXPECT_EQ(b.port, 102u);
    EXPECT_EQ(link_target(t.file("ports/com101")), "/dev/pts/7001");
    // A named number that is in use fails with 2 and does not fall back to another one. 101 is
    // held by the live claim a, and 100 in the next claim by the link made by hand.
    EXPECT_EQ(port_link_claim(dir, "/dev/pts/7003", 101, c, error), 2);
    EXPECT_EQ(error, "port u101 is taken: " + t.file("ports") + "/com101 exists");
    EXPECT_EQ(port_link_claim(dir, "/dev/pts/7003", 100, c, error), 2);
    EXPECT_EQ(link_target(t.file("ports/com100")), "/dev/null");
    ASSERT_EQ(port_link_claim(dir, "/dev/pts/7003", 200, c, error), 0) << error;
    EXPECT_EQ(c.port, 200u);
    EXPECT_EQ(link_target(t.file("ports/com200")), "/dev/pts/7003");
    port_link_release(dir, a);
    EXPECT_EQ(link_target(t.file("ports/com101")), "");
    // The freed number is taken again.
    ASSERT_EQ(port_link_claim(dir, "/dev/pts/7004", 0, d, error), 0) << error;
    // 103 is free as well, so getting 101 shows that the search starts again from the low end and
    // does not continue after the last number given.
    EXPECT_EQ(d.port, 101u);
    // A link someone replaced is not removed by the release.
    ASSERT_EQ(unlink(t.file("ports/com102").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", t.file("ports/com102").c_str()), 0);
    // b still records port 102, but the link of that name now leads to /dev/zero. The release has
    // to tell that from its own /dev/pts/7002 and leave it in place.
    port_link_release(dir, b);
    EXPECT_EQ(link_target(t.file("ports/com102")), "/dev/zero");
}

// A link left by a simulator that was killed (a pseudo-terminal link whose
// lock nobody holds) is replaced, whatever it points at now; a link to a
// device that is not a pseudo-terminal (a user's adapter) is left alone.
TEST(PortDirectory, ReplacesLinksOfKilledSimulators) {
    temp_dir t;
    port_directory dir;
    std::string error;
    ASSERT_EQ(port_directory_open(t.file("ports"), dir, error), 0) << error;
    // A plain symlink call takes no lock, so this stands for a link whose simulator has died.
    ASSERT_EQ(symlink("/dev/pts/999999", t.file("ports/com100").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", t.file("ports/com101").c_str()), 0);
    ASSERT_EQ(symlink("/dev/ttyUSB99", t.file("ports/com102").c_str()), 0);
    port_link a, b, c;
    ASSERT_EQ(port_link_claim(dir, "/dev/pts/7001", 0, a, error), 0) << error;
    EXPECT_EQ(a.port, 100u);
    EXPECT_EQ(link_target(t.file("ports/com100")), "/dev/pts/7001");
    ASSERT_EQ(port_link_claim(dir, "/dev/pts/7002", 0, b, error), 0) << error;
    // 100 now belongs to the live claim a, while 101 and 102 are kept for their non-terminal
    // targets, so the next free number is 103.
    EXPECT_EQ(b.port, 103u);
    EXPECT_EQ(link_target(t.file("ports/com101")), "/dev/null");
    EXPECT_EQ(link_target(t.file("ports/com102")), "/dev/ttyUSB99");
    // Unlike 999999, pts/0 may well be a terminal in use by someone else. The link is still
    // replaced, and this time through a claim that names its number.
    ASSERT_EQ(symlink("/dev/pts/0", t.file("ports/com150").c_str()), 0);
    ASSERT_EQ(port_link_claim(dir, "/dev/pts/7003", 150, c, error), 0) << error;
    EXPECT_EQ(c.port, 150u);
    EXPECT_EQ(link_target(t.file("ports/com150")), "/dev/pts/7003");
}

// The binary refuses an unsafe port directory at start.
TEST(PortDirectory, BinaryRefusesUnsafeDirectory) {
    temp_dir t;
    ASSERT_EQ(mkdir(t.file("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink(t.file("real").c_str(), t.file("link").c_str()), 0);
    run_result r = run_program(KESTRUM_SIM_BIN, {"--scenario", std::string(KESTRUM_SOURCE_DIR) + "/sim/scenarios/default.json",
                                                 "--uart", "--port-dir", t.file("link")});
    // The exit status equals the code port_directory_open returns for a refusal. Empty standard
    // output means that no ready line was printed before the program gave up.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrum-sim: port directory " + t.file("link") + ": refused: it is a symbolic link\n");
}
