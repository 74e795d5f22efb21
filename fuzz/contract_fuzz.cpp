// The message contract on bytes from the robot: the first byte picks a message type of the schema,
// the rest is parsed as it. What parsed must encode to the size EncodedSize announces, print, equal
// and hash like its copy, and survive a round trip: its encoding parses back to an equal message
// that encodes to the same bytes. A merge of it onto a new message gives an equal one.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "orvanta/schema/messages.h"

namespace {

namespace contract = robot::middleware::contract;
using google::protobuf::Message;

const std::vector<const Message*>& Prototypes() {
    static const auto prototypes = [] {
        std::vector<const Message*> out;
        const auto* root = robot::middleware::ClientInfoRequest::descriptor()->file();
        std::vector<const google::protobuf::FileDescriptor*> files = {root};
        for (int i = 0; i < root->dependency_count(); ++i) files.push_back(root->dependency(i));
        auto* factory = google::protobuf::MessageFactory::generated_factory();
        for (const auto* f : files)
            for (int i = 0; i < f->message_type_count(); ++i)
                out.push_back(factory->GetPrototype(f->message_type(i)));
        return out;
    }();
    return prototypes;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& prototypes = Prototypes();
    const Message* prototype = prototypes[data[0] % prototypes.size()];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    std::unique_ptr<Message> message(prototype->New());
    if (!contract::MergeFrom(*message, bytes)) {
        // A failed parse changes nothing.
        Check(contract::Encode(*message).empty());
        return 0;
    }
    const std::string encoded = contract::Encode(*message);
    Check(contract::EncodedSize(*message) == encoded.size());
    (void)contract::ToText(*message);

    std::unique_ptr<Message> copy(prototype->New());
    copy->CopyFrom(*message);
    Check(contract::Equals(*message, *copy));
    Check(contract::Hash(*message) == contract::Hash(*copy));

    std::unique_ptr<Message> again(prototype->New());
    Check(static_cast<bool>(contract::MergeFrom(*again, encoded)));
    Check(contract::Equals(*message, *again));
    Check(contract::Hash(*message) == contract::Hash(*again));
    Check(contract::Encode(*again) == encoded);

    std::unique_ptr<Message> merged(prototype->New());
    contract::Merge(*merged, message.get());
    Check(contract::Equals(*message, *merged));
    return 0;
}
