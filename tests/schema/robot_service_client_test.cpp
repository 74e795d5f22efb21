// The client stub's call shapes against the simulated robot (and against the bare generated server
// base): replies, failures with their status, headers, deadlines, cancellation, streams, a stub
// without a channel, and channel replacement while calls run.

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server_builder.h>
#include <gtest/gtest.h>

#include "call_every_method.h"
#include "test_support.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/schema/robot_service_client.h"
#include "orvanta/testing/sim_motion_server.h"
#include "robot_service.grpc.pb.h"

namespace {

namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
namespace contract = robot::middleware::contract;
namespace Core = Quorvel::OrvantaBot::SDK::Core;
using Quorvel::OrvantaBot::Testing::SimMotionServer;
using namespace std::chrono_literals;
using orvanta_test::Bytes;
using orvanta_test::CallEveryMethod;
using orvanta_test::Hex;

std::shared_ptr<grpc::Channel> ChannelTo(const std::string& address) {
    return grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
}

class StubTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.Start("127.0.0.1", 0);
        channel = ChannelTo(server.Address());
        client = std::make_unique<mw::RobotServiceMiddlewareClient>(channel);
        info.set_server_name("sim");
        info.set_server_version("1.0");
        server.On("ShakeHands").Reply(info);
        generic.set_success(true);
        generic.set_request_id("r-7");
        (*generic.mutable_extra_data())["n"].set_int_value(3);
        server.On("GenericCall").Reply(generic);
    }

    SimMotionServer server;
    std::shared_ptr<grpc::Channel> channel;
    std::unique_ptr<mw::RobotServiceMiddlewareClient> client;
    mw::ServerInfoResponse info;
    mw::GenericResponse generic;
};

void ExpectStatus(const Core::Error& error, grpc::StatusCode code, const std::string& name) {
    EXPECT_EQ(error.rpcCode, static_cast<int>(code)) << error.message;
    EXPECT_EQ(error.message.rfind("Status(StatusCode=" + name + ", Detail=\"", 0), 0u) << error.message;
}

enum class Form { BlockingConvenience, BlockingOptions, AsyncConvenience, AsyncOptions };

// One call of a unary method in the given form.
#define CALL_IN_FORM(form, Method, request)                                                               \
    [&]() -> decltype(client->Method(request)) {                                                          \
        switch (form) {                                                                                   \
            case Form::BlockingConvenience: return client->Method(request);                               \
            case Form::BlockingOptions: return client->Method(request, mw::CallOptions{});                \
            case Form::AsyncConvenience: {                                                                \
                auto call = client->Method##Async(request);                                               \
                return call.ResponseAsync().Wait();                                                       \
            }                                                                                             \
            case Form::AsyncOptions: {                                                                    \
                auto call = client->Method##Async(request, mw::CallOptions{});                            \
                return call.ResponseAsync().Wait();                                                       \
            }                                                                                             \
        }                                                                                                 \
        return Core::Error::Failed("unreachable");                                                        \
    }()

TEST_F(StubTest, ShakeHandsAndGenericCallInEveryForm) {
    mw::ClientInfoRequest hello;
    hello.set_client_name("sdk");
    hello.set_client_version("2.2.4");
    mw::GenericRequest request;
    request.set_method_name("op");
    (*request.mutable_params())["p"].set_double_value(0.5);
    for (Form form : {Form::BlockingConvenience, Form::BlockingOptions, Form::AsyncConvenience, Form::AsyncOptions}) {
        SCOPED_TRACE(static_cast<int>(form));
        server.Reset();
        server.On("ShakeHands").Reply(info);
        server.On("GenericCall").Reply(generic);

        const auto shook = CALL_IN_FORM(form, ShakeHands, hello);
        ASSERT_TRUE(shook) << shook.Err().message;
        EXPECT_TRUE(shook.Value() == info);
        const auto answered = CALL_IN_FORM(form, GenericCall, request);
        ASSERT_TRUE(answered) << answered.Err().message;
        EXPECT_TRUE(answered.Value() == generic);

        const auto calls = server.Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].method, "ShakeHands");
        EXPECT_EQ(calls[0].Request(), contract::Encode(hello));
        EXPECT_EQ(calls[1].method, "GenericCall");
        EXPECT_EQ(Hex(calls[1].Request()), "0A 02 6F 70 12 0E 0A 01 70 12 09 19 00 00 00 00 00 00 E0 3F");
        for (const auto& call : calls) {
            EXPECT_FALSE(call.deadline.has_value());
            EXPECT_TRUE(call.headers.empty());
        }
    }
}

TEST_F(StubTest, HeadersAndDeadlineTravelWithTheCall) {
    const auto deadline = std::chrono::system_clock::now() + 30s;
    ASSERT_TRUE(client->ShakeHands(mw::ClientInfoRequest(), {{"X-Trace", "abc"}, {"id-bin", std::string("\0\1", 2)}}, deadline));
    mw::CallOptions options;
    options.headers = {{"probe", "hb"}};
    options.deadline = std::chrono::system_clock::now() + 2s;
    auto call = client->ShakeHandsAsync(mw::ClientInfoRequest(), options);
    ASSERT_TRUE(call.ResponseAsync().Wait());

    const auto calls = server.Calls("ShakeHands");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].headers.count("x-trace"), 1u);
    EXPECT_EQ(calls[0].headers.find("x-trace")->second, "abc");
    EXPECT_EQ(calls[0].headers.find("id-bin")->second, std::string("\0\1", 2));
    ASSERT_TRUE(calls[0].deadline.has_value());
    EXPECT_LT(std::chrono::abs(*calls[0].deadline - deadline), 2s);
    EXPECT_EQ(calls[1].headers.find("probe")->second, "hb");
    ASSERT_TRUE(calls[1].deadline.has_value());
    EXPECT_LE(*calls[1].deadline, *options.deadline + 1s);
}

TEST_F(StubTest, InvalidHeaderFailsTheCallBeforeSending) {
    const auto reply = client->ShakeHands(mw::ClientInfoRequest(), {{"bad key", "v"}});
    ASSERT_FALSE(reply);
    ExpectStatus(reply.Err(), grpc::StatusCode::INVALID_ARGUMENT, "InvalidArgument");
    auto call = client->ShakeHandsAsync(mw::ClientInfoRequest(), {{"ok", "line\nbreak"}});
    ASSERT_FALSE(call.ResponseAsync().Wait());
    EXPECT_TRUE(server.Calls().empty());
}

TEST_F(StubTest, FailedCallsCarryTheirStatusCodeAndDetail) {
    server.On("GenericCall").Fail(grpc::StatusCode::NOT_FOUND, "no such operation");
    const auto reply = client->GenericCall(mw::GenericRequest());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.Err().kind, Core::ErrorKind::Rpc);
    EXPECT_EQ(reply.Err().rpcDetail, "no such operation");
    EXPECT_EQ(reply.Err().message, "Status(StatusCode=NotFound, Detail=\"no such operation\")");

    // Nothing listens on port 1: the channel cannot carry the call.
    mw::RobotServiceMiddlewareClient nowhere(ChannelTo("127.0.0.1:1"));
    const auto unreachable = nowhere.ShakeHands(mw::ClientInfoRequest());
    ASSERT_FALSE(unreachable);
    ExpectStatus(unreachable.Err(), grpc::StatusCode::UNAVAILABLE, "Unavailable");
}

TEST_F(StubTest, DeadlinePassesWhileTheRobotIsSlow) {
    server.On("ShakeHands").Delay(10s);
    const auto soon = [] { return std::chrono::system_clock::now() + 100ms; };
    const auto blocking = client->ShakeHands(mw::ClientInfoRequest(), {}, soon());
    ASSERT_FALSE(blocking);
    EXPECT_EQ(blocking.Err().kind, Core::ErrorKind::Timeout);
    ExpectStatus(blocking.Err(), grpc::StatusCode::DEADLINE_EXCEEDED, "DeadlineExceeded");
    auto call = client->ShakeHandsAsync(mw::ClientInfoRequest(), {}, soon());
    const auto async = call.ResponseAsync().Wait();
    ASSERT_FALSE(async);
    ExpectStatus(async.Err(), grpc::StatusCode::DEADLINE_EXCEEDED, "DeadlineExceeded");
    EXPECT_EQ(call.GetStatus().error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
}

TEST_F(StubTest, CancellationTokenAndTaskCancelEndTheCall) {
    server.On("ShakeHands").Delay(10s);
    std::stop_source stop;
    std::jthread canceller([&] {
        server.WaitForCalls("ShakeHands", 1);
        stop.request_stop();
    });
    const auto blocking = client->ShakeHands(mw::ClientInfoRequest(), {}, std::nullopt, stop.get_token());
    ASSERT_FALSE(blocking);
    EXPECT_TRUE(blocking.Cancelled());
    ExpectStatus(blocking.Err(), grpc::StatusCode::CANCELLED, "Cancelled");

    std::stop_source already;
    already.request_stop();
    EXPECT_TRUE(client->ShakeHands(mw::ClientInfoRequest(), {}, std::nullopt, already.get_token()).Cancelled());

    auto call = client->ShakeHandsAsync(mw::ClientInfoRequest());
    ASSERT_TRUE(server.WaitForCalls("ShakeHands", 2));  // the pre-cancelled call never left
    auto task = call.ResponseAsync();
    task.RequestCancel();
    EXPECT_TRUE(task.Wait().Cancelled());
}

TEST_F(StubTest, ReleasingAnAsyncCallCancelsIt) {
    server.On("ShakeHands").Delay(10s);
    auto call = client->ShakeHandsAsync(mw::ClientInfoRequest());
    auto task = call.ResponseAsync();
    ASSERT_TRUE(server.WaitForCalls("ShakeHands", 1));
    call.Release();  // returns once the runtime is done with the call
    ASSERT_TRUE(task.Ready());
    EXPECT_TRUE(task.Wait().Cancelled());
}

TEST_F(StubTest, ServerStreamingEndToEnd) {
    std::vector<mw::rps::DualBatteryStatusUpdate> updates(3);
    for (int i = 0; i < 3; ++i) {
        updates[i].set_average_battery_level(80 + i);
        updates[i].mutable_battery_1()->set_battery_level(90 - i);
    }
    server.On("SubscribeDualBatteryStatus").Stream(updates);
    mw::rps::DualBatterySubscribeRequest request;
    request.set_update_interval_ms(1000);
    auto stream = client->SubscribeDualBatteryStatus(request);
    for (const auto& expected : updates) {
        const auto next = stream.Next();
        ASSERT_TRUE(next) << next.Err().message;
        ASSERT_TRUE(next.Value().has_value());
        EXPECT_TRUE(*next.Value() == expected);
    }
    const auto end = stream.Next();
    ASSERT_TRUE(end);
    EXPECT_FALSE(end.Value().has_value());
    EXPECT_TRUE(stream.GetStatus().ok());
    EXPECT_EQ(Hex(server.Calls("SubscribeDualBatteryStatus").at(0).Request()), "08 E8 07");

    server.On("SubscribeDualBatteryStatus").Stream(std::vector<mw::rps::DualBatteryStatusUpdate>{}).Fail(grpc::StatusCode::UNIMPLEMENTED);
    auto unsupported = client->SubscribeDualBatteryStatus(request);
    const auto failed = unsupported.Next();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Err().rpcCode, 12);
}

TEST_F(StubTest, StoppingTheReaderCancelsTheStream) {
    server.On("SubscribeDualBatteryStatus").Delay(10s);
    auto stream = client->SubscribeDualBatteryStatus(mw::rps::DualBatterySubscribeRequest());
    ASSERT_TRUE(server.WaitForCalls("SubscribeDualBatteryStatus", 1));
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
    const auto next = stream.Next(stop.get_token());
    ASSERT_FALSE(next);
    EXPECT_TRUE(next.Cancelled());
    EXPECT_EQ(next.Err().rpcCode, 1);

    auto second = client->SubscribeDualBatteryStatus(mw::rps::DualBatterySubscribeRequest());
    ASSERT_TRUE(server.WaitForCalls("SubscribeDualBatteryStatus", 2));
    second.Release();  // cancels and waits
    EXPECT_EQ(second.GetStatus().error_code(), grpc::StatusCode::CANCELLED);
}

TEST_F(StubTest, ClientStreamingEndToEnd) {
    mw::ota::FileUploadResponse done;
    done.set_success(true);
    done.set_file_id("f1");
    server.On("UploadOtaFile").Reply(done);
    auto upload = client->UploadOtaFile();
    std::vector<mw::ota::FileUploadRequest> items(3);
    items[0].mutable_metadata()->set_filename("pkg.bin");
    items[0].mutable_metadata()->set_file_size(6);
    items[1].set_chunk("abc");
    items[2].set_chunk("def");
    for (const auto& item : items) ASSERT_TRUE(upload.Write(item));
    ASSERT_TRUE(upload.Complete());
    const auto reply = upload.ResponseAsync().Wait();
    ASSERT_TRUE(reply) << reply.Err().message;
    EXPECT_TRUE(reply.Value() == done);
    const auto write = upload.Write(items[1]);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.Err().kind, Core::ErrorKind::InvalidArgument);

    const auto call = server.Calls("UploadOtaFile").at(0);
    ASSERT_EQ(call.requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(call.requests[i], contract::Encode(items[i]));
    EXPECT_TRUE(call.requestStreamComplete);

    server.On("UploadOtaFile").Fail(grpc::StatusCode::RESOURCE_EXHAUSTED, "disk full");
    auto refused = client->UploadOtaFile();
    ASSERT_TRUE(refused.Write(items[1]));
    refused.Complete();
    const auto failed = refused.ResponseAsync().Wait();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Err().message, "Status(StatusCode=ResourceExhausted, Detail=\"disk full\")");
}

TEST_F(StubTest, AStubWithoutAChannelAnswersEveryShapeWithUnimplemented) {
    mw::RobotServiceMiddlewareClient empty;
    client->SetChannel(nullptr);
    for (auto* stub : {&empty, client.get()}) {
        EXPECT_EQ(stub->Channel(), nullptr);
        const auto blocking = stub->ShakeHands(mw::ClientInfoRequest());
        ASSERT_FALSE(blocking);
        ExpectStatus(blocking.Err(), grpc::StatusCode::UNIMPLEMENTED, "Unimplemented");
        EXPECT_EQ(stub->GenericCall(mw::GenericRequest(), mw::CallOptions{}).Err().rpcCode, 12);
        auto async = stub->GetCommonStatusAsync(mcs::NullRequest());
        EXPECT_EQ(async.ResponseAsync().Wait().Err().rpcCode, 12);
        EXPECT_EQ(async.GetStatus().error_code(), grpc::StatusCode::UNIMPLEMENTED);
        auto stream = stub->SubscribeDualBatteryStatus(mw::rps::DualBatterySubscribeRequest());
        EXPECT_EQ(stream.Next().Err().rpcCode, 12);
        auto upload = stub->UploadOtaFile();
        EXPECT_EQ(upload.Write(mw::ota::FileUploadRequest()).Err().rpcCode, 12);
        EXPECT_EQ(upload.Complete().Err().rpcCode, 12);
        EXPECT_EQ(upload.ResponseAsync().Wait().Err().rpcCode, 12);
    }
    EXPECT_TRUE(server.Calls().empty());
}

TEST_F(StubTest, ACallKeepsItsChannelAndStubWhenTheyAreReplaced) {
    server.On("ShakeHands").Delay(300ms);
    auto call = client->ShakeHandsAsync(mw::ClientInfoRequest());
    ASSERT_TRUE(server.WaitForCalls("ShakeHands", 1));
    client->SetChannel(nullptr);
    client.reset();
    channel.reset();
    const auto reply = call.ResponseAsync().Wait();
    ASSERT_TRUE(reply) << reply.Err().message;
    EXPECT_TRUE(reply.Value() == info);
}

// A call's state may be the last user of its channel, and it may end on a thread that has no order
// with the thread that dropped the other references (here: a flag read without synchronisation).
// The channel must still be freed in order with every use of it: its last reference is never the
// one the call's context drops inside the gRPC library, where the thread sanitizer cannot see it
// (under it, this test fails when that reference is the last).
TEST_F(StubTest, ACallStateThatIsTheChannelsLastUserFreesItInOrder) {
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto ownChannel = ChannelTo(server.Address());
        auto ownClient = std::make_unique<mw::RobotServiceMiddlewareClient>(ownChannel);
        auto call = ownClient->ShakeHandsAsync(mw::ClientInfoRequest());
        ASSERT_TRUE(call.ResponseAsync().Wait());
        ownClient.reset();
        Core::ManualResetEvent released;
        std::atomic<bool> channelDropped{false};
        std::thread last([&released, &channelDropped, call = std::move(call)]() mutable {
            call.Release();  // the handle's own reference to the channel goes
            released.Set();
            while (!channelDropped.load(std::memory_order_relaxed)) std::this_thread::yield();
            auto ended = std::move(call);  // the state, and with it the call's context, goes here
        });
        released.WaitFor(10s);
        ownChannel.reset();
        channelDropped.store(true, std::memory_order_relaxed);
        last.join();
    }
}

TEST_F(StubTest, ConcurrentCallsWhileTheChannelIsReplaced) {
    const auto other = ChannelTo(server.Address());
    std::atomic<int> answered{0}, withoutChannel{0}, failed{0}, finished{0};
    {
        std::vector<std::jthread> callers;
        for (int t = 0; t < 4; ++t)
            callers.emplace_back([&] {
                for (int i = 0; i < 25; ++i) {
                    const auto reply = i % 2 ? client->ShakeHands(mw::ClientInfoRequest())
                                             : client->ShakeHandsAsync(mw::ClientInfoRequest()).ResponseAsync().Wait();
                    if (reply) answered++;
                    else if (reply.Err().rpcCode == 12) withoutChannel++;
                    else failed++;
                }
                finished++;
            });
        // Replace the channel (with another one, with none, back) for as long as the callers run.
        for (int i = 0; finished < 4; ++i) {
            client->SetChannel(i % 3 == 0 ? nullptr : i % 3 == 1 ? other : channel);
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(answered + withoutChannel, 100);
    EXPECT_EQ(failed, 0);
    client->SetChannel(channel);
    EXPECT_TRUE(client->ShakeHands(mw::ClientInfoRequest()));
}

TEST_F(StubTest, PayloadsOnTheWireAreTheContractEncoding) {
    mcs::ChargePileCalibrationRequest calibration;
    calibration.mutable_offset()->set_x(-0.0);
    calibration.set_from(mcs::joy_control);
    client->SetChargePileCalibration(calibration);
    EXPECT_EQ(Hex(server.Calls("SetChargePileCalibration").at(0).Request()), "12 00 18 02");

    // A reply with invalid UTF-8 text is delivered; one that does not parse fails the call.
    server.On("ShakeHands").ReplyBytes(Bytes("0A 02 C3 28 40 01 38 02"));
    const auto odd = client->ShakeHands(mw::ClientInfoRequest());
    ASSERT_TRUE(odd) << odd.Err().message;
    EXPECT_EQ(odd.Value().server_name(), Bytes("C3 28"));
    EXPECT_EQ(Hex(contract::Encode(odd.Value())), "0A 02 C3 28 40 01 38 02");
    server.On("ShakeHands").ReplyBytes(Bytes("0A 05 61"));
    const auto broken = client->ShakeHands(mw::ClientInfoRequest());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.Err().rpcCode, 13);
    EXPECT_NE(broken.Err().message.find("Failed to parse robot.middleware.ServerInfoResponse"), std::string::npos);

    // A streamed reply that does not parse ends the stream with Internal, after the good ones.
    server.On("SubscribeDualBatteryStatus").HandleStream([](const auto&, std::vector<std::string>& replies) {
        replies = {Bytes("38 05"), Bytes("0A")};
        return grpc::Status::OK;
    });
    auto stream = client->SubscribeDualBatteryStatus(mw::rps::DualBatterySubscribeRequest());
    const auto good = stream.Next();
    ASSERT_TRUE(good && good.Value());
    EXPECT_EQ(good.Value()->average_battery_level(), 5);
    const auto bad = stream.Next();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.Err().rpcCode, 13);
    EXPECT_NE(bad.Err().message.find("input ends inside a field"), std::string::npos) << bad.Err().message;
}

TEST(RpcStatus, CodeNamesAndTextForm) {
    const char* names[] = {"OK", "Cancelled", "Unknown", "InvalidArgument", "DeadlineExceeded", "NotFound",
                           "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted",
                           "OutOfRange", "Unimplemented", "Internal", "Unavailable", "DataLoss", "Unauthenticated"};
    for (int code = 0; code < 17; ++code)
        EXPECT_STREQ(mw::StatusCodeName(static_cast<grpc::StatusCode>(code)), names[code]);
    EXPECT_EQ(mw::StatusText(grpc::Status(grpc::StatusCode::UNAVAILABLE, "failed to connect")),
              "Status(StatusCode=Unavailable, Detail=\"failed to connect\")");
    const auto error = mw::ToError(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, ""));
    EXPECT_EQ(error.message, "Status(StatusCode=Unimplemented, Detail=\"\")");
    EXPECT_EQ(error.rpcCode, 12);
}

TEST(ServerBase, TheGeneratedBaseAnswersEveryMethodWithUnimplemented) {
    mw::RobotServiceMiddleware::Service base;
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&base);
    const auto server = builder.BuildAndStart();
    ASSERT_NE(port, 0);
    mw::RobotServiceMiddlewareClient client(ChannelTo("127.0.0.1:" + std::to_string(port)));
    CallEveryMethod(client);
    server->Shutdown(std::chrono::system_clock::now());
}

TEST_F(StubTest, TheUnscriptedSimulatedRobotAnswersEveryMethodWithUnimplemented) {
    server.Reset();
    CallEveryMethod(*client);
    const auto calls = server.Calls();
    ASSERT_EQ(calls.size(), 70u * 2 + 3 + 1);
    const auto& table = mw::RobotServiceMiddlewareMethods();
    std::size_t next = 0;
    for (const auto& row : table) {
        const std::size_t times = row.kind == mw::MethodKind::Unary ? 2 : 1;
        for (std::size_t i = 0; i < times; ++i) EXPECT_EQ(calls[next++].method, row.name);
    }
}

}  // namespace
