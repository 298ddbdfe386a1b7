// Scenario files: any text is either loaded or refused with a message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scenario_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    kestrum_sim::scenario s;
    std::string error;
    if (kestrum_sim::load_scenario_text(text, "fuzz.json", s, error) != 0 && error.empty()) __builtin_trap();
    return 0;
}
