#include "tessarin/preferences/file_search_logic.h"

#include <algorithm>
#include <filesystem>

#include "kelvane_input_rules.h"

namespace tessarin {

std::string normalizedFolderPath(std::string_view path) {
  if (path.empty()) return {};
  std::string s = std::filesystem::path(std::string(path)).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

FolderAdd decideFolderAdd(const std::vector<std::string>& roots, const std::string& chosen, const std::string& home,
                          bool english) {
  FolderAdd out;
  const kelvane_rules::RootCheck check = kelvane_rules::check_index_root(chosen, home);
  if (!check.kept()) {
    out.refusal = QString::fromStdString(kelvane_rules::root_refusal_text(check, chosen, english));
    return out;
  }
  const bool listed = std::any_of(roots.begin(), roots.end(), [&](const std::string& r) {
    return normalizedFolderPath(r) == check.path || kelvane_rules::check_index_root(r, home).path == check.path;
  });
  out.kind = listed ? FolderAdd::Kind::alreadyListed : FolderAdd::Kind::add;
  out.path = check.path;
  return out;
}

QString indexedCountText(std::uint64_t count, bool english, const QLocale& locale) {
  QLocale grouped = locale;
  grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
  QString n = grouped.toString(static_cast<qulonglong>(count));
  if (n.isEmpty()) n = QString::number(static_cast<qulonglong>(count));
  return english ? n + QStringLiteral(" indexed") : QStringLiteral("已索引 ") + n + QStringLiteral(" 项");
}

namespace {

// Parses one rule as the searcher's glob syntax does: "\\" escapes the next
// character, "[...]" is a class ("!" or "^" negates; a "]" or "-" first is
// literal; ranges must not run backwards), "{a,b}" is a group that does not
// nest; a "}" outside a group is literal.
std::optional<RuleProblemKind> globProblem(const QString& glob) {
  bool inGroup = false;
  for (qsizetype i = 0; i < glob.size(); ++i) {
    const QChar c = glob[i];
    if (c == QLatin1Char('\\')) {
      if (++i >= glob.size()) return RuleProblemKind::danglingEscape;
    } else if (c == QLatin1Char('{')) {
      if (inGroup) return RuleProblemKind::nestedGroup;
      inGroup = true;
    } else if (c == QLatin1Char('}')) {
      inGroup = false;
    } else if (c == QLatin1Char('[')) {
      ++i;
      if (i < glob.size() && (glob[i] == QLatin1Char('!') || glob[i] == QLatin1Char('^'))) ++i;
      bool first = true, inRange = false, closed = false;
      char32_t rangeStart = 0;
      for (; i < glob.size(); ++i) {
        const QChar k = glob[i];
        if (k == QLatin1Char(']') && !first) {
          closed = true;
          break;
        }
        if (k == QLatin1Char('-') && !first && !inRange) {
          inRange = true;
        } else {
          if (inRange && k.unicode() < rangeStart) return RuleProblemKind::invalidRange;
          if (!inRange) rangeStart = k.unicode();
          inRange = false;
        }
        first = false;
      }
      if (!closed) return RuleProblemKind::unclosedClass;
    }
  }
  if (inGroup) return RuleProblemKind::unclosedGroup;
  return std::nullopt;
}

}  // namespace

std::optional<RuleProblem> firstRuleProblem(const QString& rulesText) {
  const QStringList lines = rulesText.split(QLatin1Char('\n'));
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QString typed = lines[n].trimmed();
    if (typed.isEmpty() || typed.startsWith(QLatin1Char('#'))) continue;
    QString rule = typed;
    if (rule.startsWith(QLatin1Char('!'))) rule = rule.mid(1).trimmed();
    while (rule.endsWith(QLatin1Char('/'))) rule.chop(1);
    // The rules are compared in lower case, ranges included.
    if (auto kind = globProblem(rule.toLower())) return RuleProblem{static_cast<int>(n + 1), typed, *kind};
  }
  return std::nullopt;
}

QString ruleProblemText(const RuleProblem& p, bool english) {
  QString why;
  switch (p.kind) {
    case RuleProblemKind::unclosedClass:
      why = english ? QStringLiteral("a “[” is never closed by “]”") : QStringLiteral("“[” 缺少对应的 “]”");
      break;
    case RuleProblemKind::invalidRange:
      why = english ? QStringLiteral("a range in “[…]” runs backwards") : QStringLiteral("“[…]” 中的范围首尾颠倒");
      break;
    case RuleProblemKind::unclosedGroup:
      why = english ? QStringLiteral("a “{” is never closed by “}”") : QStringLiteral("“{” 缺少对应的 “}”");
      break;
    case RuleProblemKind::nestedGroup:
      why = english ? QStringLiteral("“{…}” groups cannot be nested") : QStringLiteral("“{…}” 不能嵌套");
      break;
    case RuleProblemKind::danglingEscape:
      why = english ? QStringLiteral("it ends in a “\\” with nothing to escape") : QStringLiteral("末尾的 “\\” 后没有字符");
      break;
  }
  return english ? QStringLiteral("Line %1 is not understood: “%2” — %3. Nothing was saved.").arg(p.line).arg(p.text, why)
                 : QStringLiteral("第 %1 行无法识别：“%2”——%3。规则未保存。").arg(p.line).arg(p.text, why);
}

QString ignoreFileNote(const std::string& cause, const std::string& copyPath, bool english) {
  if (cause.empty()) return {};
  const QString path = QString::fromStdString(copyPath);
  if (!copyPath.empty())
    return english ? QStringLiteral("The ignore file that could not be read was moved aside as %1.").arg(path)
                   : QStringLiteral("无法读取的忽略规则文件已移至 %1。").arg(path);
  struct Why {
    const char* cause;
    const char* en;
    const char* zh;
  };
  static const Why whys[] = {
      {"folder", "it is a folder", "它是文件夹"},
      {"not_regular_file", "it is not a regular file", "它不是普通文件"},
      {"dangling_link", "it is a link that leads nowhere", "它是指向不存在位置的链接"},
      {"too_large", "it is larger than 1 MiB", "它超过 1 MiB"},
      {"damaged", "it is not UTF-8 text", "它不是 UTF-8 文本"},
  };
  const Why* why = nullptr;
  for (const Why& w : whys)
    if (cause == w.cause) why = &w;
  if (english)
    return QStringLiteral("The ignore file could not be read%1: the rules below are the template. Saving moves the "
                          "file aside first.")
        .arg(why ? QStringLiteral(" (%1)").arg(QString::fromUtf8(why->en)) : QString());
  return QStringLiteral("忽略规则文件无法读取%1：下方显示的是模板。保存时会先将该文件移至一旁。")
      .arg(why ? QStringLiteral("（%1）").arg(QString::fromUtf8(why->zh)) : QString());
}

}  // namespace tessarin
