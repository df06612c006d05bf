// The About page: name, version and the update and data-folder buttons, the
// quick prefixes of the launcher, and the local data exports.
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "tessarin/platform/platform.h"
#include "tessarin/platform/workspace.h"
#include "tessarin/preferences/data_management.h"
#include "tessarin/preferences/pages.h"
#include "tessarin/base/app_info.h"
#include "tessarin/base/open_outcome.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/style.h"
#include "card_header.h"
#include "pref_labels.h"

namespace tessarin {
namespace {

class AboutPage final : public PreferencesPage {
 public:
  QWidget* build(PrefPageHost& host) override {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(14);
    stack->addWidget(buildHeaderCard(host));
    stack->addWidget(buildPrefixCard(host));
    stack->addWidget(buildLocalDataCard(host));
    return host.makePageDocument(stack);
  }

  void reload(PrefPageHost&) override { restyle(); }

 private:
  QWidget* buildHeaderCard(PrefPageHost& host) {
    CardAndStack card = host.makeCard(0, 18);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);

    auto* icon = new QLabel;
    icon->setFixedSize(64, 64);
    icon->setPixmap(AppInfo::shared().appIcon().pixmap(QSize(64, 64)));
    icon->setScaledContents(true);
    row->addWidget(icon, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto* name = new ToneLabel(QStringLiteral("Tessarin"), systemFont(18, Weight::semibold), ToneLabel::label);
    name->setFixedHeight(24);
    name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    nameRow->addWidget(name, 0, Qt::AlignVCenter);
    const AppInfo& info = AppInfo::shared();
    auto* version = new TypePillView(QStringLiteral("v%1 (%2)")
                                         .arg(QString::fromStdString(info.shortVersion()),
                                              QString::fromStdString(info.buildNumber())),
                                     std::nullopt, 10.5);
    version->setFixedSize(version->intrinsicSize());
    pills_.push_back(version);
    nameRow->addWidget(version, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    text->addLayout(nameRow);
    auto* tagline = secondaryText(host.pick("Instant local command layer for Linux", "触手可及的 Linux 本地快捷指令层"), 12);
    text->addWidget(tagline);
    row->addLayout(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(host.makeButton(host.pick("Check Updates…", "检查更新…"), host.guard([&host] {
      if (const auto& check = host.deps().checkForUpdatesInteractively) check();
    })));
    buttons->addWidget(host.makeButton(host.pick("Data Folder", "数据目录"), host.guard([&host] { openDataFolder(host); })));
    row->addLayout(buttons, 0);
    card.stack->addLayout(row);
    return card.card;
  }

  QWidget* buildPrefixCard(PrefPageHost& host) {
    CardAndStack card = host.makeCard(10, 18);
    QHBoxLayout* header = addCardHeader(host, card, host.pick("Quick Search Prefixes", "搜索快捷前缀"));
    auto* hint = new ToneLabel(host.pick("Type directly in the search bar", "在搜索框中直接输入触发"),
                                   systemFont(11.5), ToneLabel::tertiary);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint->setFixedHeight(16);
    header->addWidget(hint, 0, Qt::AlignVCenter);

    auto* grid = new QVBoxLayout;
    grid->setSpacing(7);
    const std::vector<QuickPrefix> prefixes = quickSearchPrefixes(host.english());
    for (std::size_t i = 0; i < prefixes.size(); i += 2) {
      auto* line = new QHBoxLayout;
      line->setSpacing(16);
      for (std::size_t j = i; j < i + 2 && j < prefixes.size(); ++j) line->addLayout(prefixEntry(prefixes[j]), 1);
      grid->addLayout(line);
    }
    card.stack->addLayout(grid);
    return card.card;
  }

  QHBoxLayout* prefixEntry(const QuickPrefix& prefix) {
    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    auto* key = new KeycapBadgeView(prefix.key, std::nullopt, 10.5);
    // At least 46 wide; wider keys get their text's width and the badge's inset.
    key->setFixedSize(std::max(46, key->intrinsicSize().width()), 20);
    keycaps_.push_back(key);
    entry->addWidget(key, 0, Qt::AlignVCenter);
    auto* description = new ToneLabel(prefix.description, systemFont(12), ToneLabel::secondary);
    description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    description->setFixedHeight(17);
    entry->addWidget(description, 1, Qt::AlignVCenter);
    return entry;
  }

  QWidget* buildLocalDataCard(PrefPageHost& host) {
    CardAndStack card = host.makeCard(6, 16);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(host.makeSectionTitle(host.pick("Local Data & Export", "本地数据与导出")), 1, Qt::AlignVCenter);
    row->addWidget(host.makeButton(host.pick("Diagnostics…", "导出诊断包…"), host.guard([&host] {
      if (const auto& exportDiagnostics = host.deps().callbacks.onExportDiagnostics) exportDiagnostics(host.window());
    })), 0, Qt::AlignVCenter);
    row->addWidget(host.makeButton(host.pick("Export Clipboard (.txt)", "导出剪贴板 (.txt)"),
                                   host.guard([&host] { exportClipboardText(host); })),
                   0, Qt::AlignVCenter);
    card.stack->addLayout(row);
    // Under the buttons, across the card: it wraps at any window width.
    auto* note = new ToneLabel(host.pick("All index data, clipboard history, and settings stay local and exportable.",
                                         "全部索引、剪贴板记录与偏好均仅保存在本机，随时可导出备份。"),
                               systemFont(11.5), ToneLabel::secondary);
    note->setObjectName(QStringLiteral("localDataNote"));
    note->setWordWrap(true);
    card.stack->addWidget(note);
    return card.card;
  }

  static ToneLabel* secondaryText(const QString& s, double points) {
    auto* label = new ToneLabel(s, systemFont(points), ToneLabel::secondary);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setFixedHeight(static_cast<int>(std::ceil(points * 1.4)));
    return label;
  }

  // Starting the opener is not opening the folder: its end is waited for,
  // and a failure is told in the window's alert.
  static void openDataFolder(PrefPageHost& host) {
    const std::string& folder = host.deps().dataDirectory;
    auto& workspace = host.deps().platform.workspace;
    const QString where = QString::fromStdString(folder);
    auto tell = tellOpenFailure(
        host.deps().dispatcher.clock(), false, [&host] { return host.english(); },
        [&host, where](const std::string& why) {
          host.showInfoAlert(host.pick("Cannot Open Data Folder", "无法打开数据目录"),
                             QString::fromStdString(why) + host.pick(":\n", "：\n") + where);
        },
        uiLogger());
    // Nothing is told once the window is gone.
    auto ended = std::make_shared<platform::OpenOutcome>();
    auto guarded = host.guard([ended, tell] { tell(*ended); });
    auto done = [ended, guarded](platform::OpenOutcome outcome) {
      *ended = outcome;
      guarded();
    };
    if (folder.empty() || !workspace || !workspace->openPath(folder, std::move(done))) {
      host.showInfoAlert(host.pick("Cannot Open Data Folder", "无法打开数据目录"),
                         host.english() ? QStringLiteral("No file manager opened %1.").arg(where)
                                        : QStringLiteral("没有文件管理器能打开 %1。").arg(where));
    }
  }

  // The badges' text colours in the window's present appearance.
  void restyle() {
    for (auto* k : keycaps_) k->applyAppearance();
    for (auto* p : pills_) p->applyAppearance();
  }

  std::vector<KeycapBadgeView*> keycaps_;
  std::vector<TypePillView*> pills_;
};

}  // namespace

std::unique_ptr<PreferencesPage> makeAboutPage() { return std::make_unique<AboutPage>(); }

}  // namespace tessarin
