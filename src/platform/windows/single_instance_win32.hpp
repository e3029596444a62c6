#pragma once

#include <string>
#include <string_view>

#include "core/single_instance.hpp"

namespace orbel::win32 {

// This launch as a later launch hands it over: the command line's arguments
// after the program (split as the C runtime would, decoded from UTF-16) and
// the working directory, both in UTF-8. Any thread.
LaunchNotice currentLaunchNotice();

// The pipe on which the first instance of `id` takes notices (user and
// session in its name); empty when the user cannot be told. Any thread.
std::wstring singleInstancePipeName(std::string_view id);

} // namespace orbel::win32
