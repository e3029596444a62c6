#pragma once

#include <filesystem>

namespace orbel::testing {

// Makes the test CA in `caDir` (ca.der) a trusted root where the system keeps
// its roots: on Windows the current user's root store of the test's own wine
// prefix; on Linux nothing (the CA is embedded into the test program).
void trustTestCa(const std::filesystem::path& caDir);

} // namespace orbel::testing
