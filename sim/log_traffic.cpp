/*
 * Cycles through the scenario's log messages: with three in the list, next runs 0, 1, 2, 0.
 */
#include "log_traffic.h"

namespace kestrum_sim {

const std::vector<uint8_t>& log_next(const log_config& config, log_source& source) {
    const std::vector<uint8_t>& message = config.messages[source.next % config.messages.size()];
    source.next = (source.next + 1) % config.messages.size();
    return message;
}

}  // namespace kestrum_sim
