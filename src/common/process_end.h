// How the process ends when a signal should end it.
#pragma once

// Ends the process by signal_number as its default action would: the
// disposition set back to the default, then the signal raised. Safe in a
// signal handler.
void end_by_signal(int signal_number);
