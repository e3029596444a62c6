/*
 * Leaves the system's roots untouched and ignores the directory argument.
 */
#include "trust_setup.hpp"

namespace orbel::testing {

void trustTestCa(const std::filesystem::path&) {}

} // namespace orbel::testing
