#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/records.hpp"

TEST(Records, HealthRecordCarriesAllSixKeys)
{
    const nlohmann::json j = orbel::ServerHealth{.URL = "http://a", .StatusCode = 502};
    EXPECT_EQ(j.dump(), R"({"available":false,"error":"","latency_ms":0,"name":"","status_code":502,"url":"http://a"})");
}
