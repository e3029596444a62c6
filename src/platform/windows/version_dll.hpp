#pragma once

// The version.dll procedures that read an executable's version block, looked
// up at run time (system_library.hpp).

#include <winver.h>

#include "platform/windows/system_library.hpp"

namespace orbel::win32::version_dll {

template <FixedName Name, typename Fn>
using Procedure = win32::Procedure<L"version.dll", Name, Fn>;

inline constexpr Procedure<"GetFileVersionInfoSizeW", decltype(&::GetFileVersionInfoSizeW)> GetFileVersionInfoSizeW;
inline constexpr Procedure<"GetFileVersionInfoW", decltype(&::GetFileVersionInfoW)> GetFileVersionInfoW;
inline constexpr Procedure<"VerQueryValueW", decltype(&::VerQueryValueW)> VerQueryValueW;

} // namespace orbel::win32::version_dll
