#pragma once

#include <expected>
#include <string>

#include "core/error.hpp"

namespace orbel::win32 {

// Where the installed web-view runtime's engine library is: the version
// folder the runtime registered, and the library inside it for this process's
// architecture. Fails with the user's message when no runtime is registered.
std::expected<std::wstring, Error> findEngineLibrary();

} // namespace orbel::win32
