#pragma once

// The program's entry: parses the command line, runs one command and returns
// the exit status (0, 2, or -1 for a command line that does not parse).
[[nodiscard]] int kestrum_main(int argc, char** argv);
