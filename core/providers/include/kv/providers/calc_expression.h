// The calculator's expression tokenizer and recursive-descent parser.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::providers::calculator {

struct Token {
  enum class Kind { Number, Name, Symbol };
  Kind kind = Kind::Symbol;
  double number = 0.0;  // Number
  std::string name;     // Name, lower-cased
  char symbol = 0;      // Symbol: + - * / ^ % ( ) ,

  bool is(char c) const { return kind == Kind::Symbol && symbol == c; }
};

// nullopt when a character starts no token or a number is malformed.
std::optional<std::vector<Token>> tokenize(std::string_view text);

struct ParserState {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  int depth = 0;
};

struct Marked {
  double value = 0.0;
  bool percent = false;  // the value came from a postfix "%"
};

// Nesting beyond these limits fails the evaluation instead of exhausting the stack.
inline constexpr int kMaxDepth = 64;
inline constexpr int kMaxPrimaryDepth = 62;

std::optional<double> parse_expression(ParserState& st);
std::optional<Marked> parse_term(ParserState& st);
std::optional<Marked> parse_factor(ParserState& st);
std::optional<Token> next_token(ParserState& st);

}  // namespace kv::providers::calculator
