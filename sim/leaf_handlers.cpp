// The table of leaf handlers, first match wins: special leaves before the
// plain leaf store.
#include "chip_model.h"

namespace kestrum_sim {

extern const leaf_ops identity_leaf_ops;
extern const leaf_ops log_leaf_ops;
extern const leaf_ops tba_leaf_ops;
extern const leaf_ops store_leaf_ops;
extern const leaf_ops eprom_leaf_ops;
extern const leaf_ops iram_leaf_ops;

namespace {

constexpr const leaf_ops* handler_entries[] = {
    &identity_leaf_ops,
    &log_leaf_ops,
    &tba_leaf_ops,
    &eprom_leaf_ops,
    &iram_leaf_ops,
    &store_leaf_ops,
};

}  // namespace

leaf_handler_table leaf_handlers() {
    return {handler_entries, sizeof handler_entries / sizeof handler_entries[0]};
}

}  // namespace kestrum_sim
