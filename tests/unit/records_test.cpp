/*
 * ServerHealth converts to a JSON object with six snake_case keys, keeps defaults for unset
 * fields, and dumps them in sorted key order.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/records.hpp"

TEST(Records, HealthRecordCarriesAllSixKeys)
{
    orbel::ServerHealth health;
    health.URL = "http://a";
    health.StatusCode = 502;
    const nlohmann::json j = health;
    EXPECT_EQ(j.dump(), R"({"available":false,"error":"","latency_ms":0,"name":"","status_code":502,"url":"http://a"})");
}
