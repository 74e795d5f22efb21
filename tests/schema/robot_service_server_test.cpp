// The server base bound by BindService and served by a real gRPC server on loopback, the binder form,
// and the stub's constructors that take no channel: a call invoker, a client configuration (whose
// host name the server sees as the call's authority), and none at all.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <grpcpp/security/server_credentials.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>
#include <gtest/gtest.h>

#include "call_every_method.h"
#include "test_support.h"
#include "orvanta/schema/robot_service_server.h"

namespace {

namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
using orvanta_test::CallEveryMethod;

std::string Authority(const grpc::ServerContext* context) {
    const auto a = context->ExperimentalGetAuthority();
    return std::string(a.data(), a.size());
}

// A robot that serves a few methods of each kind and leaves the rest to the base.
class Robot final : public mw::RobotServiceMiddlewareBase {
public:
    // server_name: the call's authority; server_version: the client's version and its "x-robot-key".
    grpc::Status ShakeHands(grpc::ServerContext* context, const mw::ClientInfoRequest* request,
                            mw::ServerInfoResponse* reply) override {
        std::string key;
        const auto found = context->client_metadata().find("x-robot-key");
        if (found != context->client_metadata().end()) key.assign(found->second.data(), found->second.size());
        reply->set_server_name(Authority(context));
        reply->set_server_version(request->client_version() + "/" + key);
        return grpc::Status::OK;
    }
    grpc::Status GetCommonStatus(grpc::ServerContext*, const mcs::NullRequest*, mcs::CommonStatusReply*) override {
        return grpc::Status(grpc::StatusCode::FAILED_PRECONDITION, "standing by");
    }
    grpc::Status GetJointsStatus(grpc::ServerContext*, const mcs::NullRequest*, mcs::JointsStatusReply*) override {
        throw std::runtime_error("joint bus down");
    }
    grpc::Status SubscribeDualBatteryStatus(grpc::ServerContext*, const mw::rps::DualBatterySubscribeRequest* request,
                                            grpc::ServerWriter<mw::rps::DualBatteryStatusUpdate>* responseStream) override {
        for (int i = 1; i <= 3; ++i) {
            mw::rps::DualBatteryStatusUpdate update;
            update.set_timestamp(request->update_interval_ms() * i);
            update.set_average_battery_level(90 - i);
            if (!responseStream->Write(update)) return grpc::Status(grpc::StatusCode::CANCELLED, "");
        }
        return grpc::Status::OK;
    }
    // message: what arrived; file_id: the call's authority.
    grpc::Status UploadOtaFile(grpc::ServerContext* context, grpc::ServerReader<mw::ota::FileUploadRequest>* requestStream,
                               mw::ota::FileUploadResponse* reply) override {
        mw::ota::FileUploadRequest item;
        std::string name;
        std::size_t bytes = 0;
        while (requestStream->Read(&item)) {
            if (item.has_metadata()) name = item.metadata().filename();
            bytes += item.chunk().size();
        }
        reply->set_success(true);
        reply->set_message(name + ":" + std::to_string(bytes));
        reply->set_file_id(Authority(context));
        return grpc::Status::OK;
    }
};

class Bare final : public mw::RobotServiceMiddlewareBase {};

// A real server on loopback serving BindService(impl).
struct Served {
    explicit Served(std::shared_ptr<mw::RobotServiceMiddlewareBase> impl) : definition(mw::BindService(std::move(impl))) {
        grpc::ServerBuilder builder;
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
        builder.RegisterService(definition.get());
        server = builder.BuildAndStart();
        if (!server || port == 0) throw std::runtime_error("cannot serve on loopback");
        channel = grpc::CreateChannel(Target(), grpc::InsecureChannelCredentials());
    }
    ~Served() { server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(1)); }
    std::string Target() const { return "127.0.0.1:" + std::to_string(port); }

    std::unique_ptr<grpc::Service> definition;  // outlives the server
    int port = 0;
    std::unique_ptr<grpc::Server> server;
    std::shared_ptr<grpc::Channel> channel;
};

mw::ClientInfoRequest Hello(const std::string& version) {
    mw::ClientInfoRequest request;
    request.set_client_version(version);
    return request;
}

TEST(ServerBase, OverriddenHandlersAnswerThroughTheStubAndTheOthersAreUnimplemented) {
    Served served(std::make_shared<Robot>());
    mw::RobotServiceMiddlewareClient client(served.channel);

    const auto blocking = client.ShakeHands(Hello("hb_1.0"));
    ASSERT_TRUE(blocking) << blocking.Err().message;
    EXPECT_EQ(blocking.Value().server_version(), "hb_1.0/");
    auto async = client.ShakeHandsAsync(Hello("SDK_verification"), mw::CallOptions{});
    const auto asyncReply = async.ResponseAsync().Wait();
    ASSERT_TRUE(asyncReply) << asyncReply.Err().message;
    EXPECT_EQ(asyncReply.Value().server_version(), "SDK_verification/");

    // The handler's own status reaches the caller.
    const auto refused = client.GetCommonStatus(mcs::NullRequest());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Err().message, "Status(StatusCode=FailedPrecondition, Detail=\"standing by\")");

    mw::rps::DualBatterySubscribeRequest subscribe;
    subscribe.set_update_interval_ms(250);
    auto stream = client.SubscribeDualBatteryStatus(subscribe);
    for (int i = 1; i <= 3; ++i) {
        auto next = stream.Next();
        ASSERT_TRUE(next && next.Value()) << i;
        EXPECT_EQ(next.Value()->timestamp(), 250 * i);
        EXPECT_EQ(next.Value()->average_battery_level(), 90 - i);
    }
    const auto end = stream.Next();
    ASSERT_TRUE(end) << end.Err().message;
    EXPECT_FALSE(end.Value());

    auto upload = client.UploadOtaFile();
    mw::ota::FileUploadRequest item;
    item.mutable_metadata()->set_filename("pkg.bin");
    ASSERT_TRUE(upload.Write(item));
    item.set_chunk(std::string(1000, 'x'));
    ASSERT_TRUE(upload.Write(item));
    item.set_chunk(std::string(24, 'y'));
    ASSERT_TRUE(upload.Write(item));
    ASSERT_TRUE(upload.Complete());
    const auto uploaded = upload.ResponseAsync().Wait();
    ASSERT_TRUE(uploaded) << uploaded.Err().message;
    EXPECT_EQ(uploaded.Value().message(), "pkg.bin:1024");

    CallEveryMethod(client, "",
                    {"ShakeHands", "GetCommonStatus", "GetJointsStatus", "SubscribeDualBatteryStatus", "UploadOtaFile"});
}

TEST(ServerBase, AHandlerThatThrowsEndsItsCallWithUnknownAndTheServerGoesOn) {
    Served served(std::make_shared<Robot>());
    mw::RobotServiceMiddlewareClient client(served.channel);
    const auto failed = client.GetJointsStatus(mcs::NullRequest());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Err().rpcCode, 2);
    EXPECT_EQ(failed.Err().rpcDetail, "joint bus down");
    EXPECT_TRUE(client.ShakeHands(Hello("after")));
}

// Text that is not UTF-8 passes the contract (libprotobuf's own parser would refuse it), so a bound
// handler that receives and answers it shows that the server's payloads use the contract too.
TEST(ServerBase, TheBoundHandlersReceiveAndAnswerThroughTheContract) {
    Served served(std::make_shared<Robot>());
    mw::RobotServiceMiddlewareClient client(served.channel);
    const std::string notUtf8 = "\xC3\x28";
    const auto reply = client.ShakeHands(Hello(notUtf8));
    ASSERT_TRUE(reply) << reply.Err().message;
    EXPECT_EQ(reply.Value().server_version(), notUtf8 + "/");
}

TEST(ServerBase, ABareImplementationAnswersEveryMethodOfEveryKindWithUnimplemented) {
    Served served(std::make_shared<Bare>());
    mw::RobotServiceMiddlewareClient client(served.channel);
    CallEveryMethod(client);
}

TEST(ServerBase, BindServiceNeedsAnImplementation) {
    EXPECT_THROW(mw::BindService(nullptr), std::invalid_argument);
}

// Records what BindService hands over.
struct RecordingBinder final : mw::ServiceBinder {
    struct Entry {
        const mw::MethodInfo* method;
        bool handler;
    };
    std::vector<Entry> entries;
    void AddMethod(const mw::MethodInfo& method, std::unique_ptr<grpc::internal::MethodHandler> handler) override {
        entries.push_back({&method, handler != nullptr});
    }
};

TEST(ServerBase, TheBinderIsHandedEveryMethodInTableOrderWithHandlersOnlyForAnImplementation) {
    struct Case {
        const char* name;
        std::shared_ptr<mw::RobotServiceMiddlewareBase> impl;
    };
    const auto& table = mw::RobotServiceMiddlewareMethods();
    const auto* service = mw::RobotServiceMiddlewareDescriptor();
    ASSERT_EQ(service->full_name(), mw::kServiceFullName);
    ASSERT_EQ(service->method_count(), 74);
    for (const Case& c : {Case{"without an implementation", nullptr}, Case{"with an implementation", std::make_shared<Robot>()}}) {
        SCOPED_TRACE(c.name);
        RecordingBinder binder;
        mw::BindService(binder, c.impl);
        ASSERT_EQ(binder.entries.size(), 74u);
        for (std::size_t i = 0; i < table.size(); ++i) {
            const auto& entry = binder.entries[i];
            EXPECT_EQ(entry.method, &table[i]) << i;
            EXPECT_EQ(entry.method->name, service->method(static_cast<int>(i))->name()) << i;
            EXPECT_EQ(std::string(entry.method->path), std::string("/") + mw::kServiceFullName + "/" + entry.method->name);
            EXPECT_EQ(std::string(entry.method->service), mw::kServiceFullName);
            EXPECT_EQ(entry.handler, c.impl != nullptr) << entry.method->name;
        }
    }
    EXPECT_EQ(table[0].path, std::string("/robot.middleware.RobotServiceMiddleware/GenericCall"));
    EXPECT_EQ(table[73].path, std::string("/robot.middleware.RobotServiceMiddleware/ShakeHands"));
    EXPECT_EQ(table[mw::MethodIndex::UploadOtaFile].kind, mw::MethodKind::ClientStreaming);
}

TEST(StubConstructors, StubsWithoutAChannelFailEveryCallAsNotImplemented) {
    mw::RobotServiceMiddlewareClient none;
    mw::RobotServiceMiddlewareClient nullInvoker(std::shared_ptr<const mw::CallInvoker>{});
    mw::RobotServiceMiddlewareClient channelless(std::make_shared<const mw::CallInvoker>());
    mw::RobotServiceMiddlewareClient emptyConfiguration(mw::ClientConfiguration{nullptr, "robot.test"});
    for (auto* stub : {&none, &nullInvoker, &channelless, &emptyConfiguration}) {
        EXPECT_EQ(stub->Channel(), nullptr);
        CallEveryMethod(*stub, "The stub has no channel");
    }
}

TEST(StubConstructors, AConfigurationStubAppliesItsHostNameAsTheAuthorityOfEveryCall) {
    Served served(std::make_shared<Robot>());
    const auto invoker = std::make_shared<const mw::CallInvoker>(served.channel);
    mw::RobotServiceMiddlewareClient plain(served.channel);
    mw::RobotServiceMiddlewareClient configured(mw::ClientConfiguration{invoker, "motion.robot.test"});
    const auto made = mw::RobotServiceMiddlewareClient::NewInstance({invoker, "other.robot.test"});
    mw::RobotServiceMiddlewareClient noHost(mw::ClientConfiguration{invoker, ""});

    struct Case {
        const char* name;
        mw::RobotServiceMiddlewareClient* stub;
        std::string authority;
    };
    for (const Case& c : {Case{"channel", &plain, served.Target()}, Case{"configuration", &configured, "motion.robot.test"},
                          Case{"NewInstance", made.get(), "other.robot.test"}, Case{"no host", &noHost, served.Target()}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stub->Channel(), served.channel);
        const auto blocking = c.stub->ShakeHands(Hello("a"));
        ASSERT_TRUE(blocking) << blocking.Err().message;
        EXPECT_EQ(blocking.Value().server_name(), c.authority);
        auto async = c.stub->ShakeHandsAsync(Hello("b"));
        const auto asyncReply = async.ResponseAsync().Wait();
        ASSERT_TRUE(asyncReply) << asyncReply.Err().message;
        EXPECT_EQ(asyncReply.Value().server_name(), c.authority);
        auto upload = c.stub->UploadOtaFile();
        ASSERT_TRUE(upload.Complete());
        const auto uploaded = upload.ResponseAsync().Wait();
        ASSERT_TRUE(uploaded) << uploaded.Err().message;
        EXPECT_EQ(uploaded.Value().file_id(), c.authority);
    }
}

// A call invoker of the caller's own: a key on every call, and no GenericCall at all.
class KeyedInvoker final : public mw::CallInvoker {
public:
    using mw::CallInvoker::CallInvoker;
    grpc::Status PrepareCall(const mw::MethodInfo& method, grpc::ClientContext& context) const override {
        if (method.name == std::string("GenericCall")) return grpc::Status(grpc::StatusCode::PERMISSION_DENIED, "not here");
        if (method.name == std::string("GetRobotName")) throw std::runtime_error("no key for names");
        context.AddMetadata("x-robot-key", "k-17");
        return grpc::Status::OK;
    }
};

TEST(StubConstructors, AStubOverAGivenCallInvokerRunsEveryCallThroughIt) {
    Served served(std::make_shared<Robot>());
    const auto invoker = std::make_shared<const KeyedInvoker>(served.channel);
    mw::RobotServiceMiddlewareClient client(invoker);
    const auto blocking = client.ShakeHands(Hello("a"));
    ASSERT_TRUE(blocking) << blocking.Err().message;
    EXPECT_EQ(blocking.Value().server_version(), "a/k-17");
    auto async = client.ShakeHandsAsync(Hello("b"));
    const auto asyncReply = async.ResponseAsync().Wait();
    ASSERT_TRUE(asyncReply) << asyncReply.Err().message;
    EXPECT_EQ(asyncReply.Value().server_version(), "b/k-17");
    // The host name of a configuration comes on top of what its invoker applies.
    mw::RobotServiceMiddlewareClient configured(mw::ClientConfiguration{invoker, "keyed.robot.test"});
    const auto both = configured.ShakeHands(Hello("c"));
    ASSERT_TRUE(both) << both.Err().message;
    EXPECT_EQ(both.Value().server_name(), "keyed.robot.test");
    EXPECT_EQ(both.Value().server_version(), "c/k-17");
    // A call that the invoker refuses fails with its status, in every shape, before it is sent.
    const auto refused = client.GenericCall(mw::GenericRequest());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.Err().message, "Status(StatusCode=PermissionDenied, Detail=\"not here\")");
    auto refusedAsync = client.GenericCallAsync(mw::GenericRequest());
    EXPECT_EQ(refusedAsync.ResponseAsync().Wait().Err().rpcCode, 7);
    // One that throws fails the call as Unknown, and the stub goes on.
    const auto thrown = client.GetRobotName(mcs::McIndexRequest());
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.Err().rpcCode, 2);
    EXPECT_EQ(thrown.Err().rpcDetail, "Preparing GetRobotName failed: no key for names");
    EXPECT_TRUE(client.ShakeHands(Hello("d")));
}

}  // namespace
