#include "tessarin/preferences/extensions_rules.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>
#include <cmath>

#include "kelvane_input_rules.h"
#include "tessarin/views/file_preview.h"

namespace tessarin::extensions {

QString aliasInitials(const QString& appName) {
  QString out;
  bool inPiece = false;
  for (auto it = appName.cbegin(); it != appName.cend(); ++it) {
    char32_t c = it->unicode();
    QString one(*it);
    // A character beyond the basic plane comes as a surrogate pair.
    if (it->isHighSurrogate() && it + 1 != appName.cend() && (it + 1)->isLowSurrogate()) {
      c = QChar::surrogateToUcs4(*it, *(it + 1));
      one.append(*(it + 1));
      ++it;
    }
    if (!QChar::isLetterOrNumber(c)) {
      inPiece = false;
      continue;
    }
    if (!inPiece) out += one.toLower();
    inPiece = true;
  }
  return out;
}

std::string appAliasTarget(const std::string& desktopId) { return "app:" + desktopId; }

namespace {

QString withoutLeading(const QString& s, QChar c) {
  qsizetype i = 0;
  while (i < s.size() && s[i] == c) ++i;
  return s.mid(i).trimmed();
}

InputProblem problem(bool english, const char* titleEn, const char* titleZh, const QString& en, const QString& zh) {
  return english ? InputProblem{QString::fromUtf8(titleEn), en} : InputProblem{QString::fromUtf8(titleZh), zh};
}

}  // namespace

std::optional<InputProblem> bangInputProblem(const QString& trigger, const QString& name, const QString& tmpl,
                                             bool english) {
  const auto p = kelvane_rules::bang_problem(trigger.toStdString(), name.toStdString(), tmpl.toStdString());
  if (!p) return std::nullopt;
  const QString text = QString::fromStdString(kelvane_rules::entry_problem_text(*p, english));
  if (kelvane_rules::is_template_problem(*p))
    return problem(english, "Invalid URL Template", "链接格式不正确", text, text);
  return problem(english, "Cannot Save Web Shortcut", "无法保存网页快捷搜索", text, text);
}

std::optional<InputProblem> aliasInputProblem(const QString& alias, const QString& target, bool english) {
  const auto p = kelvane_rules::alias_problem(alias.toStdString(), target.toStdString());
  if (!p) return std::nullopt;
  const QString text = QString::fromStdString(kelvane_rules::entry_problem_text(*p, english));
  return problem(english, "Cannot Save Alias", "无法保存别名", text, text);
}

std::optional<InputProblem> snippetInputProblem(const QString& keyword, const QString& title, const QString& content,
                                                bool english) {
  constexpr const char* kTitleEn = "Cannot Save Snippet";
  constexpr const char* kTitleZh = "无法保存片段";
  if (withoutLeading(keyword.trimmed(), QLatin1Char(';')).isEmpty())
    return problem(english, kTitleEn, kTitleZh, QStringLiteral("Enter a keyword, e.g. sig."),
                   QStringLiteral("请填写触发词，例如 sig。"));
  if (content.isEmpty())
    return problem(english, kTitleEn, kTitleZh, QStringLiteral("Enter the content."), QStringLiteral("请填写内容。"));
  const auto bytes = static_cast<std::size_t>(keyword.trimmed().toUtf8().size() + title.trimmed().toUtf8().size() +
                                              content.toUtf8().size());
  if (bytes > kSnippetMaxBytes)
    return problem(english, kTitleEn, kTitleZh, QStringLiteral("The snippet is larger than 64 KB."),
                   QStringLiteral("片段超过 64 KB。"));
  return std::nullopt;
}

std::optional<SnippetDraft> snippetDraft(const QString& keyword, const QString& title, const QString& content) {
  SnippetDraft d{keyword.trimmed(), title.trimmed(), content};
  if (d.keyword.isEmpty() || d.content.isEmpty()) return std::nullopt;
  return d;
}

QString snippetKey(const QString& keyword) {
  const QString t = keyword.trimmed();
  qsizetype i = 0;
  while (i < t.size() && t[i] == QLatin1Char(';')) ++i;
  return t.mid(i).toLower();
}

std::optional<SnippetRecord> snippetReplacedBy(const std::vector<SnippetRecord>& snippets, const QString& keyword,
                                               const std::optional<std::string>& editedId) {
  const QString key = snippetKey(keyword);
  if (key.isEmpty()) return std::nullopt;
  const std::string id = "snip:" + key.toStdString();
  if (editedId == id) return std::nullopt;
  for (const SnippetRecord& s : snippets)
    if (s.id == id) return s;
  return std::nullopt;
}

namespace {

// The first line of a content, cut to a length a question can show.
QString contentStart(const QString& content) {
  constexpr qsizetype kShown = 60;
  const QString all = content.trimmed();
  QString line = all.section(QLatin1Char('\n'), 0, 0).trimmed();
  const bool more = line.size() > kShown || line.size() < all.size();
  if (line.size() > kShown) line = line.left(kShown).trimmed();
  return more ? line + QStringLiteral("…") : line;
}

}  // namespace

ReplaceQuestion snippetReplaceQuestion(const SnippetRecord& replaced, bool english) {
  const QString keyword = QStringLiteral(";") + QString::fromStdString(replaced.keyword);
  const QString title = QString::fromStdString(replaced.title.empty() ? replaced.keyword : replaced.title);
  const QString content = contentStart(QString::fromStdString(replaced.content));
  if (english)
    return {QStringLiteral("Replace Snippet ") + keyword + QStringLiteral("?"),
            QStringLiteral("The snippet “") + title + QStringLiteral("” already uses the keyword ") + keyword +
                QStringLiteral(" (content: ") + content +
                QStringLiteral("). Replacing it deletes that snippet; Cancel keeps both as they are."),
            QStringLiteral("Replace"), QStringLiteral("Cancel")};
  return {QStringLiteral("替换片段 ") + keyword + QStringLiteral("？"),
          QStringLiteral("片段「") + title + QStringLiteral("」已在使用触发词 ") + keyword + QStringLiteral("（内容：") +
              content + QStringLiteral("）。替换将删除该片段；取消则两者保持不变。"),
          QStringLiteral("替换"), QStringLiteral("取消")};
}

QString snippetEditorTitle(const std::optional<std::string>& editedKeyword, bool english) {
  if (!editedKeyword) return english ? QStringLiteral("New Snippet") : QStringLiteral("新建文本片段");
  return (english ? QStringLiteral("Edit Snippet ;") : QStringLiteral("编辑片段 ;")) +
         QString::fromStdString(*editedKeyword);
}

QString previewClipboardValue(const std::optional<std::string>& clipboardText, bool english) {
  if (clipboardText && !clipboardText->empty()) return QString::fromStdString(*clipboardText);
  return english ? QStringLiteral("<clipboard>") : QStringLiteral("<剪贴板>");
}

QString snippetPreviewText(const QString& expanded, bool english) {
  return (english ? QStringLiteral("Preview:") : QStringLiteral("预览：")) + QLatin1Char('\n') + expanded;
}

namespace {

QString invalidDataText(bool english) {
  return english ? QStringLiteral("Invalid response data.") : QStringLiteral("返回的数据格式无效。");
}

QString failureText(const RateReply& reply, bool english) {
  switch (reply.failure) {
    case RateReply::Failure::insecure:
      return english ? QStringLiteral("The rate service must be reached over HTTPS.")
                     : QStringLiteral("汇率服务必须通过 HTTPS 访问。");
    case RateReply::Failure::timedOut:
      return english ? QStringLiteral("The request timed out.") : QStringLiteral("请求超时。");
    case RateReply::Failure::transport:
    case RateReply::Failure::none:
      break;
  }
  if (!reply.detail.isEmpty()) return reply.detail;
  return english ? QStringLiteral("The network could not be reached.") : QStringLiteral("无法连接网络。");
}

}  // namespace

RateOutcome interpretRateReply(const RateReply& reply, std::int64_t nowSeconds, bool english) {
  RateOutcome out;
  if (reply.failure != RateReply::Failure::none) {
    out.kind = RateOutcome::Kind::failed;
    out.errorText = failureText(reply, english);
    return out;
  }
  out.kind = RateOutcome::Kind::invalid;
  out.errorText = invalidDataText(english);
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
  if (reply.body.isEmpty() || error.error != QJsonParseError::NoError || !doc.isObject()) return out;
  const QJsonValue ratesValue = doc.object().value(QLatin1String("rates"));
  if (!ratesValue.isObject()) return out;
  const QJsonObject rates = ratesValue.toObject();
  for (auto it = rates.begin(); it != rates.end(); ++it)
    if (!it.value().isDouble()) return out;
  for (const char* code : kRateCurrencyCodes) {
    const QJsonValue v = rates.value(QLatin1String(code));
    if (v.isUndefined()) continue;
    const double rate = v.toDouble();
    if (!(rate > 0) || !std::isfinite(rate)) continue;
    out.rates.emplace_back(code, rate, nowSeconds);
  }
  // Without one usable rate the answer is as useless as a malformed one.
  if (out.rates.empty()) return out;
  out.kind = RateOutcome::Kind::updated;
  out.errorText.clear();
  return out;
}

bool rateUrlAllowed(const QString& url) {
  const QUrl u(url);
  return u.isValid() && u.scheme() == QLatin1String("https") && !u.host().isEmpty();
}

QString currencyStatusText(std::int64_t updatedAtSeconds, bool english) {
  if (updatedAtSeconds < 1)
    return english ? QStringLiteral("Using built-in offline rates") : QStringLiteral("当前使用内置离线汇率，可按需更新");
  const QDateTime at = QDateTime::fromSecsSinceEpoch(updatedAtSeconds);
  return (english ? QStringLiteral("Updated ") : QStringLiteral("上次更新：")) +
         preview::formatDateTime(at, preview::previewLocale(english));
}

QString countText(std::size_t count, bool english) {
  const QString n = QString::number(qulonglong(count));
  return english ? n : n + QStringLiteral(" 条");
}

QString clipboardCardTitle(const std::optional<std::string>& keys, bool english) {
  const QString inside = keys ? QStringLiteral("cb / ") + QString::fromStdString(*keys) : QStringLiteral("cb");
  return english ? QStringLiteral("Clipboard History (%1)").arg(inside) : QStringLiteral("剪贴板历史（%1）").arg(inside);
}

}  // namespace tessarin::extensions
