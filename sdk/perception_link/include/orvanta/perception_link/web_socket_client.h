#pragma once
// WebSocketClient: the one WebSocket connection to the robot's perception computer ("SYSB").
//
// It opens "ws://host:port" with the subprotocol "comm.websocket.v1" and the Identification-Code
// header (Settings::perception.identificationCode, never logged), within connectTimeout (10 s). It
// reads whole messages and hands each one on, sends text and binary messages, answers any text that
// looks like a ping with a pong of its own, watches the socket every monitorInterval (500 ms) and,
// after a loss, reconnects reconnectInterval (5 s) later, without limit, until Close. When the
// opening fails at the WebSocket level (typically a refused upgrade) it fetches the server's refusal
// record with a plain HTTP GET (errorRecordTimeout, 3 s) and keeps its non-empty `sn` as DeviceSn.
//
// Threads (all owned; none outlives the client):
//   - one I/O thread that performs every socket operation (one write in flight, the rest queued, so
//     sends from several threads never interleave on the wire). It writes no log line itself. A
//     send made on another thread starts its write on that thread when nothing waits before it
//     (under the socket's lock, which every operation of the I/O thread holds), so a message is on
//     the wire without waiting for the I/O thread to wake; the I/O thread completes the write.
//     Messages waiting behind the write in flight are bounded by writeQueueLimitBytes (32 MiB): a
//     send past it fails and the link counts as lost (a robot that stopped reading);
//   - one receive loop per connected socket: raises OnMessageReceived / OnBinaryMessageReceived, one
//     message at a time in arrival order; while a callback runs, the I/O thread reads ahead at
//     most eight further messages, then waits until the loop takes one;
//   - one supervisor thread: runs the connect attempts (InitWebSocket) and the monitor loop with
//     its reconnects, one attempt at a time;
//   - one log thread that writes the I/O thread's lines, in order.
// Callbacks: OnConnectionRestored on the supervisor thread; OnTextRead on the I/O thread;
// OnMessageReceived and OnBinaryMessageReceived on the receive loop; OnConnectionLost on the
// receive loop or on the thread that calls TriggerReconnect. No lock of the client is held while
// they run; a blocking wait inside them holds up every later message of the link. A loss is
// reported only for the socket that is the current link: the late end of a socket replaced by a
// newer connection is silent.
//
// Inside: address parsing (web_socket_url), one socket (web_socket_session), the refused opening's
// error record (handshake_error_record), the supervisor (web_socket_supervisor); this class is the
// glue.
//
// Close() ends everything: no more reconnects; the close message (1000, "Closing") goes out before
// the socket is released and the robot gets closeTimeout to answer it. The destructor closes and
// joins every thread (a thread of the client that destroys it is left to end by itself).
//
// Failures never reach the caller as errors: they are logged (console tag "WebSocketClient:" and
// the file log, "[WebSocketClient:] " + message) and change IsConnected.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvanta/core/callback_slot.h"
#include "orvanta/core/logger_utils.h"
#include "orvanta/core/task.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// The four callbacks of the transport (owned by its shared state, so a thread of the client that
/// outlives the client object still finds them).
struct WebSocketClientCallbacks {
    Core::CallbackSlot<> OnConnectionLost;
    Core::CallbackSlot<> OnConnectionRestored;
    Core::CallbackSlot<const std::string&> OnMessageReceived;
    Core::CallbackSlot<const std::vector<std::uint8_t>&> OnBinaryMessageReceived;
    /// Each whole text message on the I/O thread, as soon as it is read and before OnMessageReceived
    /// gets it: lets a waiting call take its reply at once. It must not block and must not log.
    Core::CallbackSlot<const std::string&> OnTextRead;
};

class WebSocketClient {
public:
    struct Impl;

private:
    std::shared_ptr<Impl> _impl;  // declared first: the callback references below point into it

public:
    static constexpr const char* TAG = "WebSocketClient:";
    static constexpr const char* Subprotocol = "comm.websocket.v1";
    static constexpr const char* IdentificationHeader = "Identification-Code";
    /// The class's file-log shim (LoggerUtils at a fixed level); the client's logging wrappers put
    /// the "[WebSocketClient:] " prefix in front of each message before they call it.
    using LocalFileLog = ::LocalFileLog;

    WebSocketClient();
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    /// Starts a connect to `serverUrl` in the background and returns at once.
    void InitWebSocket(const std::string& serverUrl);
    /// The same with the host and port the pong names (an empty one is taken from the URL).
    void InitWebSocket(const std::string& serverUrl, const std::string& ip, const std::string& port);
    /// One connect attempt; the task completes when the attempt has ended (it never fails).
    Core::Task<void> InitWebSocketAsync(const std::string& serverUrl, std::optional<std::string> ip,
                                        std::optional<std::string> port);
    /// Takes the reconnect interval and attempt limit from the settings again.
    void ApplyConfig();

    /// Connected and the socket open.
    bool IsConnected() const;
    /// Serial number from the last refusal record; "" until one arrives.
    std::string DeviceSn() const;

    /// Sends one text message. The task completes with true once it is written, false when it was
    /// not sent (no open socket) or the send failed (the socket is then closed, so the monitor
    /// reconnects). Every message goes as one frame; a binary message's bytes are taken over, not
    /// copied, and written in pieces of writeBufferBytes (2 MiB: a transfer chunk in one write).
    Core::Task<bool> SendMessageAsync(std::string text);
    void SendMessage(std::string text);
    Core::Task<bool> SendBinaryMessageAsync(std::vector<std::uint8_t> data);
    void SendBinaryMessage(std::vector<std::uint8_t> data);

    /// Declares the link lost and closes the socket; the monitor reconnects. Nothing while not
    /// connected.
    void TriggerReconnect(const std::string& reason = "连接丢失");
    /// Final shutdown; returns at once. The task completes when the socket is closed.
    Core::Task<void> Close();
    /// Closes and releases the current socket (close message first, bounded by closeTimeout).
    Core::Task<void> CloseWebSocket();
    void StartMonitorLoopIfNeeded();

    /// True on a receive loop of any client (inside OnMessageReceived and what it calls).
    static bool OnReceiveLoopThread();
    /// True on the I/O thread of any client (inside OnTextRead).
    static bool OnIoThread();

    /// "<whole Unix seconds>.<milliseconds, 3 digits>" of the current UTC time.
    static std::string GetTimestamp();
    /// The text contains "op" and "ping", each between double quotes, anywhere.
    static bool IsPingMessage(std::string_view text);
    /// {"op":"pong","from":"sdk_client","to":"<ip>:<port>","timestamp":"..."}
    std::string GeneratePongResponse() const;

    void LogInfo(const std::string& message) const;
    void LogError(const std::string& message) const;

    /// Kept for callers of a polling client; the transport runs by itself, so they do nothing.
    void Update() {}
    void HandleReconnect() {}
    void DispatchMessageQueue() {}

    Core::CallbackSlot<>& OnConnectionLost;
    Core::CallbackSlot<>& OnConnectionRestored;
    Core::CallbackSlot<const std::string&>& OnMessageReceived;
    Core::CallbackSlot<const std::vector<std::uint8_t>&>& OnBinaryMessageReceived;
    Core::CallbackSlot<const std::string&>& OnTextRead;

    /// Tests only: makes the next send on the current socket fail as a broken socket would.
    void FailNextSendForTesting();
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
