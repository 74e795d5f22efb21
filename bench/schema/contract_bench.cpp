// Cost of the wire contract on the hot messages of the motion link (the 100 ms status poll and the
// velocity command), and on a GenericResponse carrying a large extra_data table, beside
// libprotobuf's own generated code for scale. The table parse must grow linearly: within 3x of
// libprotobuf's at every size.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "orvanta/schema/messages.h"

namespace {

namespace mcs = robot::middleware::mcs;
namespace contract = robot::middleware::contract;

mcs::CommonStatusReply Status() {
    mcs::CommonStatusReply s;
    s.set_belie_or_stand(mcs::STANDUP);
    s.set_heartbeat(123456789012LL);
    s.set_cur_speed(0.8f);
    s.set_max_speed(1.5f);
    s.mutable_position()->set_x(1.0);
    s.mutable_position()->set_w(1.0);
    s.mutable_charge_status()->mutable_battery_info()->set_level(77.5f);
    s.mutable_odometry()->mutable_twist()->mutable_linear()->set_x(0.3);
    for (int i = 0; i < 12; ++i) s.add_tip_position_wrt_hip(0.1f * i);
    for (int i = 0; i < 6; ++i) s.add_error_wheel(i);
    s.set_joy_mode(mcs::joy_control);
    return s;
}

void ContractEncodeStatus(benchmark::State& state) {
    const auto s = Status();
    for (auto _ : state) benchmark::DoNotOptimize(contract::Encode(s));
}
BENCHMARK(ContractEncodeStatus);

void LibprotobufEncodeStatus(benchmark::State& state) {
    const auto s = Status();
    for (auto _ : state) benchmark::DoNotOptimize(s.SerializeAsString());
}
BENCHMARK(LibprotobufEncodeStatus);

void ContractParseStatus(benchmark::State& state) {
    const std::string bytes = contract::Encode(Status());
    for (auto _ : state) benchmark::DoNotOptimize(contract::Parse<mcs::CommonStatusReply>(bytes));
}
BENCHMARK(ContractParseStatus);

void LibprotobufParseStatus(benchmark::State& state) {
    const std::string bytes = contract::Encode(Status());
    for (auto _ : state) {
        mcs::CommonStatusReply s;
        benchmark::DoNotOptimize(s.ParseFromString(bytes));
    }
}
BENCHMARK(LibprotobufParseStatus);

void ContractEncodeMove(benchmark::State& state) {
    mcs::MoveDirectionRequest move;
    move.mutable_twist()->mutable_linear()->set_x(1.0);
    move.mutable_twist()->mutable_angular()->set_z(-1.0);
    move.set_from(mcs::joy_control);
    move.set_time_millis(1234567);
    for (auto _ : state) benchmark::DoNotOptimize(contract::Encode(move));
}
BENCHMARK(ContractEncodeMove);

void ContractEqualsAndHashStatus(benchmark::State& state) {
    const auto a = Status(), b = Status();
    for (auto _ : state) {
        benchmark::DoNotOptimize(contract::Equals(a, b));
        benchmark::DoNotOptimize(contract::Hash(a));
    }
}
BENCHMARK(ContractEqualsAndHashStatus);

// A GenericResponse of `entries` extra_data entries with distinct five-digit keys and no value
// (each entry "32 07 0A 05" and the digits), as a robot may send it.
std::string ResponseWithTable(int entries) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(entries) * 9);
    char key[8];
    for (int i = 0; i < entries; ++i) {
        std::snprintf(key, sizeof key, "%05d", i);
        bytes += "\x32\x07\x0A\x05";
        bytes.append(key, 5);
    }
    return bytes;
}

// Both parse and then look one key up (what a caller does next; it also makes the table usable).
void ContractParseTable(benchmark::State& state) {
    const std::string bytes = ResponseWithTable(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto parsed = contract::Parse<robot::middleware::GenericResponse>(bytes);
        benchmark::DoNotOptimize(parsed.Value().extra_data().count("00000"));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ContractParseTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void LibprotobufParseTable(benchmark::State& state) {
    const std::string bytes = ResponseWithTable(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        robot::middleware::GenericResponse m;
        benchmark::DoNotOptimize(m.ParseFromString(bytes));
        benchmark::DoNotOptimize(m.extra_data().count("00000"));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LibprotobufParseTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
