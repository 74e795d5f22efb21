#pragma once
// UTF-8 checks of the contract's text fields (the encoder's fast path and the text form).

#include <cstddef>
#include <string_view>

namespace robot::middleware::contract::detail {

/// The length of the well-formed UTF-8 sequence that starts at s[i] (1 to 4), or 0 when the bytes
/// there are not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
bool IsValidUtf8(std::string_view s);

}  // namespace robot::middleware::contract::detail
