// Runs a program as a child process and collects what it printed, the way a
// user's script would see it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct run_result {
    int exit_status = -1;  // 0..255; 128 + signal number when killed by a signal
    bool timed_out = false;
    std::string out;       // standard output, byte for byte
    std::string err;       // standard error
    double wall_ms = 0;
};

struct run_options {
    int timeout_ms = 60000;  // the child is killed after this long
    std::string cwd;         // empty: the test's working directory
    std::string stdin_data;  // written to the child's standard input, then closed
    std::vector<std::pair<std::string, std::string>> env;  // set in the child's environment, in order
};

run_result run_program(const std::string& path, const std::vector<std::string>& args,
                       const run_options& options = {});

// The kestrum binary of this build.
run_result run_kestrum(const std::vector<std::string>& args, const run_options& options = {});

// A fresh, empty directory for one test's files; removed by the destructor.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const std::string& bytes);
