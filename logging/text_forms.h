#pragma once
// Text forms shared by the console lines: the time text, the duration text and the JSON
// string rules of the log lines.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace logging {

/// Appends the RFC 3339 time text in the local zone, with up to nine fraction digits and no
/// trailing zeros: 2024-05-01T09:30:12.5+02:00, 2024-05-01T07:30:12Z.
void appendTimeText(std::string& out, std::chrono::system_clock::time_point t);

/// Appends the duration text: 0s, 850ns, 1.5µs, 2.003451ms, 1.5s, 1m2.5s, 1h0m0s.
void appendDurationText(std::string& out, std::chrono::nanoseconds d);

/// Appends `text` quoted by the logger's message rule (quotes included): printable characters
/// stay, \a \b \f \n \r \t \v, \xHH, \uHHHH, \UHHHHHHHH for the rest, \xHH for bad UTF-8.
void appendQuotedMessage(std::string& out, std::string_view text);

/// True when code point `cp` is printable: a letter, mark, number, punctuation, symbol or the
/// ASCII space.
bool isPrintable(char32_t cp);

/// Decodes one UTF-8 sequence at the start of `s`; returns its length, or 0 when the first byte
/// does not begin a valid sequence (overlong forms and surrogates are invalid).
std::size_t decodeUtf8(std::string_view s, char32_t& cp);

}  // namespace logging
