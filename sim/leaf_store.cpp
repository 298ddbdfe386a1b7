// Plain leaves listed in the scenario: a get returns the stored bytes, a set
// replaces them, a get with parameters answers from the leaf's table.
#include <algorithm>
#include <cstring>

#include "chip_model.h"

namespace kestrum_sim {

namespace {

bool store_serves(const chip_state& chip, uint32_t leaf_address) { return find_leaf(chip, leaf_address) != nullptr; }

void store_get(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    const leaf_config* leaf = find_leaf(chip, request.leaf_address);
    answer_with_value(leaf->value, request.size, leaf->return_all, answer);
}

void store_set(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    leaf_config* leaf = find_leaf(chip, request.leaf_address);
    leaf->value.assign(request.data, request.data + request.data_count);
    answer_with_value(leaf->set_reply, zeq_max_data, true, answer);
}

// A leaf without a parameter table answers like a get; with a table, the
// parameters must match an entry, or the chip says wrong input.
void store_get_params(chip_state& chip, const leaf_request& request, leaf_answer& answer) {
    const leaf_config* leaf = find_leaf(chip, request.leaf_address);
    if (leaf->params.empty()) {
        answer_with_value(leaf->value, request.size, leaf->return_all, answer);
        return;
    }
    for (const param_answer& p : leaf->params) {
        if (p.params.size() == request.data_count &&
            std::equal(p.params.begin(), p.params.end(), request.data)) {
            answer_with_value(p.value, request.size, leaf->return_all, answer);
            return;
        }
    }
    answer.status = status_wrong_input;
}

}  // namespace

extern const leaf_ops store_leaf_ops;
constexpr leaf_ops store_leaf_ops{
    .name = "store",
    .serves = store_serves,
    .get = store_get,
    .set = store_set,
    .get_params = store_get_params,
};

}  // namespace kestrum_sim
