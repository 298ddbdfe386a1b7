// Whether other processes have a terminal open, found by looking through
// /proc/<pid>/fd. Port open and close events only say that something
// happened; this says what holds now.
#pragma once

#include <string>

namespace kestrum_sim {

// True when a process other than this one has a descriptor whose target is
// `device` (e.g. "/dev/pts/4"). Processes whose descriptors cannot be read
// (other users) are not counted. When /proc cannot be read at all the answer
// is true, so that nothing is taken from a host that may be there.
bool terminal_held_elsewhere(const std::string& device);

}  // namespace kestrum_sim
