// The list of ports that an enumeration fills: port word, name, description.
#pragma once

#include <cstddef>

constexpr size_t DEVICE_LIST_CAPACITY = 64;
constexpr size_t DEVICE_TEXT_SIZE = 256;

struct device_list_entry {
    char port[DEVICE_TEXT_SIZE];         // the port word the commands accept
    char name[DEVICE_TEXT_SIZE];
    char description[DEVICE_TEXT_SIZE];
};

using device_list = device_list_entry[DEVICE_LIST_CAPACITY];
