#pragma once
// Calls every method of the table through a stub, in each of its shapes, and expects each call to
// fail with Unimplemented (12) and the given detail; methods named in `skip` are left out.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "orvanta/schema/robot_service_client.h"

namespace orvanta_test {

inline void CallEveryMethod(robot::middleware::RobotServiceMiddlewareClient& client, const std::string& detail = "",
                            const std::set<std::string>& skip = {}) {
    const auto expect = [&](const auto& outcome, const char* name) {
        ASSERT_FALSE(outcome) << name;
        EXPECT_EQ(outcome.Err().rpcCode, 12) << name;
        EXPECT_EQ(outcome.Err().rpcDetail, detail) << name;
    };
#define CALL_Unary(Name, Q, R)                          \
    expect(client.Name(Q()), #Name);                    \
    {                                                   \
        auto call = client.Name##Async(Q());            \
        expect(call.ResponseAsync().Wait(), #Name);     \
    }
#define CALL_ServerStreaming(Name, Q, R)                \
    {                                                   \
        auto stream = client.Name(Q());                 \
        expect(stream.Next(), #Name);                   \
    }
#define CALL_ClientStreaming(Name, Q, R)                \
    {                                                   \
        auto upload = client.Name();                    \
        upload.Complete();                              \
        expect(upload.ResponseAsync().Wait(), #Name);   \
    }
#define CALL_METHOD(Name, Kind, Q, R) \
    if (!skip.count(#Name)) {         \
        CALL_##Kind(Name, Q, R)       \
    }
    ORVANTA_RSM_METHODS(CALL_METHOD)
#undef CALL_METHOD
#undef CALL_Unary
#undef CALL_ServerStreaming
#undef CALL_ClientStreaming
}

}  // namespace orvanta_test
