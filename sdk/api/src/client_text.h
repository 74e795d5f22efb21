#pragma once
// Texts and error handling shared by the clients' sources.

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace Quorvel::OrvantaBot::SDK::API::Text {

/// "True" or "False".
inline const char* Bool(bool v) { return v ? "True" : "False"; }

/// An optional text as it prints: empty when absent.
inline std::string Or(const std::optional<std::string>& text) { return text.value_or(std::string()); }

/// The message of the error being handled (inside a catch block).
inline std::string CaughtMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

/// Runs `body`; an error it raises goes to `onError(message)`, whose value is returned instead.
template <class Body, class OnError>
auto Guard(Body&& body, OnError&& onError) -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return onError(CaughtMessage());
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::API::Text
