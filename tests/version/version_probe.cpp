// Prints the version pair of the running executable, as the client reads it:
// "<text> <code>". Built several times with different version records.
#include <cstdio>

#include "core/version.hpp"

int main()
{
    const auto v = orbel::getRunningAppVersion();
    std::printf("%s %lld\n", v.text.c_str(), static_cast<long long>(v.code));
    return 0;
}
