/*
 * Carries out get and set requests on a chip's leaves: builds a frame, exchanges it through the
 * port's transport, checks the reply and hands its data back. Public calls go through get_request,
 * which keeps its frame on the stack, or send_with_frames, which uses buffers passed in; both meet
 * in exchange_and_check. A failure on the way returns a serialization, exchange or parse error,
 * and a valid reply returns the code the chip put in it. Length outputs are written at different
 * steps, so after a failure some keep the caller's value.
 */
#include "requests/leaf_requests.h"

#include <cstring>
#include <mutex>

#include "protocol/frame_codec.h"
#include "protocol/frame_layouts.h"
#include "protocol/result_codes.h"
#include "transport/transport_table.h"

namespace {

// A decoded, valid reply and the number of data bytes it carried (none when
// it ended right after its status field).
struct checked_reply {
    zeq_frame frame;
    size_t data_carried;
};

// Sends `request` through the port under its lock,
// then decodes and checks the reply in `reply`. 0, or the result code of the
// failure (exchange error, parse error). A port whose owner asked it to stop
// sends nothing: an exchange error.
int32_t exchange_and_check(port_object& port, const uint8_t* request, size_t request_length, uint8_t* reply,
                           uint64_t& reply_length, checked_reply& checked) {
    port_object* slot = &port;
    // A port not in use, or one without an exchange function, is reported like a lost link, and
    // here reply_length and timed_out keep their old values.
    if (port.in_use == 0 || slot->ops == nullptr || slot->ops->exchange == nullptr) {
        return ZEQ_RESULT_EXCHANGE_ERROR;
    }
    // Both are reset before the stop check, so a stopped request does not show the length or
    // time-out of an earlier one.
    reply_length = 0;
    slot->timed_out = 0;
    if (port_stop_requested(port)) {
        return ZEQ_RESULT_EXCHANGE_ERROR;
    }
    int status;
    // A port that has a lock holds it for the exchange alone, so that requests and replies of
    // different threads do not mix on the link. Decoding comes after the release and uses the
    // reply buffer, which must therefore belong to this call.
    if (slot->lock.has_value()) {
        const std::lock_guard<slot_mutex> held(*slot->lock);
        status = slot->ops->exchange(*slot, request, static_cast<uint32_t>(request_length), reply,
                                     ZEQ_FRAME_BUFFER_SIZE, reply_length);
    } else {
        status = slot->ops->exchange(*slot, request, static_cast<uint32_t>(request_length), reply,
                                     ZEQ_FRAME_BUFFER_SIZE, reply_length);
    }
    if (status != 0) {
        return ZEQ_RESULT_EXCHANGE_ERROR;
    }
    // The length comes from the transport, so it is checked before the decoder reads that many
    // bytes.
    if (reply_length > ZEQ_FRAME_BUFFER_SIZE) {
        return ZEQ_RESULT_PARSE_ERROR;
    }
    checked.frame = zeq_frame{};
    size_t consumed = 0;
    const size_t length = static_cast<size_t>(reply_length);
    // The decoder must use up the whole reply: if 40 bytes arrive and the frame ends after 36, the
    // 4 left over make it a parse error.
    if (decode_frame(set_frame_table, reply, length, checked.frame, consumed) != 0 ||
        checked.frame.start != ZEQ_START_BYTE || consumed != length) {
        return ZEQ_RESULT_PARSE_ERROR;
    }
    // A reply no longer than the fixed part has no room for data, so its data_length field is
    // ignored and counts as 0.
    checked.data_carried = length > ZEQ_FIXED_PART_SIZE ? checked.frame.data_length : 0;
    return ZEQ_RESULT_OK;
}

// Copies the reply's data into a caller's buffer of `capacity` bytes.
bool hand_back(const checked_reply& checked, uint8_t* value, size_t capacity) {
    // Checks both ends of the copy, the caller's buffer and the decoded frame's array. On false
    // nothing has been written, so a value is never handed back in part.
    if (checked.data_carried > capacity || checked.data_carried > sizeof checked.frame.data) {
        return false;
    }
    // With no data the copy is skipped, and value may then be null.
    if (checked.data_carried > 0) {
        std::memcpy(value, checked.frame.data, checked.data_carried);
    }
    return true;
}

// The chip's verdict, made from the reply's result and status fields. It can be an error even
// though the exchange itself succeeded.
int32_t result_of(const checked_reply& checked) {
    return reply_result_code(checked.frame.result, checked.frame.status);
}

// One frame buffer per call of leaf_get and leaf_get_params, used for the
// request and then for the reply; and the decoded reply.
struct request_scratch {
    uint8_t frame[ZEQ_FRAME_BUFFER_SIZE];
    checked_reply checked;
};

// The common path of a get and a get with parameters: build, exchange, check,
// hand the data back. `carried` is set once the data are in `value`.
int32_t get_request(port_object& port, uint16_t type, const dest_address& dest, uint32_t leaf_address, uint32_t size,
                    uint32_t param_length, const uint8_t* params, uint8_t* value, size_t value_capacity,
                    bool& handed_back, size_t& carried) {
    // Cleared first, so each early return tells the caller that value and carried were not filled.
    handed_back = false;
    request_scratch scratch;
    size_t request_length = 0;
    if (build_request(type, leaf_address, dest, size, nullptr, param_length, params, scratch.frame,
                      request_length) != 0) {
        return ZEQ_RESULT_SERIALIZATION_ERROR;
    }
    uint64_t reply_length = 0;
    // The same buffer holds the request and receives the reply, so a transport must be done with
    // the request before it writes reply bytes. The request cannot be looked at afterwards.
    const int32_t failure =
        exchange_and_check(port, scratch.frame, request_length, scratch.frame, reply_length, scratch.checked);
    if (failure != ZEQ_RESULT_OK) {
        return failure;
    }
    if (!hand_back(scratch.checked, value, value_capacity)) {
        return ZEQ_RESULT_PARSE_ERROR;
    }
    // Set before the chip's code is known: data that come with an error result are still handed
    // back with their length.
    handed_back = true;
    carried = scratch.checked.data_carried;
    return result_of(scratch.checked);
}

// A set or a plain get through the caller's frame buffers: build, exchange,
// check. ZEQ_RESULT_OK with the checked reply, else the failure's code.
int32_t send_with_frames(port_object& port, uint16_t type, const dest_address& dest, uint32_t leaf_address,
                         uint32_t data_length, const uint8_t* data, uint8_t* request, uint64_t& request_length,
                         uint8_t* reply, uint64_t& reply_length, checked_reply& checked) {
    size_t built = 0;
    if (build_request(type, leaf_address, dest, data_length, data, 0, nullptr, request, built) != 0) {
        return ZEQ_RESULT_SERIALIZATION_ERROR;
    }
    // Stored before the exchange, so the caller can still show the request frame when no reply
    // comes. If building fails, it keeps its old value.
    request_length = built;
    return exchange_and_check(port, request, built, reply, reply_length, checked);
}

}  // namespace

int32_t leaf_get(port_object& port, const dest_address& dest, uint32_t leaf_address, uint32_t size, uint8_t* value,
                 size_t value_capacity, uint16_t& value_length) {
    bool handed_back = false;
    size_t carried = 0;
    const int32_t code = get_request(port, ZEQ_TYPE_GET, dest, leaf_address, size, 0, nullptr, value,
                                     value_capacity, handed_back, carried);
    // value_length follows the data, not the code: a reply without data sets it to 0, while a
    // failed exchange or a value too large for the buffer leaves it alone.
    if (handed_back) {
        value_length = static_cast<uint16_t>(carried);
    }
    return code;
}

int32_t leaf_get_params(port_object& port, const dest_address& dest, uint32_t leaf_address, uint32_t size,
                        uint32_t param_length, const uint8_t* params, int32_t& value_length, uint8_t* value,
                        size_t value_capacity) {
    bool handed_back = false;
    size_t carried = 0;
    const int32_t code = get_request(port, ZEQ_TYPE_GET_PARAMS, dest, leaf_address, size, param_length, params,
                                     value, value_capacity, handed_back, carried);
    // As in leaf_get, the length is written when a reply was handed back, whatever result the chip
    // gave.
    if (handed_back) {
        value_length = static_cast<int32_t>(carried);
    }
    return code;
}

int32_t leaf_set(port_object& port, const dest_address& dest, uint32_t leaf_address, uint32_t data_length,
                 const uint8_t* data, int32_t* reply_value_length, uint8_t* reply_value, size_t reply_value_capacity,
                 uint8_t* request, uint64_t& request_length, uint8_t* reply, uint64_t& reply_length) {
    checked_reply checked;
    const int32_t failure = send_with_frames(port, ZEQ_TYPE_SET, dest, leaf_address, data_length, data, request,
                                             request_length, reply, reply_length, checked);
    if (failure != ZEQ_RESULT_OK) {
        return failure;
    }
    // The reply's data are optional: unless both pointers are given they are dropped, and their
    // size is not checked.
    if (reply_value_length != nullptr && reply_value != nullptr) {
        if (!hand_back(checked, reply_value, reply_value_capacity)) {
            // The chip has already answered by now, so this error does not mean that the set was
            // not carried out.
            return ZEQ_RESULT_PARSE_ERROR;
        }
        *reply_value_length = static_cast<int32_t>(checked.data_carried);
    }
    return result_of(checked);
}

// leaf_set for callers that do not need the frames: they are built in the port's scratch buffers,
// where the next such call overwrites them, and their lengths are dropped.
int32_t send_leaf_set(port_object& port, const dest_address& dest, uint32_t leaf_address, uint32_t data_length,
                      const uint8_t* data, int32_t* reply_value_length, uint8_t* reply_value,
                      size_t reply_value_capacity) {
    uint8_t* request = port.scratch.request;
    uint8_t* reply = port.scratch.reply;
    uint64_t request_length = 0;
    uint64_t reply_length = 0;
    return leaf_set(port, dest, leaf_address, data_length, data, reply_value_length, reply_value,
                    reply_value_capacity, request, request_length, reply, reply_length);
}

// There is no capacity argument, so value must have room for size bytes. The request and reply
// frames stay in the caller's buffers, with their lengths, for use after the call.
int32_t leaf_get_exact(port_object& port, const dest_address& dest, uint32_t leaf_address, uint32_t size,
                       uint8_t* value, uint8_t* request, uint64_t& request_length, uint8_t* reply,
                       uint64_t& reply_length) {
    // An oversized request is refused before a frame is built, so nothing is sent and both frame
    // lengths stay as they were. A size equal to the maximum is accepted.
    if (size > ZEQ_MAX_DATA_SIZE) {
        return ZEQ_RESULT_SERIALIZATION_ERROR;
    }
    checked_reply checked;
    const int32_t failure = send_with_frames(port, ZEQ_TYPE_GET, dest, leaf_address, size, nullptr, request,
                                             request_length, reply, reply_length, checked);
    if (failure != ZEQ_RESULT_OK) {
        return failure;
    }
    if (size > 0) {
        std::memcpy(value, checked.frame.data, size);
    }
    return result_of(checked);
}
