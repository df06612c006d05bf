// Messages wrapped as the program wraps them (toasts, banners, labels and
// message boxes): a path or a file name stays on one line where it fits; a
// path longer than a line breaks before a "/", never inside a name.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QTextLayout>

#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/views/wrapped_text.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

struct Case {
  const char* text;
  std::vector<const char*> names;  // each must show whole on one line wherever it fits one
};

const Case kCases[] = {
    {"Not indexed: ~/Work/Archives/department/2023/quarterly-reports does not exist; /srv/shared/department/2024 "
     "cannot be read with your permissions",
     {"~/Work/Archives/department/2023/quarterly-reports", "/srv/shared/department/2024", "department", "2023",
      "quarterly-reports", "2024"}},
    {"No update feed is configured. To check for updates, set com.tessarin.updateFeedURL in "
     "~/.config/com.tessarin.app/defaults.conf to the https address of a feed.",
     {"~/.config/com.tessarin.app/defaults.conf", "com.tessarin.updateFeedURL", "defaults.conf", "com.tessarin.app"}},
    {"Settings file damaged: started on default settings. It was moved aside as config.toml.set-aside.1797519681 "
     "when the settings were saved.",
     {"config.toml.set-aside.1797519681"}},
    {"The feed is read from https://example.org/tessarin/releases/feed.json once a day.",
     {"https://example.org/tessarin/releases/feed.json", "example.org", "feed.json"}},
    {"未索引：~/Projects/各地区办公室的季度报告与年度总结归档 不存在；您的权限无法读取 /srv/share/部门/2023",
     {"~/Projects/各地区办公室的季度报告与年度总结归档", "/srv/share/部门/2023", "各地区办公室的季度报告与年度总结归档", "2023"}},
};

// Where a name is cut, the line holding its start does not hold its end.
bool shownWhole(const QStringList& lines, const QString& name) {
  for (const QString& line : lines)
    if (line.contains(name)) return true;
  return false;
}

TEST(WrappedText, APathOrFileNameIsNeverCutInsideAName) {
  testing::viewsApp();
  const QFont font = systemFont(12.5, Weight::medium);
  const QFontMetricsF metrics(font);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    QString squeezed = text;
    squeezed.remove(QChar(' '));
    for (double width = 60; width <= 720; width += 7) {
      const QStringList lines = wrapKeepingPaths(text, font, width).lines;
      const std::string shown = lines.join(QStringLiteral(" | ")).toStdString();
      // Nothing lost, nothing added.
      EXPECT_EQ(lines.join(QString()).remove(QChar(' ')), squeezed) << width << ": " << shown;
      for (const QString& line : lines) EXPECT_FALSE(line.endsWith(u'/')) << width << ": " << shown;
      for (const char* n : c.names) {
        const QString name = QString::fromUtf8(n);
        // What fits a line shows whole on one (a line also holds the space
        // or the stop beside it, and a path's first "/" may lead it).
        if (metrics.horizontalAdvance(QStringLiteral("/") + name + QStringLiteral(" ")) < width) {
          EXPECT_TRUE(shownWhole(lines, name)) << width << ": " << n << " in " << shown;
        }
      }
    }
  }
}

// A message box wraps its message with Qt's own rules: the marks keep a
// path whole there too, and show nothing of themselves.
TEST(WrappedText, AMessageBoxKeepsAShortPathOnOneLine) {
  testing::viewsApp();
  const QString message = QString::fromUtf8(kCases[1].text);
  QMessageBox* box = makeAlertBox(QMessageBox::Information, QStringLiteral("No update feed"), message, nullptr, nullptr);
  box->show();
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(label, nullptr);
  QString shown = label->text();
  shown.remove(QChar(0x2060)).remove(QChar(0x200B));
  EXPECT_EQ(shown, message);
  // Laid out as the label lays it out, at its width, the path is on one line.
  QTextLayout layout(label->text(), label->font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(label->contentsRect().width());
    lines << label->text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).remove(QChar(0x200B));
  }
  layout.endLayout();
  ASSERT_GT(lines.size(), 1);  // the message wraps
  EXPECT_TRUE(shownWhole(lines, QStringLiteral("~/.config/com.tessarin.app/defaults.conf")))
      << lines.join(QStringLiteral(" | ")).toStdString();
  box->close();
}

}  // namespace
}  // namespace tessarin
