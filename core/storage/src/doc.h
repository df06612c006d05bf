// A neutral document tree shared by the TOML and JSON readers and by the
// JSON writer, so that both settings readers apply one set of rules.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <toml++/impl/forward_declarations.h>

namespace kv::storage::doc {

struct Node {
  struct Member;  // a key and its value, in document order
  enum class Type : std::uint8_t { Null, Bool, Int, Float, String, Array, Table, Other };
  Type type = Type::Null;
  bool b = false;
  bool negative = false;      // Int: sign
  std::uint64_t magnitude = 0;  // Int: absolute value
  double f = 0.0;
  std::string s;  // String; for Other a description of the value
  std::vector<Node> items;
  std::vector<Member> members;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  // Defined below, where Member is complete.
  static Node null();
  static Node boolean(bool v);
  static Node integer(std::int64_t v);
  static Node unsigned_integer(std::uint64_t v);
  static Node floating(double v);
  static Node string(std::string v);
  static Node array();
  static Node table();
  Node& add(std::string key, Node value);
  Node& push(Node value);
};

// A plain pair rather than std::pair: a std::pair of the still incomplete
// Node inside Node is more than some standard libraries accept.
struct Node::Member {
  std::string first;
  Node second;
};

inline Node Node::null() { return {}; }
inline Node Node::boolean(bool v) {
  Node n;
  n.type = Type::Bool;
  n.b = v;
  return n;
}
inline Node Node::integer(std::int64_t v) {
  Node n;
  n.type = Type::Int;
  n.negative = v < 0;
  n.magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return n;
}
inline Node Node::unsigned_integer(std::uint64_t v) {
  Node n;
  n.type = Type::Int;
  n.magnitude = v;
  return n;
}
inline Node Node::floating(double v) {
  Node n;
  n.type = Type::Float;
  n.f = v;
  return n;
}
inline Node Node::string(std::string v) {
  Node n;
  n.type = Type::String;
  n.s = std::move(v);
  return n;
}
inline Node Node::array() {
  Node n;
  n.type = Type::Array;
  return n;
}
inline Node Node::table() {
  Node n;
  n.type = Type::Table;
  return n;
}
inline Node& Node::add(std::string key, Node value) {
  members.push_back(Member{std::move(key), std::move(value)});
  return members.back().second;
}
inline Node& Node::push(Node value) {
  items.push_back(std::move(value));
  return items.back();
}

// A reading failure: the message, the dotted key path inside the document
// (may be empty) and the position of the offending value (0 when unknown).
struct DocError : std::runtime_error {
  std::string message;
  std::string key;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  DocError(std::string msg, const Node& at)
      : std::runtime_error(msg), message(std::move(msg)), line(at.line), column(at.column) {}
  DocError(std::string msg, std::uint32_t l, std::uint32_t c)
      : std::runtime_error(msg), message(std::move(msg)), line(l), column(c) {}
  // "message at line L column C"
  std::string json_text() const;
  // "message for key `k` at line L, column C"
  std::string toml_text() const;
};

// Deepest nesting of tables and arrays either reader accepts.
inline constexpr std::size_t kMaxNesting = 128;

// Strict JSON (RFC 8259) through nlohmann's SAX parser: trailing text fails,
// nesting is bounded. Repeated member names stay in the tree (in order), so
// read_struct can fail on a repeated known field and skip unknown ones.
Node parse_json(std::string_view text);

// Converts a parsed TOML table into the neutral tree (keeps source positions).
// Nesting beyond kMaxNesting fails.
Node from_toml(const toml::table& table);

// An upper bound of how deep the tables and arrays that a TOML text
// describes nest: table-header parts, dotted-key parts and brackets along
// the way, counted without parsing. The TOML parser recurses on dotted keys
// without a limit, so a text is measured with this before it is parsed.
std::size_t toml_nesting_bound(std::string_view text);

// Pretty JSON text: two spaces per level, "[]" and "{}" for empty containers,
// no final line feed. Invalid UTF-8 in strings and keys is replaced.
std::string to_json(const Node& n, int level = 0);
void append_json_string(std::string& out, std::string_view s);

// Shortest decimal text that reads back to `v`, with ".0" on whole numbers;
// empty for values that are not finite.
std::string format_double(double v);

// A description of the value for error messages ("string \"x\"", "map", ...).
std::string describe(const Node& n);

// ---- record reading ---------------------------------------------------------

[[noreturn]] void invalid_type(const Node& n, std::string_view expected);
[[noreturn]] void invalid_value(const Node& n, std::string_view expected);

std::uint32_t read_u32(const Node& n);
std::int64_t read_i64(const Node& n);
double read_f64(const Node& n);
bool read_bool(const Node& n);
std::string read_string(const Node& n);
std::vector<std::string> read_strings(const Node& n);

// One field of a record: its name, whether it must be present, and the reader
// that stores it into the record.
template <class T>
struct Field {
  const char* name;
  bool required;
  void (*read)(const Node&, T&);
};

// Reads a record given as a table (fields by name: unknown skipped, repeated
// fails, required ones must appear) or as an array (fields by position;
// missing trailing optional fields keep the value of `out`).
template <class T, std::size_t N>
void read_struct(const Node& n, std::string_view struct_name, const Field<T> (&fields)[N], T& out) {
  auto named = [&](const std::string& key, auto&& fn) {
    try {
      fn();
    } catch (DocError& e) {
      e.key = e.key.empty() ? key : key + "." + e.key;
      throw;
    }
  };
  if (n.type == Node::Type::Table) {
    bool seen[N] = {};
    for (const Node::Member& m : n.members) {
      const std::string& key = m.first;
      const Node& value = m.second;
      std::size_t i = 0;
      while (i < N && key != fields[i].name) ++i;
      if (i == N) continue;
      if (seen[i]) {
        DocError e("duplicate field `" + key + "`", value);
        e.key = key;
        throw e;
      }
      seen[i] = true;
      named(key, [&] { fields[i].read(value, out); });
    }
    for (std::size_t i = 0; i < N; ++i)
      if (!seen[i] && fields[i].required) throw DocError("missing field `" + std::string(fields[i].name) + "`", n);
    return;
  }
  if (n.type == Node::Type::Array) {
    if (n.items.size() > N) throw DocError("trailing characters", n.items[N]);
    for (std::size_t i = 0; i < n.items.size(); ++i)
      named(fields[i].name, [&] { fields[i].read(n.items[i], out); });
    for (std::size_t i = n.items.size(); i < N; ++i)
      if (fields[i].required)
        throw DocError("invalid length " + std::to_string(n.items.size()) + ", expected " +
                           std::string(struct_name) + " with " + std::to_string(N) + " elements",
                       n);
    return;
  }
  invalid_type(n, struct_name);
}

// A list whose elements are read with `read_one`.
template <class T, class Fn>
std::vector<T> read_list(const Node& n, Fn read_one) {
  if (n.type != Node::Type::Array) invalid_type(n, "a sequence");
  std::vector<T> out;
  out.reserve(n.items.size());
  for (const auto& item : n.items) out.push_back(read_one(item));
  return out;
}

}  // namespace kv::storage::doc
