#pragma once
// The Extensions page's decisions, apart from its widgets: the alias a
// chosen application suggests, the exchange-rate answer, the web shortcut
// check and the texts they lead to.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/values.h"

namespace tessarin::extensions {

// ---- aliases ----

// The initials of an application's name: split at every character that is
// not a letter or digit (any script), the first character of each piece,
// lower-cased and joined. "Visual Studio Code" -> "vsc", "Some-App 2" -> "sa2".
QString aliasInitials(const QString& appName);

// The item id an alias of an installed application points at: the same id the
// engine's application list uses ("app:" and the desktop-file id).
std::string appAliasTarget(const std::string& desktopId);

// ---- web shortcuts ----

// The example address of the "Invalid URL Template" message.
inline constexpr const char* kBangTemplateExample = "https://www.google.com/search?q={query}";

// Why an input cannot be saved, naming the field: the alert's title and text.
struct InputProblem {
  QString title;
  QString text;
  bool operator==(const InputProblem&) const = default;
};
// What the engine refuses of a new web shortcut, by the engine's own rule
// (kelvane_input_rules.h): a trigger with more than "!" and no space inside,
// a bounded name, and a bounded http:// or https:// template holding {query}.
std::optional<InputProblem> bangInputProblem(const QString& trigger, const QString& name, const QString& tmpl,
                                             bool english);
// What the engine refuses of an alias, by the same rule: both the alias and
// its target there, each within its bound.
std::optional<InputProblem> aliasInputProblem(const QString& alias, const QString& target, bool english);

// ---- snippets ----

// Largest snippet the engine keeps, keyword, title and content together, in
// UTF-8 bytes.
inline constexpr std::size_t kSnippetMaxBytes = 64 * 1024;
// What the engine would refuse of a snippet: a keyword with more than ";",
// a content, and 64 KB at most in all.
std::optional<InputProblem> snippetInputProblem(const QString& keyword, const QString& title, const QString& content,
                                                bool english);

struct SnippetDraft {
  QString keyword;  // trimmed
  QString title;    // trimmed
  QString content;  // as typed
  bool operator==(const SnippetDraft&) const = default;
};
// A snippet is stored only with a keyword (trimmed of white space and line
// breaks) and a content (as typed: spaces alone count).
std::optional<SnippetDraft> snippetDraft(const QString& keyword, const QString& title, const QString& content);
// The key the engine keeps a snippet under: the keyword trimmed, its
// leading ";" dropped and lower-cased. One snippet per key: storing
// another under it replaces the first.
QString snippetKey(const QString& keyword);
// The listed snippet that storing under `keyword` would replace, unless it
// is `editedId`, the snippet being edited; none when the key is free.
std::optional<SnippetRecord> snippetReplacedBy(const std::vector<SnippetRecord>& snippets, const QString& keyword,
                                               const std::optional<std::string>& editedId);
// The question before such a replacement: it names the snippet that would
// go (keyword, title and the start of its content).
struct ReplaceQuestion {
  QString title, message, replace, cancel;
  bool operator==(const ReplaceQuestion&) const = default;
};
ReplaceQuestion snippetReplaceQuestion(const SnippetRecord& replaced, bool english);
// "New Snippet", or "Edit Snippet ;" and the keyword.
QString snippetEditorTitle(const std::optional<std::string>& editedKeyword, bool english);
// The clipboard value of the preview: the clipboard's text, else "<clipboard>".
QString previewClipboardValue(const std::optional<std::string>& clipboardText, bool english);
// "Preview:", a line break and the expansion.
QString snippetPreviewText(const QString& expanded, bool english);

// ---- exchange rates ----

// The currencies asked for, in the order their records are made.
inline constexpr std::array<const char*, 12> kRateCurrencyCodes{"USD", "CNY", "EUR", "JPY", "GBP", "HKD",
                                                                "TWD", "KRW", "SGD", "AUD", "CAD", "CHF"};
// Latest rates with base USD.
inline constexpr const char* kRateServiceUrl = "https://open.er-api.com/v6/latest/USD";
inline constexpr int kRateTimeoutMs = 10'000;

// What came back from the rate request.
struct RateReply {
  enum class Failure { none, insecure, timedOut, transport };
  Failure failure = Failure::none;
  QString detail;   // the transport's own text (transport failures)
  QByteArray body;  // the answer, whatever its HTTP status
};

// What the page does with a reply.
struct RateOutcome {
  enum class Kind { failed, invalid, updated };
  Kind kind = Kind::invalid;
  QString errorText;                      // failed: the alert's message
  std::vector<CurrencyRateRecord> rates;  // updated: at least one record
};

// Reads the "rates" object of the answer: every value must be a number; the
// twelve codes with a finite rate above 0 become records stamped `now`
// (Unix seconds). An answer without one such rate counts as invalid.
RateOutcome interpretRateReply(const RateReply& reply, std::int64_t nowSeconds, bool english);

// Only HTTPS addresses are asked (also after a redirect).
bool rateUrlAllowed(const QString& url);

// The status line under "Currency Rates": the built-in rates below 1, else
// when they were updated, in the local time zone.
QString currencyStatusText(std::int64_t updatedAtSeconds, bool english);

// "12" / "12 条".
QString countText(std::size_t count, bool english);

// The clipboard card's title with its keyword and the key registered for
// the clipboard history: "Clipboard History (cb / Shift+Super+V)", or
// "Clipboard History (cb)" when none is.
QString clipboardCardTitle(const std::optional<std::string>& keys, bool english);

}  // namespace tessarin::extensions
