// The UART medium is the RIF link over a byte stream: its names are in
// rif_link.h.
#pragma once

#include "transport/rif_link.h"
