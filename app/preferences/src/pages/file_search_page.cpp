// The File Search page: the banner of folders that cannot be read, the indexed folders,
// index maintenance and the exclusion rules editor.
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "tessarin/base/index_state.h"
#include "tessarin/platform/platform.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/data_management.h"
#include "tessarin/preferences/file_search_logic.h"
#include "tessarin/preferences/pages.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/preferences/surfaces.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/menu_symbols.h"
#include "tessarin/views/style.h"
#include "card_header.h"
#include "pref_labels.h"

namespace tessarin {
namespace {

constexpr double kRulesHeight = 140;
constexpr double kRulesMinHeight = 120;

// The rules editor grows with its text inside the well's scroll view, so
// that the wheel is shared with the page like a table's.
class RulesTextEdit final : public QTextEdit {
 public:
  explicit RulesTextEdit(QWidget* parent = nullptr) : QTextEdit(parent) {
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFont(monospacedFont(11.5));
    document()->setDocumentMargin(10);
    viewport()->setAutoFillBackground(false);
    applyColors();
    connect(document(), &QTextDocument::contentsChanged, this, [this] { fitHeight(); });
  }
  // Rules are typed as they are meant; nothing replaces quotes or dashes.
  QString rulesText() const { return toPlainText(); }
  void setRulesText(const QString& t) {
    if (toPlainText() != t) setPlainText(t);
  }
  void fitHeight() {
    const int h = std::max<int>(static_cast<int>(std::ceil(document()->size().height())), kRulesMinHeight);
    if (height() != h) setFixedHeight(h);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QTextEdit::resizeEvent(e);
    fitHeight();
  }
  void wheelEvent(QWheelEvent* e) override { e->ignore(); }  // the scroll view around decides
  void paintEvent(QPaintEvent* e) override {
    if (isDarkAppearance(this) != dark_) applyColors();
    QTextEdit::paintEvent(e);
  }

 private:
  // The well behind shows through; the text takes the appearance's label colour.
  void applyColors() {
    dark_ = isDarkAppearance(this);
    const SystemColors sys = SystemColors::forAppearance(dark_);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, sys.label);
    p.setColor(QPalette::PlaceholderText, sys.placeholder);
    setPalette(p);
    viewport()->setPalette(p);  // the text is drawn with the viewport's colours
  }
  bool dark_ = false;
};

// The banner's state symbol: a solid disc with a mark, or an outline glyph.
class StatusSymbol final : public QWidget {
 public:
  void set(const QString& name, const QColor& tint) {
    name_ = name;
    tint_ = tint;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintMenuSymbol(p, name_, QRectF(rect()).adjusted(1, 1, -1, -1), tint_);
  }

 private:
  QString name_;
  QColor tint_;
};

class FileSearchPage final : public PreferencesPage {
 public:
  QWidget* build(PrefPageHost& host) override {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(14);
    stack->addWidget(buildBanner(host));
    stack->addWidget(buildFoldersCard(host));
    stack->addWidget(buildRulesCard(host));
    return host.makePageDocument(stack);
  }

  void reload(PrefPageHost& host) override {
    auto engine = host.engine();
    const bool english = host.english();
    showFolderAccess(host);
    const std::uint64_t count = engine ? engine->getRuntimeMetrics().indexedFileCount : 0;
    countLabel_->setText(indexedCountText(count, english, QLocale()));
    if (engine) rules_->setRulesText(QString::fromStdString(engine->getIgnoreFileContent()));
    showRulesFileNote(host);
    showFolders(host);
  }

  // A save from any page writes the roots in use alone: the banner and the
  // rows stop naming those the engine left out.
  void saved(PrefPageHost& host) override {
    showFolderAccess(host);
    showFolders(host);
  }

 private:
  // Why the rules shown are not the file's, or where a save moved it.
  void showRulesFileNote(PrefPageHost& host) {
    auto engine = host.engine();
    QString note;
    if (engine) {
      try {
        const StartupRecovery r = engine->getStartupRecovery();
        note = ignoreFileNote(r.ignoreCause, r.ignoreCopyPath, host.english());
      } catch (const std::exception&) {
        // No note then: the rules and their saving work the same.
      }
    }
    rulesNote_->setText(note);
    rulesNote_->setVisible(!note.isEmpty());
  }

  // The folders are looked at anew each time (every reload, and Verify);
  // returns what cannot be read.
  std::vector<FolderProblem> showFolderAccess(PrefPageHost& host) {
    auto engine = host.engine();
    const bool english = host.english();
    const std::string& home = host.deps().platform.paths.home;
    std::vector<FolderProblem> problems = folderProblems(host.prefs(), home);
    const bool granted = (engine ? engine->hasFullDiskAccess() : true) && problems.empty();
    const SystemColors sys = SystemColors::forAppearance(isDarkAppearance(banner_));
    const QColor tint = granted ? sys.green : sys.orange;
    statusIcon_->set(granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                     tint);
    banner_->tintColor = tint;
    banner_->applyAppearance();
    statusLabel_->setText(
        QString::fromStdString(folderAccessSummary(problems, granted, home, english)));
    return problems;
  }

  QWidget* buildBanner(PrefPageHost& host) {
    banner_ = new PrefStatusBannerView;
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    statusIcon_ = new StatusSymbol;
    statusIcon_->setFixedSize(15, 15);
    statusLabel_ = new ToneLabel({}, systemFont(12, Weight::medium), ToneLabel::label);
    statusLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusLabel_->setObjectName(QStringLiteral("folderAccessText"));
    statusLabel_->keepPathsWhole();  // several folders may be named, each whole
    statusLabel_->setMinimumHeight(18);
    row->addWidget(statusIcon_, 0, Qt::AlignVCenter);
    row->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    // Files are read with the user's own rights: nothing can be granted from
    // here, so the banner has no settings button; it names what cannot be read.
    (void)host;
    return banner_;
  }

  QWidget* buildFoldersCard(PrefPageHost& host) {
    CardAndStack card = host.makeCard(10, 14);
    QHBoxLayout* header = addCardHeader(host, card, host.pick("Indexed Folders", "索引文件夹"));
    countLabel_ = new ToneLabel({}, systemFont(11.5), ToneLabel::secondary);
    countLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    countLabel_->setMinimumWidth(120);
    countLabel_->setFixedHeight(16);
    header->addWidget(countLabel_, 0, Qt::AlignVCenter);

    TableWell well = host.makeTableWell(PrefTable::folders);
    table_ = well.table;
    emptyLabel_ = well.emptyLabel;
    card.stack->addWidget(well.well);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(host.makeButton(host.pick("Add Folder…", "添加文件夹…"), host.guard([this, &host] { addFolder(host); })));
    buttons->addWidget(host.makeButton(host.pick("Remove", "移除"), host.guard([this, &host] { removeFolder(host); })));
    buttons->addStretch(1);
    buttons->addWidget(host.makeButton(host.pick("Verify", "校验索引"), host.guard([this, &host] { verify(host); })));
    buttons->addWidget(host.makeButton(host.pick("Rebuild Index", "重建索引"), host.guard([this, &host] { rebuild(host); })));
    card.stack->addLayout(buttons);
    return card.card;
  }

  QWidget* buildRulesCard(PrefPageHost& host) {
    CardAndStack card = host.makeCard(10, 14);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* title = host.makeSectionTitle(host.pick("Exclusion Rules (one per line, ! to include)",
                                                    "排除规则（每行一条，支持 ! 保留）"));
    title->setSizePolicy(QSizePolicy::Ignored, title->sizePolicy().verticalPolicy());
    header->addWidget(title, 1, Qt::AlignVCenter);
    QPushButton* save = host.makeButton(host.pick("Save", "保存并应用"), host.guard([this, &host] { saveRules(host); }));
    save->setDefault(true);  // the accent-tinted button of the card
    header->addWidget(save, 0, Qt::AlignVCenter);
    card.stack->addLayout(header);
    rulesNote_ = new ToneLabel({}, systemFont(11.5), ToneLabel::secondary);
    rulesNote_->setObjectName(QStringLiteral("ignoreFileNote"));
    rulesNote_->setWordWrap(true);
    rulesNote_->keepPathsWhole();
    rulesNote_->setVisible(false);
    card.stack->addWidget(rulesNote_);

    auto* well = new PrefInsetWellView;
    auto* wellLayout = new QVBoxLayout(well);
    wellLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PrefPassthroughScrollView;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(static_cast<int>(kRulesHeight));
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    styleOverlayScrollBars(scroll, isDarkAppearance(scroll));
    rules_ = new RulesTextEdit;
    scroll->setWidget(rules_);
    // Typing at the bottom keeps the cursor in view.
    QObject::connect(rules_, &QTextEdit::cursorPositionChanged, scroll, [scroll, this] {
      const QRect r = rules_->cursorRect();
      scroll->ensureVisible(r.center().x(), r.center().y(), 0, r.height());
    });
    wellLayout->addWidget(scroll);
    card.stack->addWidget(well);
    return card.card;
  }

  // The folders table, its empty text and the working copy agree again.
  void showFolders(PrefPageHost& host) {
    if (table_) table_->reloadData();
    if (emptyLabel_) emptyLabel_->setVisible(listedFolders(host.prefs(), host.deps().platform.paths.home).empty());
    host.relayoutTables();
  }

  void addFolder(PrefPageHost& host) {
    if (!host.engine()) return;
    const auto chosen = host.deps().dialogs->chooseFolder(host.window(), host.pick("Add", "添加"), {});
    if (!chosen || chosen->empty()) return;
    const FolderAdd decision =
        decideFolderAdd(host.prefs().rootSet, *chosen, host.deps().platform.paths.home, host.english());
    switch (decision.kind) {
      case FolderAdd::Kind::alreadyListed: return;
      case FolderAdd::Kind::add: break;
      case FolderAdd::Kind::refused:
        host.showInfoAlert(host.pick("Cannot Add Folder", "无法添加文件夹"), decision.refusal);
        return;
    }
    host.prefs().rootSet.push_back(decision.path);
    // The engine takes the roots from the saved settings; a refused save
    // leaves the working copy shown.
    if (host.savePrefs({})) return;
    showFolderAccess(host);
    showFolders(host);
  }

  void removeFolder(PrefPageHost& host) {
    if (!host.engine() || !table_) return;
    const int row = table_->selectedRow();
    // The row's folder goes in every spelling the settings hold it.
    if (row < 0 || !removeListedFolder(host.prefs(), host.deps().platform.paths.home, static_cast<std::size_t>(row)))
      return;
    table_->setSelectedRow(-1);
    if (host.savePrefs({})) return;
    showFolderAccess(host);  // the banner names what is still listed
    showFolders(host);
  }

  void saveRules(PrefPageHost& host) {
    auto engine = host.engine();
    if (!engine) return;
    // A rule the searcher cannot parse would stop every full-text search.
    if (const auto problem = firstRuleProblem(rules_->rulesText())) {
      host.showInfoAlert(host.pick("Rules Not Saved", "规则未保存"), ruleProblemText(*problem, host.english()));
      return;
    }
    try {
      engine->saveIgnoreFileContent(rules_->rulesText().toStdString());
    } catch (const std::exception& e) {
      host.showInfoAlert(host.pick("Save Failed", "保存失败"), QString::fromStdString(describeEngineError(e)));
      return;
    }
    showRulesFileNote(host);  // now where the unread file went
    toast(host, host.pick("Exclusion rules saved", "已保存排除规则并更新索引"));
  }

  void verify(PrefPageHost& host) {
    auto engine = host.engine();
    if (!engine) return;
    QString said = engine->verifyIndexIntegrity() ? host.pick("File index verified", "本地索引完整无异常")
                                                  : host.pick("Rebuilding file index…", "已开始在后台重建索引");
    // The folders are looked at again: the banner and the rows show what is true now.
    const auto problems = showFolderAccess(host);
    showFolders(host);
    if (!problems.empty())
      said += host.pick("; not indexed: ", "；未索引：") +
              QString::fromStdString(folderProblemsText(problems, host.deps().platform.paths.home, host.english()));
    toast(host, said);
  }

  void rebuild(PrefPageHost& host) {
    auto engine = host.engine();
    if (!engine) return;
    engine->triggerReindex();
    toast(host, host.pick("Rebuilding file index…", "已在后台重建文件索引"));
  }

  static void toast(PrefPageHost& host, const QString& text) {
    host.deps().toast.show(text.toStdString(), "checkmark.circle.fill", 1.4);
  }

  PrefStatusBannerView* banner_ = nullptr;
  StatusSymbol* statusIcon_ = nullptr;
  ToneLabel* statusLabel_ = nullptr;
  ToneLabel* countLabel_ = nullptr;
  PrefTableView* table_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  RulesTextEdit* rules_ = nullptr;
  ToneLabel* rulesNote_ = nullptr;
};

}  // namespace

std::unique_ptr<PreferencesPage> makeFileSearchPage() { return std::make_unique<FileSearchPage>(); }

}  // namespace tessarin
