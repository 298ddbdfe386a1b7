// kestrum_host_view: runs a program with a host view of the test's own, so
// that what it lists and opens does not depend on the machine or on other
// tests running beside it. The program runs in a private mount namespace
// (optionally inside a given network namespace) in which the mounts named on
// the command line are made, in order, before it is started:
//
//   kestrum_host_view [--netns PATH] [--port-dir DIR] [--bind SRC DST]
//                     [--tmpfs DST] [--sysfs DST] [--mkdir DIR] [--symlink TARGET PATH]
//                     -- PROGRAM [ARGS...]
//
//   --netns PATH      enter the network namespace of PATH (/run/netns/NAME, /proc/PID/ns/net)
//   --port-dir DIR    DIR is seen as the port directory /tmp/kestrum-<uid>
//   --bind SRC DST    bind SRC over DST (recursively); a file DST is created when missing
//   --tmpfs DST       an empty tmpfs over DST
//   --sysfs DST       a sysfs of the network namespace at DST
//   --mkdir DIR       create DIR (mode 0755) inside what was mounted so far
//   --symlink T P     create symbolic link P to T
//
// Exits with 77 when the namespaces or mounts cannot be made (tests skip),
// else execs PROGRAM.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int CANNOT_SET_UP = 77;

int fail(const std::string& what) {
    fprintf(stderr, "kestrum_host_view: %s: %s\n", what.c_str(), strerror(errno));
    return CANNOT_SET_UP;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    // The network namespace first, so a sysfs mounted later shows its interfaces.
    for (int i = 1; i + 1 < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (strcmp(argv[i], "--netns") == 0) {
            int fd = open(argv[i + 1], O_RDONLY | O_CLOEXEC);
            if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
                return fail(std::string("enter network namespace ") + argv[i + 1]);
            }
            close(fd);
        }
    }
    if (unshare(CLONE_NEWNS) != 0) {
        return fail("unshare mount namespace");
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return fail("make mounts private");
    }
    int i = first;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        auto argument = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : nullptr; };
        if (option == "--netns" && argument(1) != nullptr) {
            i += 1;
        } else if (option == "--port-dir" && argument(1) != nullptr) {
            const std::string target = "/tmp/kestrum-" + std::to_string(getuid());
            if (mkdir(target.c_str(), 0700) != 0 && errno != EEXIST) {
                return fail("create " + target);
            }
            if (mount(argument(1), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                return fail(std::string("bind ") + argument(1) + " over " + target);
            }
            i += 1;
        } else if (option == "--bind" && argument(2) != nullptr) {
            struct stat source {};
            if (stat(argument(1), &source) == 0 && !S_ISDIR(source.st_mode)) {
                const int fd = open(argument(2), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                if (fd >= 0) close(fd);
            }
            if (mount(argument(1), argument(2), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                return fail(std::string("bind ") + argument(1) + " over " + argument(2));
            }
            i += 2;
        } else if (option == "--tmpfs" && argument(1) != nullptr) {
            if (mount("tmpfs", argument(1), "tmpfs", 0, "mode=0755") != 0) {
                return fail(std::string("tmpfs over ") + argument(1));
            }
            i += 1;
        } else if (option == "--sysfs" && argument(1) != nullptr) {
            if (mount("sysfs", argument(1), "sysfs", 0, nullptr) != 0) {
                return fail(std::string("sysfs at ") + argument(1));
            }
            i += 1;
        } else if (option == "--mkdir" && argument(1) != nullptr) {
            if (mkdir(argument(1), 0755) != 0 && errno != EEXIST) {
                return fail(std::string("create ") + argument(1));
            }
            i += 1;
        } else if (option == "--symlink" && argument(2) != nullptr) {
            if (symlink(argument(1), argument(2)) != 0) {
                return fail(std::string("link ") + argument(2));
            }
            i += 2;
        } else {
            fprintf(stderr, "kestrum_host_view: unknown or incomplete option '%s'\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        fprintf(stderr, "kestrum_host_view: no program after --\n");
        return 2;
    }
    execv(argv[i + 1], argv + i + 1);
    return fail(std::string("run ") + argv[i + 1]);
}
