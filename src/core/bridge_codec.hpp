#pragma once

// Decoding of call arguments into parameter types and encoding of results.
// Separate from the method table so the rules can be tested on their own.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge.hpp"
#include "core/error.hpp"

namespace orbel::bridge {

const char* typeName(const Json& value);

// undefined and null arrive as the type's empty value.
template <typename T>
std::expected<T, std::string> decodeArg(const Json& value);

template <>
inline std::expected<std::string, std::string> decodeArg<std::string>(const Json& value)
{
    if (value.is_null())
        return std::string();
    if (!value.is_string())
        return std::unexpected(std::string("expected a string, got ") + typeName(value));
    return value.get<std::string>();
}

template <>
inline std::expected<bool, std::string> decodeArg<bool>(const Json& value)
{
    if (value.is_null())
        return false;
    if (!value.is_boolean())
        return std::unexpected(std::string("expected a boolean, got ") + typeName(value));
    return value.get<bool>();
}

template <>
inline std::expected<std::int64_t, std::string> decodeArg<std::int64_t>(const Json& value)
{
    if (value.is_null())
        return std::int64_t{0};
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected("number " + value.dump() + " is out of the 64-bit integer range");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        // Integers past the 64-bit range arrive as floating-point numbers.
        const double d = value.get<double>();
        if (std::trunc(d) == d && std::fabs(d) >= 9223372036854775808.0)
            return std::unexpected("number " + value.dump() + " is out of the 64-bit integer range");
        return std::unexpected("expected an integer, got the number " + value.dump());
    }
    return std::unexpected(std::string("expected an integer, got ") + typeName(value));
}

// JSON text of a value; invalid UTF-8 in texts is replaced, never thrown on.
inline std::string dumpJson(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <typename R>
Outcome encodeResult(R&& result)
{
    using T = std::remove_cvref_t<R>;
    if constexpr (requires { typename T::error_type; }) {
        if (!result)
            return Outcome{false, result.error().message};
        return encodeResult(*std::forward<R>(result));
    } else {
        return Outcome{true, dumpJson(Json(std::forward<R>(result)))};
    }
}

} // namespace orbel::bridge
