#include "doc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "kv/text.h"

namespace kv::storage::doc {
namespace {


// Where the JSON lexer is: updated every time it reads a character, so the
// tree builder can stamp each value with a line and column.
struct Cursor {
  const char* base = nullptr;
  const char* last = nullptr;
  const char* line_start = nullptr;
  std::uint32_t line = 1;
  bool pending_newline = false;

  void saw(const char* p) {
    if (pending_newline) {
      ++line;
      line_start = p;
      pending_newline = false;
    }
    last = p;
    if (*p == '\n') pending_newline = true;
  }
  std::uint32_t column() const {
    if (!last) return 1;
    return static_cast<std::uint32_t>(last - line_start) + 1;
  }
};

struct TrackingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  Cursor* cursor = nullptr;

  reference operator*() const {
    cursor->saw(p);
    return *p;
  }
  TrackingIterator& operator++() {
    ++p;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator t = *this;
    ++p;
    return t;
  }
  bool operator==(const TrackingIterator& o) const { return p == o.p; }
  bool operator!=(const TrackingIterator& o) const { return p != o.p; }
};

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit TreeBuilder(Cursor& c) : cursor_(c) {}

  Node root;
  std::optional<DocError> error;

  bool null() override { return value(Node::null()); }
  bool boolean(bool v) override { return value(Node::boolean(v)); }
  bool number_integer(number_integer_t v) override { return value(Node::integer(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(Node::unsigned_integer(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(Node::floating(v)); }
  bool string(string_t& v) override { return value(Node::string(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(Node::table()); }
  // Repeated member names are kept: the record reader fails on a repeated
  // field it knows and skips unknown members, whatever they hold.
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Node::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string msg = ex.what();
    // Keep the library's description only ("syntax error while parsing
    // value - ..."); the position is added the same way as for every error.
    if (auto colon = msg.find(": "); msg.starts_with("[json.exception.") && colon != std::string::npos)
      msg.erase(0, colon + 2);
    // The message quotes the input, which may hold bytes that are not UTF-8.
    if (!error) error.emplace(text::sanitize_utf8(msg), cursor_.line, cursor_.column());
    return false;
  }

 private:
  Node& place(Node n) {
    n.line = cursor_.line;
    n.column = cursor_.column();
    if (stack_.empty()) {
      root = std::move(n);
      return root;
    }
    Node* top = stack_.back();
    if (top->type == Node::Type::Table) return top->add(std::move(pending_key_), std::move(n));
    return top->push(std::move(n));
  }
  bool value(Node n) {
    place(std::move(n));
    return true;
  }
  bool open(Node n) {
    if (stack_.size() >= kMaxNesting) return fail("recursion limit exceeded");
    stack_.push_back(&place(std::move(n)));
    return true;
  }
  bool fail(std::string msg) {
    if (!error) error.emplace(std::move(msg), cursor_.line, cursor_.column());
    return false;
  }

  Cursor& cursor_;
  std::vector<Node*> stack_;
  std::string pending_key_;
};

Node convert(const toml::node& n, std::size_t depth) {
  Node out;
  const bool container = n.type() == toml::node_type::table || n.type() == toml::node_type::array;
  if (container && depth >= kMaxNesting)
    throw DocError("recursion limit exceeded", static_cast<std::uint32_t>(n.source().begin.line),
                   static_cast<std::uint32_t>(n.source().begin.column));
  switch (n.type()) {
    case toml::node_type::table: {
      out = Node::table();
      for (auto&& [k, v] : *n.as_table()) out.add(std::string(k.str()), convert(v, depth + 1));
      break;
    }
    case toml::node_type::array: {
      out = Node::array();
      for (auto&& v : *n.as_array()) out.push(convert(v, depth + 1));
      break;
    }
    case toml::node_type::string: out = Node::string(n.as_string()->get()); break;
    case toml::node_type::integer: out = Node::integer(n.as_integer()->get()); break;
    case toml::node_type::floating_point: out = Node::floating(n.as_floating_point()->get()); break;
    case toml::node_type::boolean: out = Node::boolean(n.as_boolean()->get()); break;
    case toml::node_type::date: out.type = Node::Type::Other; out.s = "a date"; break;
    case toml::node_type::time: out.type = Node::Type::Other; out.s = "a time"; break;
    default: out.type = Node::Type::Other; out.s = "a date-time"; break;
  }
  out.line = static_cast<std::uint32_t>(n.source().begin.line);
  out.column = static_cast<std::uint32_t>(n.source().begin.column);
  return out;
}

void indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

std::string int_text(const Node& n) {
  return (n.negative && n.magnitude != 0 ? "-" : "") + std::to_string(n.magnitude);
}

}  // namespace

std::string DocError::json_text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string DocError::toml_text() const {
  std::string out = message;
  if (!key.empty()) out += " for key `" + key + "`";
  if (line != 0) out += " at line " + std::to_string(line) + ", column " + std::to_string(column);
  return out;
}

Node parse_json(std::string_view text) {
  Cursor cursor;
  cursor.base = cursor.line_start = text.data();
  TreeBuilder builder(cursor);
  TrackingIterator first{text.data(), &cursor};
  TrackingIterator last{text.data() + text.size(), &cursor};
  bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  if (!ok || builder.error) {
    if (builder.error) throw *builder.error;
    throw DocError("invalid JSON", cursor.line, cursor.column());
  }
  return std::move(builder.root);
}

Node from_toml(const toml::table& table) { return convert(table, 0); }

std::size_t toml_nesting_bound(std::string_view text) {
  std::size_t worst = 0;
  std::size_t header = 0;           // depth the last table header opened
  std::size_t keys = 0;             // key parts along the open path of the statement
  std::vector<std::size_t> saved;   // `keys` at each open bracket or brace
  std::size_t dots = 0;             // dots since the last separator
  bool after_equals = false;        // a key-value statement is under way
  bool in_header = false, array_header = false;
  const std::size_t n = text.size();
  auto note = [&](std::size_t depth) { worst = std::max(worst, depth); };
  auto skip_string = [&](std::size_t i) {
    const char q = text[i];
    const bool multi = i + 2 < n && text[i + 1] == q && text[i + 2] == q;
    i += multi ? 3 : 1;
    while (i < n) {
      const char c = text[i];
      if (q == '"' && c == '\\') {
        i += 2;
        continue;
      }
      if (!multi && c == '\n') return i;
      if (c == q && (!multi || (i + 2 < n && text[i + 1] == q && text[i + 2] == q))) return i + (multi ? 3 : 1);
      ++i;
    }
    return n;
  };
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = skip_string(i);
      continue;
    }
    if (c == '#') {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    switch (c) {
      case '\n':
        if (saved.empty() && !in_header) {
          keys = 0;
          after_equals = false;
        }
        dots = 0;
        break;
      case '.': ++dots; break;
      case '=':
        keys += dots + 1;
        dots = 0;
        note(header + keys + saved.size());
        if (saved.empty()) after_equals = true;
        break;
      case ',':
        keys = saved.empty() ? 0 : saved.back();
        dots = 0;
        break;
      case '[':
        if (saved.empty() && !after_equals && !in_header) {
          in_header = true;
          array_header = i + 1 < n && text[i + 1] == '[';
          if (array_header) ++i;
          dots = 0;
          break;
        }
        [[fallthrough]];
      case '{':
        saved.push_back(keys);
        note(header + keys + saved.size());
        dots = 0;
        break;
      case ']':
        if (in_header && saved.empty()) {
          // Any part of a header may name an array of tables, which adds its
          // last element as a level of its own.
          header = 2 * (dots + 1);
          note(header);
          in_header = false;
          if (array_header && i + 1 < n && text[i + 1] == ']') ++i;
          keys = 0;
          dots = 0;
          break;
        }
        [[fallthrough]];
      case '}':
        if (!saved.empty()) {
          keys = saved.back();
          saved.pop_back();
        }
        dots = 0;
        break;
      default: break;
    }
    ++i;
  }
  return worst;
}

std::string format_double(double v) {
  if (!std::isfinite(v)) return {};
  char buf[64];
  double a = std::fabs(v);
  auto fmt = (a == 0.0 || (a >= 1e-5 && a < 1e16)) ? std::chars_format::fixed : std::chars_format::scientific;
  auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
  std::string out(buf, res.ptr);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

void append_json_string(std::string& out, std::string_view raw) {
  std::string clean = text::sanitize_utf8(raw);
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (char ch : clean) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string to_json(const Node& n, int level) {
  std::string out;
  switch (n.type) {
    case Node::Type::Null:
    case Node::Type::Other: out = "null"; break;
    case Node::Type::Bool: out = n.b ? "true" : "false"; break;
    case Node::Type::Int: out = int_text(n); break;
    case Node::Type::Float: {
      out = format_double(n.f);
      if (out.empty()) out = "null";
      break;
    }
    case Node::Type::String: append_json_string(out, n.s); break;
    case Node::Type::Array: {
      if (n.items.empty()) return "[]";
      out = "[\n";
      for (std::size_t i = 0; i < n.items.size(); ++i) {
        indent(out, level + 1);
        out += to_json(n.items[i], level + 1);
        out += i + 1 < n.items.size() ? ",\n" : "\n";
      }
      indent(out, level);
      out += ']';
      break;
    }
    case Node::Type::Table: {
      if (n.members.empty()) return "{}";
      out = "{\n";
      for (std::size_t i = 0; i < n.members.size(); ++i) {
        indent(out, level + 1);
        append_json_string(out, n.members[i].first);
        out += ": ";
        out += to_json(n.members[i].second, level + 1);
        out += i + 1 < n.members.size() ? ",\n" : "\n";
      }
      indent(out, level);
      out += '}';
      break;
    }
  }
  return out;
}

std::string describe(const Node& n) {
  switch (n.type) {
    case Node::Type::Null: return "null";
    case Node::Type::Bool: return std::string("boolean `") + (n.b ? "true" : "false") + "`";
    case Node::Type::Int: return "integer `" + int_text(n) + "`";
    case Node::Type::Float: {
      std::string t = format_double(n.f);
      return "floating point `" + (t.empty() ? std::string(std::isnan(n.f) ? "NaN" : "inf") : t) + "`";
    }
    case Node::Type::String: {
      std::string out = "string ";
      append_json_string(out, n.s);
      return out;
    }
    case Node::Type::Array: return "sequence";
    case Node::Type::Table: return "map";
    case Node::Type::Other: return n.s;
  }
  return "value";
}

void invalid_type(const Node& n, std::string_view expected) {
  throw DocError("invalid type: " + describe(n) + ", expected " + std::string(expected), n);
}

void invalid_value(const Node& n, std::string_view expected) {
  throw DocError("invalid value: " + describe(n) + ", expected " + std::string(expected), n);
}

std::uint32_t read_u32(const Node& n) {
  if (n.type != Node::Type::Int) invalid_type(n, "u32");
  if (n.negative && n.magnitude != 0) invalid_value(n, "u32");
  if (n.magnitude > std::numeric_limits<std::uint32_t>::max()) invalid_value(n, "u32");
  return static_cast<std::uint32_t>(n.magnitude);
}

std::int64_t read_i64(const Node& n) {
  if (n.type != Node::Type::Int) invalid_type(n, "i64");
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!n.negative) {
    if (n.magnitude > max) invalid_value(n, "i64");
    return static_cast<std::int64_t>(n.magnitude);
  }
  if (n.magnitude > max + 1) invalid_value(n, "i64");
  return n.magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min()
                                : -static_cast<std::int64_t>(n.magnitude);
}

double read_f64(const Node& n) {
  if (n.type == Node::Type::Float) return n.f;
  if (n.type == Node::Type::Int) {
    double d = static_cast<double>(n.magnitude);
    return n.negative ? -d : d;
  }
  invalid_type(n, "f64");
}

bool read_bool(const Node& n) {
  if (n.type != Node::Type::Bool) invalid_type(n, "a boolean");
  return n.b;
}

std::string read_string(const Node& n) {
  if (n.type != Node::Type::String) invalid_type(n, "a string");
  return n.s;
}

std::vector<std::string> read_strings(const Node& n) {
  return read_list<std::string>(n, [](const Node& item) { return read_string(item); });
}

}  // namespace kv::storage::doc
