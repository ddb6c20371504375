// A unit's id: a random UUID (version 4), given when the unit starts, so that
// its record reaches the line database once however often it is sent.
#pragma once

#include <string>

namespace kx::records {

// "3f2b8c1e-4a5d-4e6f-8a7b-1c2d3e4f5a6b": 122 random bits.
std::string NewUnitId();

}  // namespace kx::records
