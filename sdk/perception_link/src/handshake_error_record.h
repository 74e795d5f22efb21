#pragma once
// The refused opening's error record: after a WebSocket-level refusal the transport asks the same
// address over plain HTTP (GET, Identification-Code header, bounded by errorRecordTimeout) for the
// server's JSON record, logs it and keeps its serial number.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <boost/asio/io_context.hpp>

#include "orvanta/core/settings.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace ws_detail {

/// Fetches and logs the record of a refused opening of `webSocketUrl`, on `io`'s thread; waits for
/// it on the calling thread until it ends or `stop`. `onSn` gets a non-empty serial number (before
/// the record's own lines are logged).
void FetchRefusalRecord(boost::asio::io_context& io, std::stop_token stop, const std::string& webSocketUrl,
                        const Core::PerceptionSettings& settings, const std::function<void(const std::string&)>& onSn);

}  // namespace ws_detail
}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
