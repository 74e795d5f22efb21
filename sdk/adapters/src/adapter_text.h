#pragma once
// Texts shared by the adapters' log entries.

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>

#include <google/protobuf/generated_enum_reflection.h>

namespace Quorvel::OrvantaBot::SDK::Adapters::Text {

/// "True" or "False".
inline const char* Bool(bool v) { return v ? "True" : "False"; }

/// The calling thread's id.
inline std::string ThreadId() {
    std::ostringstream out;
    out << std::this_thread::get_id();
    return out.str();
}

/// The dynamic type name of a listener ("null" for none).
template <class T>
std::string Describe(const std::shared_ptr<T>& object) {
    if (!object) return "null";
    const char* mangled = typeid(*object).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

/// The member name of a schema enumeration value, or its number for a value without a member.
template <class E>
std::string Name(E value) {
    const auto* descriptor = google::protobuf::GetEnumDescriptor<E>();
    if (const auto* v = descriptor->FindValueByNumber(static_cast<int>(value))) return v->name();
    return std::to_string(static_cast<int>(value));
}

}  // namespace Quorvel::OrvantaBot::SDK::Adapters::Text
