#pragma once
// JSON string escaping of single bytes, shared by every writer of JSON text in the SDK (the schema's
// text form and the perception envelopes). What a writer does with bytes of 0x80 and above (copy,
// validate as UTF-8) is its own choice.

#include <string>

namespace Quorvel::OrvantaBot::SDK::Core {

// True for the bytes a JSON string cannot hold as they are: the quote, the backslash and the control
// characters below 0x20.
constexpr bool NeedsJsonEscape(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Appends the escape of `c` (which NeedsJsonEscape accepts): the short forms where JSON has one,
// otherwise \u00XX in lower-case hex.
inline void AppendJsonEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
