// What a global constructor saw of the compiled resources (early_lookup.cpp).
#pragma once

#include <cstddef>

#include "framework/rc/model.h"

extern std::size_t g_modulesSeenEarly;
extern std::size_t g_dialogsSeenEarly;
