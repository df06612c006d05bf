// The shared builders: what each control reports, and where a card and a
// page document put their content.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <fstream>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/preferences/builders.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/views/controls.h"

namespace tessarin {
namespace {

using testing::PrefsHarness;

TEST(PrefBuilders, ControlsReportToTheirHandlers) {
  PrefsHarness h;
  auto& w = h.make();
  int clicks = 0, returns = 0;
  std::vector<bool> toggles;
  std::unique_ptr<QPushButton> button(w.makeButton("Add Folder…", [&] { ++clicks; }));
  button->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

  SwitchRow row = w.makeSwitchRow("Clipboard history", "Keep what you copy", [&](bool on) { toggles.push_back(on); });
  std::unique_ptr<QWidget> owner(row.row);
  row.toggle->click();
  row.toggle->click();
  EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
  // Setting the state from a reload is not a user's change.
  row.toggle->setChecked(true);
  EXPECT_EQ(toggles.size(), 2u);

  std::unique_ptr<QLineEdit> fixed(w.makeInputField("keyword", 120, [&] { ++returns; }));
  EXPECT_EQ(fixed->minimumWidth(), 120);
  EXPECT_EQ(fixed->maximumWidth(), 120);
  EXPECT_EQ(fixed->placeholderText(), "keyword");
  QTest::keyClick(fixed.get(), Qt::Key_Return);
  EXPECT_EQ(returns, 1);
  std::unique_ptr<QLineEdit> free(w.makeInputField("url", std::nullopt));
  EXPECT_EQ(free->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  QTest::keyClick(free.get(), Qt::Key_Return);  // no handler: nothing happens
}

// The title stands well inside the border, small or regular, also when it
// changes later.
TEST(PrefBuilders, ButtonTitlesKeepClearOfTheBorder) {
  PrefsHarness h;
  auto& w = h.make();
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  std::vector<QPushButton*> buttons;
  for (bool regular : {false, true})
    for (const char* title : {"Reset Layout", "Check Updates…", "Set Clipboard Shift+Super+V", "重建索引"}) {
      buttons.push_back(w.makeButton(QString::fromUtf8(title), {}, regular));
      layout->addWidget(buttons.back());
    }
  row.setAttribute(Qt::WA_DontShowOnScreen);
  row.show();
  QApplication::processEvents();
  const auto clearance = [](QPushButton* b) { return b->width() - b->fontMetrics().horizontalAdvance(b->text()); };
  for (QPushButton* b : buttons) EXPECT_GE(clearance(b), 2 * kPrefButtonPadding) << b->text().toStdString();
  buttons[2]->setText(QStringLiteral("Set Clipboard Ctrl+Alt+Shift+Super+V"));
  layout->activate();
  QApplication::processEvents();
  EXPECT_GE(clearance(buttons[2]), 2 * kPrefButtonPadding);
}

TEST(PrefBuilders, CardAndDocumentInsets) {
  PrefsHarness h;
  auto& w = h.make();
  CardAndStack card = w.makeCard(8, 14);
  std::unique_ptr<QWidget> owner(card.card);
  EXPECT_EQ(card.stack->contentsMargins(), QMargins(16, 14, 16, 14));
  EXPECT_EQ(card.stack->spacing(), 8);

  auto* stack = new QVBoxLayout;
  auto* content = new QWidget;
  content->setFixedHeight(40);
  stack->addWidget(content);
  std::unique_ptr<QWidget> doc(w.makePageDocument(stack));
  doc->setAttribute(Qt::WA_DontShowOnScreen);
  doc->resize(600, 300);
  doc->show();
  QApplication::processEvents();
  EXPECT_EQ(content->geometry(), QRect(28, 2, 544, 40));
}

TEST(PrefBuilders, ExcludedApplicationNamedByItsInstalledEntry) {
  PrefsHarness h;
  std::ofstream(h.data.path() + "/share/applications/org.example.Game.desktop")
      << "[Desktop Entry]\nType=Application\nName=Star Game\nExec=stargame\n";
  h.engine->prefs.mouseScrollExcludedApps = {"org.example.Game", "org.example.Gone"};
  struct OnePage final : PreferencesPage {
    TableWell well;
    QWidget* build(PrefPageHost& host) override {
      auto* stack = new QVBoxLayout;
      well = host.makeTableWell(PrefTable::excludedApps);
      stack->addWidget(well.well);
      return host.makePageDocument(stack);
    }
    void reload(PrefPageHost&) override {}
  };
  auto page = std::make_unique<OnePage>();
  OnePage* p = page.get();
  std::vector<std::unique_ptr<PreferencesPage>> pages;
  pages.push_back(std::move(page));
  h.apps = std::make_shared<platform::DesktopAppIndex>(platform::applicationDirs(h.fp.platform.paths));
  h.make(std::move(pages));
  // The applications are read on a worker; the cells are drawn again once read.
  h.apps->waitForReads();
  h.fp.dispatcher->runPending();
  auto texts = [](QWidget* cell) {
    std::vector<QString> out;
    for (QWidget* c : cell->findChildren<QWidget*>())
      if (auto* l = dynamic_cast<TextLabel*>(c)) out.push_back(l->text());
    return out;
  };
  ASSERT_EQ(p->well.table->rowCount(), 2);
  EXPECT_EQ(texts(p->well.table->cellAt(0)), (std::vector<QString>{"Star Game", "org.example.Game"}));
  EXPECT_EQ(texts(p->well.table->cellAt(1)), (std::vector<QString>{"org.example.Gone", "org.example.Gone"}));
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST(PrefBuilders, FieldsOnAPageTakeTheWindowsDarkPalette) {
  testing::PrefsHarness h;
  QLineEdit* field = nullptr;
  struct FieldPage final : PreferencesPage {
    QLineEdit** out;
    explicit FieldPage(QLineEdit** o) : out(o) {}
    QWidget* build(PrefPageHost& host) override {
      auto* stack = new QVBoxLayout;
      *out = host.makeInputField("name", std::nullopt);
      stack->addWidget(*out);
      return host.makePageDocument(stack);
    }
    void reload(PrefPageHost&) override {}
  };
  std::vector<std::unique_ptr<PreferencesPage>> pages;
  pages.push_back(std::make_unique<FieldPage>(&field));
  auto& w = h.make(std::move(pages));
  h.theme.apply(ThemeSettings{"dark", 72, true, true, false, "liquid_glass"});
  w.present();
  QApplication::processEvents();
  const QImage shot = w.window()->grab().toImage();
  const QPoint inside = field->mapTo(w.window(), QPoint(field->width() - 6, field->height() / 2));
  EXPECT_LT(QColor(shot.pixel(inside)).lightness(), 100);
}

}  // namespace
}  // namespace tessarin
