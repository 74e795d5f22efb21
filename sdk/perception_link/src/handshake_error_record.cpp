#include "handshake_error_record.h"

#include <memory>

#include "link_log.h"
#include "orvanta/perception_link/json_record.h"
#include "orvanta/perception_link/records/envelope.h"
#include "web_socket_session.h"
#include "web_socket_url.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace ws_detail {
namespace {

struct HttpResult {
    unsigned status = 0;
    std::string body;
    std::optional<std::string> error;
};


// One plain HTTP GET on the I/O thread, bounded by a timer: the handshake error record.
class HttpFetch : public std::enable_shared_from_this<HttpFetch> {
public:
    explicit HttpFetch(net::io_context& io) : _resolver(io), _stream(io), _timer(io) {}

    void Start(Url url, std::string code, Millis timeout, Core::Promise<HttpResult> done) {
        _done = std::move(done);
        _request = http::request<http::empty_body>(http::verb::get, url.target, 11);
        _request.set(http::field::host, url.host + ":" + std::to_string(url.port));
        _request.set(WebSocketClient::IdentificationHeader, code);
        auto self = shared_from_this();
        _timer.expires_after(timeout);
        _timer.async_wait([self, timeout](beast::error_code ec) {
            if (ec || self->_finished) return;
            self->Finish("no answer within " + std::to_string(timeout.count()) + " ms");
        });
        _resolver.async_resolve(url.host, std::to_string(url.port), [self](beast::error_code ec, tcp::resolver::results_type results) {
            if (ec) return self->Finish(ec.message());
            self->_stream.async_connect(results, [self](beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->Finish(ec.message());
                http::async_write(self->_stream, self->_request, [self](beast::error_code ec, std::size_t) {
                    if (ec) return self->Finish(ec.message());
                    http::async_read(self->_stream, self->_buffer, self->_response, [self](beast::error_code ec, std::size_t) {
                        if (ec) return self->Finish(ec.message());
                        self->Finish(std::nullopt);
                    });
                });
            });
        });
    }

private:
    void Finish(std::optional<std::string> error) {
        if (_finished) return;
        _finished = true;
        _timer.cancel();
        _resolver.cancel();
        beast::error_code ignored;
        _stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        _stream.close();
        HttpResult r;
        r.error = std::move(error);
        if (!r.error) {
            r.status = _response.result_int();
            r.body = std::move(_response.body());
        }
        _done.SetValue(std::move(r));
    }

    tcp::resolver _resolver;
    beast::tcp_stream _stream;
    net::steady_timer _timer;
    beast::flat_buffer _buffer;
    http::request<http::empty_body> _request;
    http::response<http::string_body> _response;
    Core::Promise<HttpResult> _done;
    bool _finished = false;
};

// The status code's name without blanks ("Forbidden"), or its number when it has none.
std::string StatusName(unsigned status) {
    const auto reason = http::obsolete_reason(static_cast<http::status>(status));
    if (reason.empty() || reason == "<unknown-status>") return std::to_string(status);
    std::string name;
    for (char c : reason)
        if (c != ' ' && c != '-') name += c;
    return name;
}

}  // namespace

void FetchRefusalRecord(net::io_context& io, std::stop_token stop, const std::string& webSocketUrl,
                        const Core::PerceptionSettings& settings, const std::function<void(const std::string&)>& onSn) {
    auto parsed = ParseUrl(HttpAddressOf(webSocketUrl));
    std::optional<std::string> failure;
    HttpResult answer;
    if (!parsed.Ok()) {
        failure = parsed.Err().message;
    } else if (parsed.Value().scheme != "http") {
        failure = "only http:// is supported";
    } else {
        Core::Promise<HttpResult> fetched;
        auto task = fetched.GetTask();
        auto fetch = std::make_shared<HttpFetch>(io);
        net::post(io, [fetch, u = parsed.Value(), code = settings.identificationCode, t = settings.errorRecordTimeout,
                       fetched = std::move(fetched)]() mutable { fetch->Start(std::move(u), std::move(code), t, std::move(fetched)); });
        auto outcome = AwaitTask(task, stop);
        if (!outcome) return;  // shutting down
        answer = outcome->Value();
        failure = answer.error;
    }
    if (failure) {
        kClientLog.Error("Failed to retrieve error details: " + *failure);
        return;
    }
    kClientLog.Error("Server response (" + StatusName(answer.status) + "): " + answer.body);
    auto info = Json::FromJson<HandshakeErrorInfo>(answer.body);
    if (!info.Ok()) {
        kClientLog.Error("Failed to retrieve error details: " + info.Err().message);
        return;
    }
    const auto& record = info.Value();
    if (!record.sn.empty()) onSn(record.sn);
    kClientLog.Error("Device SN: " + record.sn);
    kClientLog.Error("Error: " + record.error + ", Message: " + record.message);
}

}  // namespace ws_detail
}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
