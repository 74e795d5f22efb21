#pragma once
// The SDK's run-time settings: every timing of the links and loops, and the few values that are
// settings rather than constants. Defaults are the values the SDK ships with; tests shorten the
// timings (a 30 s heartbeat in milliseconds) through ScopedSettings:
//
//   Core::ScopedSettings fast([](Core::Settings& s) {
//       s.motion.heartbeatInterval = std::chrono::milliseconds(50);
//       s.motion.reconnectDelay = std::chrono::milliseconds(20);
//   });
//
// Components read the settings when they start a loop, an attempt or a call (GetSettings() returns
// a copy), so a change applies to what starts after it.
//
// Thread safety: GetSettings / SetSettings / ScopedSettings may be used from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Quorvel::OrvantaBot::SDK::Core {

using Millis = std::chrono::milliseconds;

/// Motion link (gRPC).
struct MotionSettings {
    int connectAttempts = 10;                    // attempts of one connect
    Millis connectRetryDelay{3000};              // pause after a failed attempt (none after the last)
    Millis connectAttemptTimeout{5000};          // bound of one attempt's wait for a ready channel
    Millis verifyDeadline{5000};                 // post-connect handshake ("SDK_verification")
    Millis livenessDeadline{2000};               // supervision's liveness probe ("hb_1.0")
    Millis heartbeatInterval{5000};              // period of the liveness probe
    Millis reconnectDelay{5000};                 // wait before every reconnect attempt; also the
                                                 // longest pause between gRPC's own connection
                                                 // tries on the motion channel
    Millis disconnectTimeout{5000};              // DisconnectAsync's bound on the channel shutdown
    // gRPC keepalive on the motion channel, so a half-open link (robot out of radio range, no FIN or
    // RST) closes its transport and the supervision's reconnect opens a new one; 0 turns it off.
    // Why these values suit a server with gRPC's default ping policy (see MotionChannelArguments):
    // such a server counts a "strike" for a ping that arrives less than 5 minutes (2 hours while
    // it has no open call) after the previous one *with no data or headers sent by the server in
    // between*, and answers the third strike with GOAWAY "too_many_pings". The client sends at most
    // 2 pings between two of its own writes (max pings without data, pinned to 2), and the
    // supervision's liveness handshake (every heartbeatInterval, 5 s) makes both sides write. So
    // with keepaliveTime above heartbeatInterval a healthy link sees at most one ping between two
    // server replies, i.e. no strike at all; an idle channel without calls sends 2 pings and stops
    // (one strike at most). Pings are allowed without calls, so while the supervision runs a dead
    // link is noticed within keepaliveTime + keepaliveTimeout.
    Millis keepaliveTime{20000};
    Millis keepaliveTimeout{10000};
    // Largest reply the motion channel accepts (gRPC's own default is 4 MB).
    int maxReceiveMessageBytes = 64 * 1024 * 1024;
    // The motion host used when the caller gives none and host detection finds none: host number
    // 103 of the robot's default network.
    std::string defaultHost = "192.168.1.103";
    std::string defaultPort = "50051";
    // Commands and queries whose call has no deadline of its own on the robot's side get this
    // bound, so a robot that stops answering cannot hold a worker for good.
    Millis callDeadline{30000};
    // Move: the longest a zero-vector stop waits behind a move that hangs before it goes out anyway.
    Millis stopMaxWait{1000};
    // Alternative channel manager.
    Millis altHealthCheckInterval{5000};
    Millis altHandshakeDeadline{3000};
    Millis altBackoffInitial{1000};
    Millis altBackoffMax{60000};
    // Start-up: the one robot-network segment (three octets, compared as exact text) on which the
    // motion host is host number 1 instead of 103.
    std::string specialSegment = "192.168.100";
};

/// Perception link (WebSocket).
struct PerceptionSettings {
    Millis pingInterval{30000};                  // the engine's ping period
    int pingTimeoutIntervals = 3;                // periods without a pong before the link counts as lost
    Millis monitorInterval{500};                 // the transport's monitor loop
    Millis reconnectInterval{5000};              // wait after a loss before reconnecting
    Millis connectTimeout{10000};                // WebSocket opening
    Millis errorRecordTimeout{3000};             // GET of the handshake error record
    Millis cameraProbeTimeout{3000};             // TCP reachability probe of the camera
    int cameraProbePort = 80;                    // port the camera probe connects to
    // An asynchronous speech operation whose reply does not come within this time ends with
    // (false, "No response or timeout"); a later reply with its id is not taken for it.
    Millis speechReplyTimeout{60000};
    // An asynchronous focus call owns the next reply with its id (so a waiting focus call that
    // follows does not take that answer) for at most this long [ms], default 8000 (the waiting
    // focus calls' own time-out).
    Millis asyncReplyClaim{8000};
    std::size_t maxMessageBytes = 64u * 1024u * 1024u;  // a larger received message closes the link
    // Bytes the transport masks and writes in one go. A message up to this size leaves in one write
    // (the default holds a 1 MiB transfer chunk with its header); larger ones in pieces of it.
    std::size_t writeBufferBytes = 2u * 1024u * 1024u;
    // Bytes of messages waiting on one socket behind the write in flight. A send past it means the
    // robot has stopped reading: the send fails, the link counts as lost and is opened again, so
    // the queue cannot grow without bound. [bytes], default 32 MiB (a one-frame upload of 10 MiB
    // and the envelopes around it fit).
    std::size_t writeQueueLimitBytes = 32u * 1024u * 1024u;
    // Transfers: a server's plan (file size, chunk size, chunk count) beyond these is refused.
    std::int64_t maxAssetBytes = std::int64_t{1} << 30;  // largest asset a fetch accepts [bytes]
    std::int32_t maxTransferChunks = 1 << 20;            // most chunks of one transfer
    // Largest file the perception adapter assembles in memory; a chunked fetch announcing more
    // fails at its meta reply [bytes], default 256 MiB.
    std::int64_t maxDownloadBytes = std::int64_t{256} << 20;
    Millis closeTimeout{2000};                   // how long a close waits for the robot to answer it
    // A link on which nothing arrives for this long is closed as lost; halfway through, a WebSocket
    // keep-alive ping is sent. Catches a dead TCP link before the application heartbeat does.
    Millis idleTimeout{90000};
    // Sent in the Identification-Code header of the opening handshake; never logged.
    std::string identificationCode = "QOB7F3K9X2M4PZ";
};

/// File log and adapters.
struct LoopSettings {
    Millis fileLogFlushInterval{200};            // the file-log writer's wake-up period
    // Size past which the file log is renamed with a ".1" suffix (replacing the older one) and a new
    // file begins [bytes]; 0 turns rotation off.
    std::uint64_t fileLogMaxBytes = 32u * 1024u * 1024u;
    Millis statusPollInterval{100};              // motion adapter's status poll
    Millis statusPollStopWait{200};              // how long stopping the poll waits
    // Perception adapter.
    Millis simulatedProgressStep{50};            // pause after each simulated download-progress step
    Millis downloadStallTimeout{30000};          // a chunked download without a chunk for this long fails
    // A blocking perception call that timed out keeps its request id closed until its late reply
    // arrives, the link goes down or this time passes, so the next call with that id never takes it.
    Millis lateReplyHold{10000};
};

/// The SDK's entry object and its clients.
struct FacadeSettings {
    // How long a start waits for the motion link's first connected report after the connect
    // succeeded; a robot that does not report alive within it ends the start without adapters.
    Millis startConnectedWait{15000};
    Millis wifiScanWait{3000};                   // pause between starting a Wi-Fi scan and reading its status
};

struct Settings {
    MotionSettings motion;
    PerceptionSettings perception;
    LoopSettings loops;
    FacadeSettings facade;
};

/// A copy of the settings in force.
Settings GetSettings();
void SetSettings(const Settings& settings);
/// Restores the previous settings when it goes out of scope.
class ScopedSettings {
public:
    explicit ScopedSettings(const std::function<void(Settings&)>& change);
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

private:
    Settings _previous;
};

}  // namespace Quorvel::OrvantaBot::SDK::Core
