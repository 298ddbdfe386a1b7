// The firmware identity leaf: 8 bytes from the chip's "identity", read only.
#include <cstring>

#include "chip_model.h"

namespace kestrum_sim {

namespace {

// Served whether or not the scenario lists the leaf; an entry there only adds return_all.
bool identity_serves(const chip_state&, uint32_t leaf_address) { return leaf_address == identity_leaf_address; }

void identity_get(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    const leaf_config* entry = find_leaf(chip, identity_leaf_address);
    bool return_all = entry != nullptr && entry->return_all;
    // Without return_all a shorter request is cut: size 4 gives 4 bytes, size 20 gives 8, so the
    // copy stays inside the identity.
    size_t n = return_all || request.size >= 8 ? 8 : request.size;
    std::memcpy(answer.data, chip.config.identity, n);
    answer.data_count = n;
}

void identity_set(chip_state&, const leaf_request&, leaf_answer& answer) { answer.status = status_failed; }

}  // namespace

// A constexpr object has internal linkage by default; this declaration makes it external, so the
// handler table can refer to it.
extern const leaf_ops identity_leaf_ops;
constexpr leaf_ops identity_leaf_ops{
    .name = "identity",
    .serves = identity_serves,
    .get = identity_get,
    .set = identity_set,
    .get_params = identity_get,
};

}  // namespace kestrum_sim
