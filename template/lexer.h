#pragma once
// Splits a template file into text and the tokens of its tags.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "template/error.h"
#include "template/nodes.h"

namespace tmpl {

/// The lexemes of a template file.
enum class TokenKind : std::uint8_t {
  text,      // bytes outside tags, trimmed where a neighbouring tag asks
  printOpen, // {{ or {{-
  stmtOpen,  // {% or {%-
  close,     // }} %} -}} -%}: ends the open tag
  ident,     // [A-Za-z_][A-Za-z0-9_]*: a name or a keyword
  string,    // "..." with \" \\ \n \t; `value` holds the decoded bytes
  integer,   // decimal digits; `number` holds the value
  dot,       // .
  comma,     // ,
  lbracket,  // [
  rbracket,  // ]
  lparen,    // (
  rparen,    // )
  eq,        // ==
  ne,        // !=
  eof,       // end of the file
};

/// One lexeme with where it stands.
struct Token {
  TokenKind kind = TokenKind::eof;
  Pos pos;
  std::string_view text;   // as written
  std::string_view value;  // string: the decoded bytes; text: the bytes after trimming
  std::int64_t number = 0;
};

/// "template: FILE:LINE: DESCRIPTION".
Error parseError(const Pos& pos, std::string_view description);

/// Lexes `src` of the file `file` (a base name) into `out`, ending with eof. Decoded string
/// literals that differ from their source go to `strings`, which must outlive the tokens.
Error lex(std::string_view file, std::string_view src, std::deque<std::string>& strings,
          std::vector<Token>& out);

}  // namespace tmpl
