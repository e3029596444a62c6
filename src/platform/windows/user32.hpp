#pragma once

// The user32.dll procedures that window control calls directly, looked up
// at run time (system_library.hpp).

#include "platform/windows/system_library.hpp"

namespace orbel::win32::user32 {

template <FixedName Name, typename Fn>
using Procedure = win32::Procedure<L"user32.dll", Name, Fn>;

inline constexpr Procedure<"FindWindowW", decltype(&::FindWindowW)> FindWindowW;
inline constexpr Procedure<"GetForegroundWindow", decltype(&::GetForegroundWindow)> GetForegroundWindow;
inline constexpr Procedure<"GetWindowThreadProcessId", decltype(&::GetWindowThreadProcessId)> GetWindowThreadProcessId;
inline constexpr Procedure<"AttachThreadInput", decltype(&::AttachThreadInput)> AttachThreadInput;
inline constexpr Procedure<"ShowWindow", decltype(&::ShowWindow)> ShowWindow;
inline constexpr Procedure<"SetForegroundWindow", decltype(&::SetForegroundWindow)> SetForegroundWindow;
inline constexpr Procedure<"BringWindowToTop", decltype(&::BringWindowToTop)> BringWindowToTop;
inline constexpr Procedure<"SetFocus", decltype(&::SetFocus)> SetFocus;
inline constexpr Procedure<"EnumWindows", decltype(&::EnumWindows)> EnumWindows;
inline constexpr Procedure<"IsWindowVisible", decltype(&::IsWindowVisible)> IsWindowVisible;
inline constexpr Procedure<"GetWindow", decltype(&::GetWindow)> GetWindow;
inline constexpr Procedure<"SetWindowPos", decltype(&::SetWindowPos)> SetWindowPos;
inline constexpr Procedure<"GetWindowLongW", decltype(&::GetWindowLongW)> GetWindowLongW;
inline constexpr Procedure<"SetWindowLongW", decltype(&::SetWindowLongW)> SetWindowLongW;
inline constexpr Procedure<"SetWindowLongPtrW", decltype(&::SetWindowLongPtrW)> SetWindowLongPtrW;
// Not among the procedures declared at start: read before subclassing so the
// previous procedure is known before the first message reaches ours.
inline constexpr Procedure<"GetWindowLongPtrW", decltype(&::GetWindowLongPtrW)> GetWindowLongPtrW;
inline constexpr Procedure<"CallWindowProcW", decltype(&::CallWindowProcW)> CallWindowProcW;
inline constexpr Procedure<"GetSystemMetrics", decltype(&::GetSystemMetrics)> GetSystemMetrics;

} // namespace orbel::win32::user32
