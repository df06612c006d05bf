// ripgrep's --json output, read as it arrives: one record per line, none of
// it held whole. A long matching line makes a long record (the whole line
// and every match in it); of a match record only its path, its line number
// and the first bytes of the line are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::providers::content {

struct RgLine {
  std::string path;  // the file name's exact bytes
  std::uint32_t line = 1;
  std::string text;  // without its line end, at most 220 bytes
  bool operator==(const RgLine&) const = default;
};

// Of a matching line, only so much is kept.
inline constexpr std::size_t kMaxRgLineBytes = 220;

class RgRecordReader {
 public:
  RgRecordReader() { frames_.reserve(kMaxDepth); }

  // Takes the next bytes of the output. Returns true each time a record
  // ends within them, and stops there; `record()` then tells what it was
  // and the rest of `bytes` (after its line feed) is left in `bytes`.
  bool feed(std::string_view& bytes);
  // The end of the output: true when a last record without its line feed
  // is complete.
  bool finish();
  // The record just ended: its match, or nothing for any other message, a
  // line that is not JSON, or a path that is not absolute.
  std::optional<RgLine> record() const;

 private:
  // The member names that matter; any other is Other.
  enum class Slot : std::uint8_t { None, Other, Item, Type, Data, Path, Lines, LineNumber, Text, Bytes };
  // A string value being kept, and where.
  enum class Keep : std::uint8_t { Nothing, Key, Type, PathText, PathBytes, LinesText, LinesBytes };
  enum class Expect : std::uint8_t { Value, ValueOrEnd, KeyOrEnd, Key, Colon, CommaOrEnd, Done };
  enum class Mode : std::uint8_t { Between, String, Escape, Hex, Number, Literal, Broken };
  struct Frame {
    Slot entered;  // the member (or list item) it is the value of
    bool array;
    Slot key;      // the member whose value comes next
  };
  struct Kept {
    bool present = false;
    bool cut = false;  // longer than kept
    std::string bytes;
  };

  void reset();
  // One byte that is not a line feed; false when the record is broken.
  bool step(unsigned char c);
  bool begin_value(unsigned char c);
  bool end_value();
  bool end_string();
  bool end_number();
  void keep_byte(char c);
  void keep_scalar(char32_t c);
  Slot slot_here() const;
  Keep kept_for_value() const;
  Kept* kept_of(Keep k);

  // A match record nests five deep; deeper is no record of ripgrep's.
  static constexpr std::size_t kMaxDepth = 16;

  std::vector<Frame> frames_;
  Expect expect_ = Expect::Value;
  Mode mode_ = Mode::Between;
  bool at_end_ = false;  // a record has just ended; the next byte starts another
  bool ended_ = false;   // that record was one whole JSON value

  // The string being read.
  Keep keep_ = Keep::Nothing;
  std::size_t keep_cap_ = 0;
  std::uint32_t hex_ = 0;
  int hex_digits_ = 0;
  char32_t high_surrogate_ = 0;
  // The number being read.
  enum class Num : std::uint8_t { Minus, Zero, Int, Dot, Frac, E, ESign, Exp } num_ = Num::Minus;
  bool num_is_line_ = false;
  bool num_plain_ = false;       // no sign, fraction or exponent
  std::uint64_t num_value_ = 0;  // UINT64_MAX once past any line number
  // The literal being read (true, false, null) and how far.
  std::string_view literal_;
  std::size_t literal_at_ = 0;

  std::string key_;
  bool key_cut_ = false;
  Kept type_, path_text_, path_bytes_, lines_text_, lines_bytes_;
  std::uint64_t line_number_ = 0;  // 0: absent or unreadable
};

// One line of ripgrep's JSON output, read as above.
std::optional<RgLine> parse_rg_record(std::string_view line);

}  // namespace kv::providers::content
