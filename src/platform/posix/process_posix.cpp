#include "core/process.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orbel::process {

std::optional<std::string> getEnv(std::string_view name)
{
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool setEnv(std::string_view name, std::string_view value)
{
    return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

void exitNow(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace orbel::process
