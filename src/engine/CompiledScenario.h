#pragma once

#include "base/CMemory.h"
#include "engine/CSolvaneParser.h"

#include <cstdint>

namespace solvane {

// The compiled scenario format: "KRB", a free byte, a 0 byte, the int32 record count, then
// block and label records (all integers 32-bit little-endian).
bool IsCompiledScenario(const CMemory& file);

// Appends the records of a compiled scenario to blocks and labels. Reading never goes past the
// end: a field that does not fit is not read, and reading stops when no record fits any more.
void ReadCompiledScenario(const CMemory& file, BlockList& blocks, LabelTable& labels);

}  // namespace solvane
