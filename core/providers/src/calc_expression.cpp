// Arithmetic expressions: tokenizer, recursive-descent parser with depth
// limits and percent rules, and the evaluation entry with its guards.
#include <cmath>
#include <numbers>

#include "calc_util.h"
#include "kv/providers/calc_expression.h"
#include "kv/providers/calculator.h"
#include "kv/text.h"

namespace kv::providers::calculator {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

const Token* peek(const ParserState& st, std::size_t ahead = 0) {
  const std::size_t i = st.pos + ahead;
  return i < st.tokens.size() ? &st.tokens[i] : nullptr;
}

bool is_operand_start(const Token* t) {
  return t != nullptr && (t->kind != Token::Kind::Symbol || t->symbol == '(');
}

// A "%" at `index` is the remainder operator when an operand follows it,
// possibly behind a sign; otherwise it is a postfix percent.
bool is_remainder_at(const ParserState& st, std::size_t index) {
  const std::size_t ahead = index - st.pos;
  const Token* next = peek(st, ahead + 1);
  if (is_operand_start(next)) return true;
  if (next != nullptr && (next->is('+') || next->is('-'))) {
    const Token* after = peek(st, ahead + 2);
    return is_operand_start(after) || (after != nullptr && (after->is('+') || after->is('-')));
  }
  return false;
}

// Restores the depth counter by what the current call raised.
struct DepthGuard {
  ParserState& st;
  int raised = 0;
  void raise() {
    ++st.depth;
    ++raised;
  }
  ~DepthGuard() { st.depth -= raised; }
};

std::optional<double> apply_function(const std::string& name, const std::vector<double>& args) {
  const auto one = [&]() -> std::optional<double> {
    if (args.size() != 1) return std::nullopt;
    return args[0];
  };
  if (name == "pow" || name == "min" || name == "max") {
    if (args.size() != 2) return std::nullopt;
    if (name == "pow") return std::pow(args[0], args[1]);
    // fmin/fmax ignore a NaN argument in favour of the other.
    return name == "min" ? std::fmin(args[0], args[1]) : std::fmax(args[0], args[1]);
  }
  auto x = one();
  if (!x) return std::nullopt;
  const double v = *x;
  if (name == "sqrt") return v >= 0 ? std::optional(std::sqrt(v)) : std::nullopt;
  if (name == "abs") return std::fabs(v);
  if (name == "sin") return std::sin(v);
  if (name == "cos") return std::cos(v);
  if (name == "tan") return std::tan(v);
  if (name == "ln") return v > 0 ? std::optional(std::log(v)) : std::nullopt;
  if (name == "log" || name == "log10") return v > 0 ? std::optional(std::log10(v)) : std::nullopt;
  if (name == "log2") return v > 0 ? std::optional(std::log2(v)) : std::nullopt;
  if (name == "round") return std::round(v);
  if (name == "floor") return std::floor(v);
  if (name == "ceil") return std::ceil(v);
  return std::nullopt;
}

std::optional<double> parse_primary(ParserState& st) {
  auto tok = next_token(st);
  if (!tok) return std::nullopt;
  switch (tok->kind) {
    case Token::Kind::Number:
      return tok->number;
    case Token::Kind::Name: {
      if (tok->name == "pi") return std::numbers::pi;
      if (tok->name == "e") return std::numbers::e;
      auto open = next_token(st);
      if (!open || !open->is('(')) return std::nullopt;
      std::vector<double> args;
      auto first = parse_expression(st);
      if (!first) return std::nullopt;
      args.push_back(*first);
      while (peek(st) != nullptr && peek(st)->is(',')) {
        ++st.pos;
        auto more = parse_expression(st);
        if (!more) return std::nullopt;
        args.push_back(*more);
      }
      auto close = next_token(st);
      if (!close || !close->is(')')) return std::nullopt;
      return apply_function(tok->name, args);
    }
    case Token::Kind::Symbol: {
      if (!tok->is('(')) return std::nullopt;
      auto inner = parse_expression(st);
      if (!inner) return std::nullopt;
      auto close = next_token(st);
      if (!close || !close->is(')')) return std::nullopt;
      return inner;
    }
  }
  return std::nullopt;
}

bool is_date_like(std::string_view text) {
  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = text.find('-', start);
    if (count == 3) return false;
    parts[count++] = text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (count != 3) return false;
  const auto number = [](std::string_view p, std::size_t min_len, std::size_t max_len) -> int {
    if (p.size() < min_len || p.size() > max_len) return -1;
    int v = 0;
    for (char c : p) {
      if (!is_digit(c)) return -1;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const int year = number(parts[0], 4, 4);
  const int month = number(parts[1], 1, 2);
  const int day = number(parts[2], 1, 2);
  return year >= 1900 && year <= 2100 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

std::optional<std::vector<Token>> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      ++i;
      continue;
    }
    if (is_digit(c) || c == '.') {
      std::string number;
      bool dot = false;
      for (; i < text.size(); ++i) {
        const char d = text[i];
        if (is_digit(d)) {
          number.push_back(d);
        } else if (d == ',') {
          // a comma right after a digit groups thousands
        } else if (d == '.' && !dot) {
          dot = true;
          number.push_back(d);
        } else {
          break;
        }
      }
      auto v = parse_float_text(number);
      if (!v) return std::nullopt;
      Token t;
      t.kind = Token::Kind::Number;
      t.number = *v;
      tokens.push_back(std::move(t));
      continue;
    }
    if (is_letter(c)) {
      const std::size_t start = i;
      while (i < text.size() && (is_letter(text[i]) || is_digit(text[i]) || text[i] == '_')) ++i;
      Token t;
      t.kind = Token::Kind::Name;
      t.name = kv::text::ascii_lower(text.substr(start, i - start));
      tokens.push_back(std::move(t));
      continue;
    }
    switch (c) {
      case '+': case '-': case '*': case '/': case '^': case '%': case '(': case ')': case ',': {
        Token t;
        t.symbol = c;
        tokens.push_back(std::move(t));
        ++i;
        continue;
      }
      default:
        return std::nullopt;
    }
  }
  return tokens;
}

std::optional<Token> next_token(ParserState& st) {
  if (st.pos >= st.tokens.size()) return std::nullopt;
  return st.tokens[st.pos++];
}

std::optional<double> parse_expression(ParserState& st) {
  if (st.depth >= kMaxDepth) return std::nullopt;
  DepthGuard guard{st};
  guard.raise();
  auto first = parse_term(st);
  if (!first) return std::nullopt;
  double value = first->value;
  while (const Token* t = peek(st)) {
    if (!t->is('+') && !t->is('-')) break;
    const bool plus = t->is('+');
    ++st.pos;
    auto term = parse_term(st);
    if (!term) return std::nullopt;
    if (term->percent) {
      // "200 + 10%" adds a percentage of the running value
      value = plus ? value + value * term->value : value - value * term->value;
    } else {
      value = plus ? value + term->value : value - term->value;
    }
  }
  return value;
}

std::optional<Marked> parse_term(ParserState& st) {
  auto first = parse_factor(st);
  if (!first) return std::nullopt;
  double value = first->value;
  bool applied = false;
  while (const Token* t = peek(st)) {
    if (t->is('*')) {
      ++st.pos;
      auto f = parse_factor(st);
      if (!f) return std::nullopt;
      value *= f->value;
    } else if (t->is('/')) {
      ++st.pos;
      auto f = parse_factor(st);
      if (!f || std::fabs(f->value) < 1e-15) return std::nullopt;
      value /= f->value;
    } else if (t->is('%') && is_remainder_at(st, st.pos)) {
      ++st.pos;
      auto f = parse_factor(st);
      if (!f || std::fabs(f->value) < 1e-15) return std::nullopt;
      value = std::fmod(value, f->value);
    } else {
      break;
    }
    applied = true;
  }
  return Marked{value, applied ? false : first->percent};
}

std::optional<Marked> parse_factor(ParserState& st) {
  if (st.depth >= kMaxDepth) return std::nullopt;
  const int entry = st.depth;
  DepthGuard guard{st};
  guard.raise();
  if (const Token* t = peek(st); t != nullptr && (t->is('-') || t->is('+'))) {
    const bool minus = t->is('-');
    ++st.pos;
    auto inner = parse_factor(st);
    if (!inner) return std::nullopt;
    return Marked{minus ? -inner->value : inner->value, false};
  }
  if (entry >= kMaxPrimaryDepth) return std::nullopt;
  guard.raise();
  auto primary = parse_primary(st);
  if (!primary) return std::nullopt;
  Marked out{*primary, false};
  if (const Token* t = peek(st); t != nullptr && t->is('%') && !is_remainder_at(st, st.pos)) {
    ++st.pos;
    out.value /= 100.0;
    out.percent = true;
  }
  if (const Token* t = peek(st); t != nullptr && t->is('^')) {
    ++st.pos;
    auto exponent = parse_factor(st);
    if (!exponent) return std::nullopt;
    out.value = std::pow(out.value, exponent->value);
    out.percent = false;
  }
  return out;
}

std::optional<CalcResult> eval_expression(std::string_view text, bool is_english) {
  const bool forced = !text.empty() && text.back() == '=';
  // "2024-05-06" is a date, not a subtraction, unless "=" asks for it.
  if (!forced && is_date_like(text)) return std::nullopt;
  std::string_view body = text;
  while (!body.empty() && body.back() == '=') body.remove_suffix(1);
  body = kv::text::trim(body);
  if (body.empty()) return std::nullopt;

  auto tokens = tokenize(body);
  if (!tokens) return std::nullopt;
  if (!forced) {
    const auto& t = *tokens;
    if (t.size() == 2 && (t[0].is('+') || t[0].is('-')) && t[1].kind == Token::Kind::Number)
      return std::nullopt;
    if (t.size() == 3 && t[0].kind == Token::Kind::Name && t[0].name == "e" && t[1].is('-') &&
        t[2].kind == Token::Kind::Number && body.find(' ') == std::string_view::npos)
      return std::nullopt;
    bool has_operator = false;
    for (const Token& tok : t) {
      if (tok.is('+') || tok.is('-') || tok.is('*') || tok.is('/') || tok.is('^') || tok.is('%') ||
          tok.is('('))
        has_operator = true;
    }
    if (!has_operator) return std::nullopt;
  }

  ParserState st;
  st.tokens = std::move(*tokens);
  auto value = parse_expression(st);
  if (!value || st.pos != st.tokens.size() || !std::isfinite(*value)) return std::nullopt;

  CalcResult r;
  r.primary_target = format_number(*value);
  r.title = "= " + r.primary_target;
  r.subtitle = is_english ? "Calculator (" + std::string(text) + ") · Enter to copy · Tab to continue"
                          : "计算器 (" + std::string(text) + ") · 回车复制结果 · Tab 回填继续算";
  return r;
}

}  // namespace kv::providers::calculator
