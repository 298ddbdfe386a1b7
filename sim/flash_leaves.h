// The flash and IRAM leaves (flash_leaves.cpp).
#pragma once

#include "chip_model.h"

namespace kestrum_sim {

// Writes the flash banks and the IRAM of every chip with a "dump" prefix.
void flash_dump(const chip_model& model);

}  // namespace kestrum_sim
