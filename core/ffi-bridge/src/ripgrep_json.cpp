#include "ripgrep_json.h"

#include <cstring>

#include "kv/text.h"

namespace kv::providers::content {

namespace {

// What is kept of each string that matters. A path is kept whole up to the
// longest a file can be opened by (one longer could not be opened anyway);
// of the line, one byte past the shown part tells where a character starts.
constexpr std::size_t kKeyCap = 16;
constexpr std::size_t kTypeCap = 16;
constexpr std::size_t kPathCap = 4096;
constexpr std::size_t kPathBase64Cap = (kPathCap + 2) / 3 * 4;
constexpr std::size_t kLineCap = kMaxRgLineBytes + 1;
constexpr std::size_t kLineBase64Cap = (kLineCap + 2) / 3 * 4;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void RgRecordReader::reset() {
  frames_.clear();
  expect_ = Expect::Value;
  mode_ = Mode::Between;
  ended_ = false;
  keep_ = Keep::Nothing;
  high_surrogate_ = 0;
  key_.clear();
  for (Kept* k : {&type_, &path_text_, &path_bytes_, &lines_text_, &lines_bytes_}) {
    k->present = false;
    k->cut = false;
    k->bytes.clear();
  }
  line_number_ = 0;
}

bool RgRecordReader::feed(std::string_view& bytes) {
  while (!bytes.empty()) {
    if (at_end_) {
      reset();
      at_end_ = false;
    }
    if (mode_ == Mode::Broken) {
      const std::size_t nl = bytes.find('\n');
      if (nl == std::string_view::npos) {
        bytes = {};
        return false;
      }
      bytes.remove_prefix(nl);
    } else if (mode_ == Mode::String && high_surrogate_ == 0) {
      // Most of a record is the text of strings: a run of plain bytes at once.
      std::size_t n = 0;
      while (n < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[n]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++n;
      }
      if (keep_ != Keep::Nothing)
        for (std::size_t i = 0; i < n; ++i) keep_byte(bytes[i]);
      bytes.remove_prefix(n);
      if (bytes.empty()) return false;
    }
    const auto c = static_cast<unsigned char>(bytes.front());
    bytes.remove_prefix(1);
    // JSON escapes every line feed inside a value: each one ends a record.
    if (c == '\n') {
      ended_ = mode_ == Mode::Between && expect_ == Expect::Done;
      at_end_ = true;
      return true;
    }
    if (!step(c)) mode_ = Mode::Broken;
  }
  return false;
}

bool RgRecordReader::finish() {
  if (at_end_) return false;
  at_end_ = true;
  ended_ = mode_ == Mode::Between && expect_ == Expect::Done;
  return ended_;
}

RgRecordReader::Slot RgRecordReader::slot_here() const {
  if (frames_.empty()) return Slot::None;
  return frames_.back().array ? Slot::Item : frames_.back().key;
}

RgRecordReader::Keep RgRecordReader::kept_for_value() const {
  const std::size_t d = frames_.size();
  if (d == 0 || frames_.back().array) return Keep::Nothing;
  if (d == 1) return frames_[0].key == Slot::Type ? Keep::Type : Keep::Nothing;
  if (d != 3 || frames_[1].entered != Slot::Data) return Keep::Nothing;
  const Slot where = frames_[2].entered, key = frames_[2].key;
  if (key != Slot::Text && key != Slot::Bytes) return Keep::Nothing;
  if (where == Slot::Path) return key == Slot::Text ? Keep::PathText : Keep::PathBytes;
  if (where == Slot::Lines) return key == Slot::Text ? Keep::LinesText : Keep::LinesBytes;
  return Keep::Nothing;
}

RgRecordReader::Kept* RgRecordReader::kept_of(Keep k) {
  switch (k) {
    case Keep::Type: return &type_;
    case Keep::PathText: return &path_text_;
    case Keep::PathBytes: return &path_bytes_;
    case Keep::LinesText: return &lines_text_;
    case Keep::LinesBytes: return &lines_bytes_;
    default: return nullptr;
  }
}

void RgRecordReader::keep_byte(char c) {
  if (keep_ == Keep::Nothing) return;
  if (keep_ == Keep::Key) {
    if (key_.size() < kKeyCap) key_.push_back(c);
    else key_cut_ = true;
    return;
  }
  Kept* k = kept_of(keep_);
  if (k->bytes.size() < keep_cap_) k->bytes.push_back(c);
  else k->cut = true;
}

void RgRecordReader::keep_scalar(char32_t c) {
  if (keep_ == Keep::Nothing) return;
  std::string utf8;
  text::append_utf8(utf8, c);
  for (char b : utf8) keep_byte(b);
}

bool RgRecordReader::begin_value(unsigned char c) {
  switch (c) {
    case '{':
    case '[':
      if (frames_.size() >= kMaxDepth) return false;
      frames_.push_back(Frame{slot_here(), c == '[', c == '[' ? Slot::Item : Slot::None});
      expect_ = c == '[' ? Expect::ValueOrEnd : Expect::KeyOrEnd;
      return true;
    case '"':
      keep_ = kept_for_value();
      if (Kept* k = kept_of(keep_)) {
        k->present = true;
        k->cut = false;
        k->bytes.clear();
        keep_cap_ = keep_ == Keep::Type        ? kTypeCap
                    : keep_ == Keep::PathText  ? kPathCap
                    : keep_ == Keep::PathBytes ? kPathBase64Cap
                    : keep_ == Keep::LinesText ? kLineCap
                                               : kLineBase64Cap;
      }
      mode_ = Mode::String;
      return true;
    case 't':
    case 'f':
    case 'n':
      literal_ = c == 't' ? "true" : c == 'f' ? "false" : "null";
      literal_at_ = 1;
      mode_ = Mode::Literal;
      return true;
    default:
      if (c != '-' && !is_digit(c)) return false;
      num_is_line_ = frames_.size() == 2 && frames_[1].entered == Slot::Data && !frames_[1].array &&
                     frames_[1].key == Slot::LineNumber;
      num_ = c == '-' ? Num::Minus : c == '0' ? Num::Zero : Num::Int;
      num_plain_ = c != '-';
      num_value_ = c == '-' ? 0 : c - '0';
      mode_ = Mode::Number;
      return true;
  }
}

bool RgRecordReader::end_value() {
  mode_ = Mode::Between;
  keep_ = Keep::Nothing;
  expect_ = frames_.empty() ? Expect::Done : Expect::CommaOrEnd;
  return true;
}

bool RgRecordReader::end_string() {
  if (high_surrogate_ != 0) return false;
  if (keep_ != Keep::Key) return end_value();
  Slot s = Slot::Other;
  if (!key_cut_) {
    if (key_ == "type") s = Slot::Type;
    else if (key_ == "data") s = Slot::Data;
    else if (key_ == "path") s = Slot::Path;
    else if (key_ == "lines") s = Slot::Lines;
    else if (key_ == "line_number") s = Slot::LineNumber;
    else if (key_ == "text") s = Slot::Text;
    else if (key_ == "bytes") s = Slot::Bytes;
  }
  frames_.back().key = s;
  keep_ = Keep::Nothing;
  mode_ = Mode::Between;
  expect_ = Expect::Colon;
  return true;
}

bool RgRecordReader::end_number() {
  if (num_ == Num::Minus || num_ == Num::Dot || num_ == Num::E || num_ == Num::ESign) return false;
  if (num_is_line_ && num_plain_) line_number_ = num_value_ <= UINT32_MAX ? num_value_ : 0;
  return end_value();
}

bool RgRecordReader::step(unsigned char c) {
  switch (mode_) {
    case Mode::Between:
      break;
    case Mode::String:
      if (high_surrogate_ != 0 && c != '\\') return false;
      if (c == '"') return end_string();
      if (c == '\\') {
        mode_ = Mode::Escape;
        return true;
      }
      if (c < 0x20) return false;
      keep_byte(static_cast<char>(c));
      return true;
    case Mode::Escape: {
      if (high_surrogate_ != 0 && c != 'u') return false;
      mode_ = Mode::String;
      const char* const from = "\"\\/bfnrt";
      const char* const to = "\"\\/\b\f\n\r\t";
      if (const char* at = std::strchr(from, c); at != nullptr && c != 0) {
        keep_byte(to[at - from]);
        return true;
      }
      if (c != 'u') return false;
      mode_ = Mode::Hex;
      hex_ = 0;
      hex_digits_ = 0;
      return true;
    }
    case Mode::Hex: {
      const int v = hex_value(c);
      if (v < 0) return false;
      hex_ = hex_ * 16 + static_cast<std::uint32_t>(v);
      if (++hex_digits_ < 4) return true;
      mode_ = Mode::String;
      const bool high = hex_ >= 0xD800 && hex_ <= 0xDBFF, low = hex_ >= 0xDC00 && hex_ <= 0xDFFF;
      if (high_surrogate_ != 0) {
        if (!low) return false;
        keep_scalar(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (hex_ - 0xDC00));
        high_surrogate_ = 0;
      } else if (high) {
        high_surrogate_ = hex_;
      } else if (low) {
        return false;
      } else {
        keep_scalar(hex_);
      }
      return true;
    }
    case Mode::Number:
      switch (num_) {
        case Num::Minus:
          if (!is_digit(c)) return false;
          num_ = c == '0' ? Num::Zero : Num::Int;
          return true;
        case Num::Int:
          if (is_digit(c)) {
            if (num_value_ <= UINT32_MAX) num_value_ = num_value_ * 10 + (c - '0');
            return true;
          }
          [[fallthrough]];
        case Num::Zero:
          if (c == '.' || c == 'e' || c == 'E') {
            num_ = c == '.' ? Num::Dot : Num::E;
            num_plain_ = false;
            return true;
          }
          break;
        case Num::Dot:
          if (!is_digit(c)) return false;
          num_ = Num::Frac;
          return true;
        case Num::Frac:
          if (is_digit(c)) return true;
          if (c == 'e' || c == 'E') {
            num_ = Num::E;
            return true;
          }
          break;
        case Num::E:
          if (c == '+' || c == '-') {
            num_ = Num::ESign;
            return true;
          }
          [[fallthrough]];
        case Num::ESign:
          if (!is_digit(c)) return false;
          num_ = Num::Exp;
          return true;
        case Num::Exp:
          if (is_digit(c)) return true;
          break;
      }
      // The byte after the number is read as what follows it.
      if (!end_number()) return false;
      break;
    case Mode::Literal:
      if (c != static_cast<unsigned char>(literal_[literal_at_])) return false;
      if (++literal_at_ == literal_.size()) return end_value();
      return true;
    case Mode::Broken:
      return false;
  }

  if (c == ' ' || c == '\t' || c == '\r') return true;
  switch (expect_) {
    case Expect::ValueOrEnd:
      if (c == ']') {
        frames_.pop_back();
        return end_value();
      }
      return begin_value(c);
    case Expect::Value:
      return begin_value(c);
    case Expect::KeyOrEnd:
    case Expect::Key:
      if (c == '}' && expect_ == Expect::KeyOrEnd) {
        frames_.pop_back();
        return end_value();
      }
      if (c != '"') return false;
      keep_ = Keep::Key;
      key_.clear();
      key_cut_ = false;
      mode_ = Mode::String;
      return true;
    case Expect::Colon:
      if (c != ':') return false;
      expect_ = Expect::Value;
      return true;
    case Expect::CommaOrEnd: {
      const bool array = frames_.back().array;
      if (c == ',') {
        expect_ = array ? Expect::Value : Expect::Key;
        return true;
      }
      if (c != (array ? ']' : '}')) return false;
      frames_.pop_back();
      return end_value();
    }
    case Expect::Done:
      return false;
  }
  return false;
}

std::optional<RgLine> RgRecordReader::record() const {
  if (!ended_ || !type_.present || type_.cut || type_.bytes != "match") return std::nullopt;
  std::optional<std::string> path;
  if (path_text_.present) {
    if (!path_text_.cut) path = path_text_.bytes;
  } else if (path_bytes_.present && !path_bytes_.cut) {
    path = text::decode_base64(path_bytes_.bytes);
  }
  // The folders ripgrep is given are absolute, so are the paths it prints.
  if (!path || !path->starts_with('/') || path->find('\0') != std::string::npos) return std::nullopt;

  std::string t;
  bool cut = false;
  if (lines_text_.present) {
    t = lines_text_.bytes;
    cut = lines_text_.cut;
  } else if (lines_bytes_.present) {
    // Only the start of a long line was kept: whole groups of four decode.
    std::string_view b64 = lines_bytes_.bytes;
    if (lines_bytes_.cut) b64 = b64.substr(0, b64.size() / 4 * 4);
    std::optional<std::string> decoded = text::decode_base64(b64);
    if (!decoded) return std::nullopt;
    t = std::move(*decoded);
    cut = lines_bytes_.cut;
  } else {
    return std::nullopt;
  }
  // A line end is there only when the whole line was kept.
  if (!cut && t.ends_with('\n')) t.pop_back();
  if (!cut && t.ends_with('\r')) t.pop_back();
  if (t.size() > kMaxRgLineBytes) {
    // Cut before a character that would be split.
    std::size_t at = kMaxRgLineBytes;
    while (at > 0 && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) --at;
    t.resize(at);
  }

  RgLine out;
  out.path = std::move(*path);
  out.line = line_number_ >= 1 && line_number_ <= UINT32_MAX ? static_cast<std::uint32_t>(line_number_) : 1;
  out.text = std::move(t);
  return out;
}

std::optional<RgLine> parse_rg_record(std::string_view line) {
  RgRecordReader r;
  if (r.feed(line)) {
    // Only white space may follow the record's line feed.
    if (line.find_first_not_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
    return r.record();
  }
  r.finish();
  return r.record();
}

}  // namespace kv::providers::content
