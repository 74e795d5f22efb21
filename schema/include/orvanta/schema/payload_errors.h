#pragma once
// Keeps the parse error of a reply payload for the call that owns the reply object.
//
// gRPC reports a reply that its deserializer refused only as "no message" (Unimplemented for a
// unary call, a plain end for a stream), which hides the cause. A call watches the address of the
// message it receives into; the serialization traits report a parse failure for that address, and
// the call then ends with Internal and the parse error instead.
//
// Thread safety: any thread; one mutex guards the watched addresses.

#include <optional>
#include <string>

namespace robot::middleware::detail {

class PayloadWatch {
public:
    explicit PayloadWatch(const void* message);
    ~PayloadWatch();
    PayloadWatch(const PayloadWatch&) = delete;
    PayloadWatch& operator=(const PayloadWatch&) = delete;

    /// The parse error reported for the watched message, if any.
    std::optional<std::string> Error() const;

private:
    const void* _message;
};

/// Records `error` for `message` when a call watches it; otherwise does nothing.
void ReportPayloadError(const void* message, const std::string& error);

}  // namespace robot::middleware::detail
