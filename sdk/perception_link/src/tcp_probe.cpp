#include "tcp_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <optional>

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::detail {

namespace net = boost::asio;
using tcp = net::ip::tcp;

TcpProbeResult ProbeTcp(const std::string& host, int port, Core::Millis timeout) {
    net::io_context io;
    tcp::resolver resolver(io);
    tcp::socket socket(io);
    std::optional<TcpProbeResult> result;
    bool abandoned = false;
    resolver.async_resolve(
        host, std::to_string(port),
        [&](const boost::system::error_code& ec, const tcp::resolver::results_type& endpoints) {
            if (abandoned) return;
            if (ec) {
                result = TcpProbeResult{TcpProbeResult::Kind::Failed, ec.message()};
                return;
            }
            net::async_connect(socket, endpoints,
                               [&](const boost::system::error_code& ec, const tcp::endpoint&) {
                                   result = ec ? TcpProbeResult{TcpProbeResult::Kind::Failed, ec.message()}
                                               : TcpProbeResult{TcpProbeResult::Kind::Reachable, {}};
                               });
        });
    io.run_for(timeout);
    if (!result) {
        // Still connecting: abandon the attempt; its handlers end with "aborted" and are ignored.
        abandoned = true;
        resolver.cancel();
        boost::system::error_code ignored;
        socket.close(ignored);
        io.restart();
        io.run_for(Core::Millis(1000));
        return {TcpProbeResult::Kind::TimedOut, {}};
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    return *result;
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::detail
