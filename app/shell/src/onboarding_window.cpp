// The first-run guide's window: the fixed frame (header, body, footer with
// the step dots and buttons), the three pages, the saves and the permission
// poll. Frames are laid out from the bottom-left as the launcher's views are.
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "tessarin/platform/capabilities.h"
#include "tessarin/services/hotkey_manager.h"
#include "tessarin/base/app_info.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/base/l10n.h"
#include "tessarin/base/index_state.h"
#include "tessarin/shell/onboarding.h"
#include "tessarin/shell/status_menu_model.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/menu_symbols.h"
#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/views/wrapped_text.h"

namespace tessarin {

// ---- pure parts -----------------------------------------------------------------------

int clampOnboardingStep(std::uint32_t step) { return static_cast<int>(std::min<std::uint32_t>(step, 2)); }

int onboardingWindowHeight(int step, bool guideExpanded) {
  return step == 0 && guideExpanded ? kOnboardingExpandedHeight : kOnboardingBaseHeight;
}

int onboardingLanguageIndex(const std::string& appLanguage) {
  if (appLanguage == "zh-Hans") return 1;
  if (appLanguage == "en") return 2;
  return 0;
}

std::string onboardingLanguageSetting(int index) {
  if (index == 1) return "zh-Hans";
  if (index == 2) return "en";
  return "system";
}

int onboardingBadgeWidth(double textWidth) { return std::max(static_cast<int>(std::ceil(textWidth + 7)), 64); }

PermissionRow fileAccessRow(bool granted, bool english, const std::vector<FolderProblem>& problems,
                            const std::string& home) {
  if (!problems.empty())
    return {"lock.shield", false,
            folderProblemsText(problems, home, english) + (english ? "; skipped" : "，已跳过")};
  return {granted ? "checkmark.circle.fill" : "lock.shield", granted, folderAccessSummary({}, granted, home, english)};
}

PermissionRow inputAccessRow(const platform::CapabilityReport& report, bool english) {
  if (report.trustedForInput())
    return {"checkmark.circle.fill", true, english ? "Window and input features are available" : "窗口与输入功能可用"};
  const std::string missing = missingInputText(report, english);
  return {"hand.raised", false,
          english ? "Not available (optional) · missing " + missing : "不可用（可选）· 缺少 " + missing};
}

std::string summonKeySentence(const std::optional<std::string>& keyInForce, const std::string& configured,
                              bool statusAreaAvailable, bool english) {
  if (keyInForce && *keyInForce == configured)
    return english ? "Press " + configured + " anytime to summon Tessarin."
                   : "随时按下 " + configured + " 即可呼出搜索栏，开箱即用。";
  if (keyInForce)
    return english ? configured + " is unavailable: press " + *keyInForce + " anytime to summon Tessarin."
                   : configured + " 不可用：随时按下 " + *keyInForce + " 即可呼出搜索栏。";
  if (statusAreaAvailable)
    return english ? "No shortcut summons Tessarin: " + configured +
                         " is unavailable. Open it from its icon in the status area, or run tessarin again."
                   : "暂无可呼出 Tessarin 的快捷键：" + configured + " 不可用。请点击状态栏中的图标，或再次运行 tessarin。";
  return english ? "No shortcut summons Tessarin: " + configured + " is unavailable. Run tessarin again to open it."
                 : "暂无可呼出 Tessarin 的快捷键：" + configured + " 不可用。再次运行 tessarin 即可打开。";
}

std::string superSpaceGuideText(bool english) {
  if (english)
    return "1. Open your desktop's keyboard settings → Shortcuts\n"
           "2. Remove Super+Space where it is assigned (often \"Switch input source\")\n"
           "3. Record Super+Space in Tessarin Preferences";
  return "1. 打开桌面环境的「键盘设置 → 快捷键」\n"
         "2. 移除占用 Super+Space 的快捷键（通常是「切换输入源」）\n"
         "3. 在 Tessarin 偏好设置中录制 Super+Space";
}

std::string superSpaceToggleTitle(bool expanded, bool english) {
  return std::string(english ? "Prefer Super+Space? " : "想改用 Super+Space 呼出？") + (expanded ? "▴" : "▾");
}

// ---- the window -----------------------------------------------------------------------

namespace {

// The guide's top-level window; closing it is reported, whoever closes it.
class GuideWindow final : public QWidget {
 public:
  GuideWindow() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint) {
    setAutoFillBackground(true);
  }
  std::function<void()> onClosed;
  std::function<void()> onResized;
  std::function<void()> onReturn;

 protected:
  // Return is the primary button's key: a plain window has no default
  // button, so the keys no control took end here.
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onReturn) {
      e->accept();
      onReturn();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    e->accept();
    if (onClosed) onClosed();
  }
  void resizeEvent(QResizeEvent*) override {
    if (onResized) onResized();
  }
};

// A state symbol: discs drawn solid in their colour, the others as outlines.
class StatusSymbol final : public QWidget {
 public:
  explicit StatusSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(22, 22); }
  void set(const QString& name, const QColor& color) {
    name_ = name;
    color_ = color;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Point size 16 inside the 22-point frame.
    paintMenuSymbol(p, name_, QRectF(3, 3, 16, 16), color_);
  }

 private:
  QString name_;
  QColor color_;
};

// A flat button draws no frame, and so the style shows no focus on it: it
// draws its own ring while it has the keyboard.
class FlatFocusButton final : public QPushButton {
 public:
  explicit FlatFocusButton(QWidget* parent) : QPushButton(parent) { setFlat(true); }
  void setRingColor(const QColor& c) {
    ring_ = c;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QPushButton::paintEvent(e);
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ring_, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
  }

 private:
  QColor ring_{Qt::blue};
};

QLabel* label(const QString& text, double points, Weight weight, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(systemFont(points, weight));
  return l;
}

void setTextColor(QWidget* w, const QColor& c) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::ButtonText, c);
  w->setPalette(pal);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// What the file step says is indexed: the listed folders but the skipped.
std::string foldersSentence(const UserPreferences& prefs, const std::string& home, bool english,
                            const std::vector<FolderProblem>& skipped) {
  std::vector<std::string> paths;
  for (ListedFolder& f : listedFolders(prefs, home)) paths.push_back(std::move(f.path));
  return indexedFoldersSentence(paths, home, english, skipped);
}

}  // namespace

struct OnboardingWindowController::Views {
  std::unique_ptr<GuideWindow> window;
  QLabel* icon = nullptr;
  QLabel* title = nullptr;
  PathKeepingLabel* subtitle = nullptr;
  QWidget* body = nullptr;
  SeparatorView* separator = nullptr;
  std::vector<DotView*> dots;
  FlatFocusButton* skip = nullptr;
  QPushButton* back = nullptr;
  QPushButton* primary = nullptr;
  // The page of the current step.
  QWidget* page = nullptr;
  QComboBox* language = nullptr;
  QWidget* guideBox = nullptr;
  QPushButton* guideToggle = nullptr;
  StatusSymbol* statusIcon = nullptr;
  PathKeepingLabel* statusLabel = nullptr;
  KeycapBadgeView* badge = nullptr;
};

OnboardingWindowController::OnboardingWindowController(OnboardingControllerDeps deps, std::uint32_t startStep)
    : d_(std::move(deps)), step_(clampOnboardingStep(startStep)), poll_(d_.dispatcher.createTimer()),
      v_(std::make_unique<Views>()) {
  if (const UserPreferences* prefs = d_.settings.current()) leftOut_ = prefs->refusedRoots;
  buildWindow();
  renderStep();
}

OnboardingWindowController::~OnboardingWindowController() {
  lifetime_.end();
  poll_->stop();
  // Going away is not closing: nothing is saved (quitting leaves the step).
  if (v_->window) v_->window->onClosed = nullptr;
}

bool OnboardingWindowController::isPolling() const { return poll_->isActive(); }
bool OnboardingWindowController::isOpen() const { return v_->window && v_->window->isVisible(); }
QWidget* OnboardingWindowController::window() const { return v_->window.get(); }
QString OnboardingWindowController::titleText() const { return v_->title->text(); }
QString OnboardingWindowController::subtitleText() const { return v_->subtitle->text(); }
QString OnboardingWindowController::primaryButtonText() const { return v_->primary->text(); }
QString OnboardingWindowController::permissionText() const {
  return v_->statusLabel ? v_->statusLabel->text() : QString();
}
QString OnboardingWindowController::shortcutBadgeText() const {
  return v_->badge ? v_->badge->label()->text() : QString();
}

std::optional<std::string> OnboardingWindowController::summonKeyText() const {
  const UserPreferences* prefs = d_.settings.current();
  if (!d_.summonKey) {
    if (!prefs) return std::string("Alt+Space");
    return linuxHotkeyDisplayString(prefs->hotkeyKeyCode, prefs->hotkeyModifiers);
  }
  const auto key = d_.summonKey();
  if (!key) return std::nullopt;
  return linuxHotkeyDisplayString(key->first, key->second);
}

std::string OnboardingWindowController::summonSentence() const {
  const UserPreferences* prefs = d_.settings.current();
  const std::string configured =
      prefs ? linuxHotkeyDisplayString(prefs->hotkeyKeyCode, prefs->hotkeyModifiers) : std::string("Alt+Space");
  return summonKeySentence(summonKeyText(), configured, d_.statusAreaAvailable && d_.statusAreaAvailable(),
                           d_.l10n.isEnglish());
}

void OnboardingWindowController::buildWindow() {
  auto& v = *v_;
  v.window = std::make_unique<GuideWindow>();
  GuideWindow* w = v.window.get();
  // The title keeps the language it was built in.
  w->setWindowTitle(qs(d_.l10n.text("onboarding.window_title")));
  w->setFixedSize(kOnboardingWidth, onboardingWindowHeight(step_, guideExpanded_));
  w->onClosed = lifetime_.guard([this] { windowClosed(); });
  w->onResized = lifetime_.guard([this] { layoutChrome(); });
  w->onReturn = lifetime_.guard([this] { goNext(); });

  v.icon = new QLabel(w);
  v.icon->setPixmap(AppInfo::shared().appIcon().pixmap(44, 44));
  v.icon->setScaledContents(true);
  v.title = label({}, 20, Weight::semibold, w);
  // The file step names folders here too.
  v.subtitle = new PathKeepingLabel({}, w);
  v.subtitle->setFont(systemFont(12.5, Weight::regular));
  v.subtitle->keepPathsWhole();
  v.subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  v.body = new QWidget(w);
  v.separator = new SeparatorView(w);
  for (int i = 0; i < 3; ++i) v.dots.push_back(new DotView(w));
  v.skip = new FlatFocusButton(w);
  v.skip->setFont(systemFont(12.5));
  v.skip->setCursor(Qt::PointingHandCursor);
  v.back = new QPushButton(w);
  v.primary = new QPushButton(w);
  v.primary->setDefault(true);  // drawn as the default; Return reaches it through the window
  QObject::connect(v.skip, &QPushButton::clicked, lifetime_.guard([this](auto&&...) { finish(); }));
  QObject::connect(v.back, &QPushButton::clicked, lifetime_.guard([this](auto&&...) { goBack(); }));
  QObject::connect(v.primary, &QPushButton::clicked, lifetime_.guard([this](auto&&...) { goNext(); }));
  QObject::connect(&d_.theme, &ThemeManager::themeDidChange, w, lifetime_.guard([this](auto&&...) {
    d_.theme.applyAppearance(v_->window.get());
    renderStep();
  }));

  // Centred on the screen under the pointer.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const QRect area = screen->availableGeometry();
    w->move(area.center().x() - kOnboardingWidth / 2, area.center().y() - w->height() / 2);
  }
}

// Every frame from the window's bottom-left corner.
void OnboardingWindowController::layoutChrome() {
  auto& v = *v_;
  const double W = v.window->width(), H = v.window->height();
  const double top = H - 36;  // the icon's top edge
  setFrame(v.icon, {28, top - 44, 44, 44});
  const double titleH = std::ceil(QFontMetricsF(v.title->font()).height());
  setFrame(v.title, {86, top - 22 - titleH / 2, W - 86 - 28, titleH});
  const double textW = W - 56;
  const double subH = v.subtitle->heightForWidth(static_cast<int>(textW));
  const double subTop = top - 44 - 14;
  setFrame(v.subtitle, {28, subTop - subH, textW, subH});
  setFrame(v.separator, {0, 54, W, 1});
  const double bodyTop = subTop - subH - 16;
  setFrame(v.body, {28, 54 + 16, textW, std::max(0.0, bodyTop - 70)});
  // The footer, centred on a line 27 above the bottom edge.
  const double dotsW = 3 * 7 + 2 * 7;
  for (int i = 0; i < 3; ++i) setFrame(v.dots[i], {std::round((W - dotsW) / 2) + i * 14, 27 - 3.5, 7, 7});
  auto place = [&](QPushButton* b, double x) {
    const QSize s = b->sizeHint();
    setFrame(b, {x, std::round(27 - s.height() / 2.0), double(s.width()), double(s.height())});
  };
  place(v.skip, 24);
  const double primaryW = v.primary->sizeHint().width();
  place(v.primary, W - 24 - primaryW);
  place(v.back, W - 24 - primaryW - 10 - v.back->sizeHint().width());
  if (v.page) v.page->setGeometry(QRect(QPoint(0, 0), v.body->size()));
}

void OnboardingWindowController::renderStep() {
  auto& v = *v_;
  const bool dark = ThemeManager::isDark(v.window.get());
  const SystemColors colors = SystemColors::forAppearance(dark);
  // The page is built anew. The old one may hold the control whose
  // signal is running, so it goes once that has returned.
  if (v.page) {
    v.page->hide();
    v.page->deleteLater();
  }
  v.page = nullptr;
  v.language = nullptr;
  v.guideBox = nullptr;
  v.guideToggle = nullptr;
  v.statusIcon = nullptr;
  v.statusLabel = nullptr;
  v.badge = nullptr;
  // Buttons, dots, titles.
  v.skip->setText(qs(d_.l10n.text("onboarding.skip")));
  setTextColor(v.skip, colors.secondaryLabel);
  v.skip->setRingColor(colors.accent);
  v.back->setText(qs(d_.l10n.text("onboarding.back")));
  v.back->setVisible(step_ != 0);
  for (int i = 0; i < 3; ++i) v.dots[i]->setColor(i == step_ ? colors.accent : withAlpha(colors.label, 0.18));
  static const char* const kTitles[] = {"onboarding.step1.title", "onboarding.step2.title", "onboarding.step3.title"};
  static const char* const kDescs[] = {"onboarding.step1.desc", "onboarding.step2.desc", "onboarding.step3.desc"};
  v.title->setText(qs(d_.l10n.text(kTitles[step_])));
  setTextColor(v.title, colors.label);
  // The file step names what is really indexed.
  const std::optional<UserPreferences> listed = step_ == 1 ? listedSettings() : std::nullopt;
  v.subtitle->setText(qs(listed ? foldersSentence(*listed, d_.homeFolder, d_.l10n.isEnglish(),
                                                  folderProblems(*listed, d_.homeFolder))
                                : step_ == 0 ? summonSentence()
                                             : d_.l10n.text(kDescs[step_])));
  setTextColor(v.subtitle, colors.secondaryLabel);
  v.primary->setText(qs(d_.l10n.text(step_ == 2 ? "onboarding.finish" : "onboarding.next")));

  v.page = new QWidget(v.body);
  auto* stack = new QVBoxLayout(v.page);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);
  if (step_ == 0) buildLanguagePage();
  else buildStatusPage();
  stack->addStretch(1);
  // Size, poll, the status row once now.
  resizeForStep();
  layoutChrome();
  v.page->show();
  startPermissionPolling();
  refreshPermissionRows();
}

void OnboardingWindowController::buildLanguagePage() {
  auto& v = *v_;
  const bool dark = ThemeManager::isDark(v.window.get());
  const SystemColors colors = SystemColors::forAppearance(dark);
  auto* stack = static_cast<QVBoxLayout*>(v.page->layout());

  auto* languageCard = new PrefGroupedCardView(v.page);
  auto* row = new QHBoxLayout(languageCard);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(10);
  QLabel* languageLabel = label(qs(d_.l10n.pick("Language", "界面语言")), 13, Weight::medium, languageCard);
  setTextColor(languageLabel, colors.label);
  row->addWidget(languageLabel);
  row->addStretch(1);
  v.language = new QComboBox(languageCard);
  v.language->addItems({qs(d_.l10n.pick("System Default", "跟随系统")), QStringLiteral("简体中文"),
                        QStringLiteral("English")});
  const UserPreferences* prefs = d_.settings.current();
  v.language->setCurrentIndex(onboardingLanguageIndex(prefs ? prefs->appLanguage : std::string()));
  QObject::connect(v.language, &QComboBox::activated, lifetime_.guard([this](int index) { chooseLanguage(index); }));
  row->addWidget(v.language);
  stack->addWidget(languageCard);

  auto* hotkeyCard = new PrefGroupedCardView(v.page);
  auto* column = new QVBoxLayout(hotkeyCard);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);
  auto* keyRow = new QHBoxLayout();
  keyRow->setSpacing(10);
  QLabel* keyLabel = label(qs(d_.l10n.pick("Summon Shortcut", "呼出快捷键")), 13, Weight::medium, hotkeyCard);
  setTextColor(keyLabel, colors.label);
  keyRow->addWidget(keyLabel);
  keyRow->addStretch(1);
  // The key that works now, not the one asked for.
  const std::optional<std::string> key = summonKeyText();
  auto* badge = new KeycapBadgeView(key ? qs(*key) : qs(d_.l10n.pick("Unavailable", "不可用")), std::nullopt, 12,
                                    hotkeyCard);
  badge->setFixedSize(onboardingBadgeWidth(badge->label()->fittingWidth()), 24);
  keyRow->addWidget(badge);
  v.badge = badge;
  column->addLayout(keyRow);

  v.guideToggle = new QPushButton(qs(superSpaceToggleTitle(guideExpanded_, d_.l10n.isEnglish())), hotkeyCard);
  v.guideToggle->setFlat(true);
  v.guideToggle->setFont(systemFont(12, Weight::medium));
  v.guideToggle->setCursor(Qt::PointingHandCursor);
  v.guideToggle->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  setTextColor(v.guideToggle, colors.accent);
  QObject::connect(v.guideToggle, &QPushButton::clicked, lifetime_.guard([this](auto&&...) { toggleGuide(); }));
  column->addWidget(v.guideToggle, 0, Qt::AlignLeft);

  // No settings pane can be opened portably here: the guide says where to go.
  v.guideBox = new QWidget(hotkeyCard);
  auto* guide = new QVBoxLayout(v.guideBox);
  guide->setContentsMargins(0, 0, 0, 0);
  guide->setSpacing(8);
  QLabel* guideText = label(qs(superSpaceGuideText(d_.l10n.isEnglish())), 11.5, Weight::regular, v.guideBox);
  guideText->setWordWrap(true);
  setTextColor(guideText, colors.secondaryLabel);
  guide->addWidget(guideText);
  v.guideBox->setVisible(guideExpanded_);
  column->addWidget(v.guideBox);
  stack->addWidget(hotkeyCard);
}

// Steps 1 and 2: one card with the status row. Nothing here is granted by
// the user on this desktop, so the row has no button.
void OnboardingWindowController::buildStatusPage() {
  auto& v = *v_;
  const SystemColors colors = SystemColors::forAppearance(ThemeManager::isDark(v.window.get()));
  auto* card = new PrefGroupedCardView(v.page);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  v.statusIcon = new StatusSymbol(card);
  row->addWidget(v.statusIcon, 0, Qt::AlignVCenter);
  // It may name several folders: each path kept whole, as the settings banner does.
  v.statusLabel = new PathKeepingLabel({}, card);
  v.statusLabel->setFont(systemFont(13, Weight::medium));
  v.statusLabel->keepPathsWhole();
  setTextColor(v.statusLabel, colors.label);
  row->addWidget(v.statusLabel, 1);
  column->addLayout(row);
  static_cast<QVBoxLayout*>(v.page->layout())->addWidget(card);
}

void OnboardingWindowController::resizeForStep() {
  GuideWindow* w = v_->window.get();
  const int target = onboardingWindowHeight(step_, guideExpanded_);
  if (std::abs(w->height() - target) <= 1) return;
  // Qt's origin is the top-left: the top edge stays where it is.
  w->setFixedSize(kOnboardingWidth, target);
}

void OnboardingWindowController::startPermissionPolling() {
  poll_->stop();
  if (step_ == 0) return;
  poll_->start(1000, true, lifetime_.guard([this] { refreshPermissionRows(); }));
}

void OnboardingWindowController::refreshPermissionRows() {
  auto& v = *v_;
  if (step_ == 0 || !v.statusIcon || !v.statusLabel) return;
  PermissionRow row;
  if (step_ == 1) {
    auto engine = d_.engine.get();
    if (!engine) return;
    // Lets the engine notice access that has just become available.
    engine->notifyPanelShown();
    const std::optional<UserPreferences> listed = listedSettings();
    const std::vector<FolderProblem> problems =
        listed ? folderProblems(*listed, d_.homeFolder) : std::vector<FolderProblem>{};
    row = fileAccessRow(engine->hasFullDiskAccess(), d_.l10n.isEnglish(), problems, d_.homeFolder);
    // The sentence above names the folders read, as the row names the skipped.
    if (listed) {
      const QString sentence = qs(foldersSentence(*listed, d_.homeFolder, d_.l10n.isEnglish(), problems));
      if (sentence != v.subtitle->text()) {
        v.subtitle->setText(sentence);
        layoutChrome();
      }
    }
  } else {
    const platform::CapabilityReport report = d_.capabilities ? d_.capabilities->report() : platform::CapabilityReport{};
    row = inputAccessRow(report, d_.l10n.isEnglish());
  }
  const SystemColors colors = SystemColors::forAppearance(ThemeManager::isDark(v.window.get()));
  v.statusIcon->set(qs(row.symbol), row.granted ? colors.green : colors.secondaryLabel);
  v.statusLabel->setText(qs(row.text));
}

std::optional<UserPreferences> OnboardingWindowController::listedSettings() const {
  const UserPreferences* prefs = d_.settings.current();
  if (!prefs) return std::nullopt;
  UserPreferences listed = *prefs;
  // A failed save keeps them in the settings; listed once either way.
  for (const RefusedRoot& r : leftOut_)
    if (std::find(listed.refusedRoots.begin(), listed.refusedRoots.end(), r) == listed.refusedRoots.end())
      listed.refusedRoots.push_back(r);
  return listed;
}

void OnboardingWindowController::present() {
  d_.theme.applyAppearance(v_->window.get());
  renderStep();
  v_->window->show();
  v_->window->raise();
  v_->window->activateWindow();
  startPermissionPolling();
}

void OnboardingWindowController::showStep(std::uint32_t step) {
  step_ = clampOnboardingStep(step);
  renderStep();
}

void OnboardingWindowController::save(const std::function<void(UserPreferences&)>& edit) {
  // Only the guide's fields, into the settings as they are now, saved only:
  // the guide's end applies the settings as a whole. A failed save changes
  // nothing of the flow.
  d_.settings.change({}, edit);
}

void OnboardingWindowController::goNext() {
  if (step_ >= 2) {
    finish();
    return;
  }
  ++step_;
  save([step = step_](UserPreferences& p) { p.onboardingStep = static_cast<std::uint32_t>(step); });
  renderStep();
}

void OnboardingWindowController::goBack() {
  if (step_ == 0) return;
  --step_;
  save([step = step_](UserPreferences& p) { p.onboardingStep = static_cast<std::uint32_t>(step); });
  renderStep();
}

void OnboardingWindowController::finish() {
  if (didFinish_) return;
  didFinish_ = true;
  poll_->stop();
  save([](UserPreferences& p) {
    p.onboardingVersion = 1;
    p.onboardingStep = 3;
  });
  // The close handling finds the guide finished and saves nothing more.
  v_->window->close();
  if (d_.onCompleted) d_.onCompleted();
}

void OnboardingWindowController::close() { v_->window->close(); }

void OnboardingWindowController::windowClosed() {
  poll_->stop();
  if (didFinish_) return;
  didFinish_ = true;
  // Closing counts as seen for later launches, without the completion work.
  save([step = step_](UserPreferences& p) {
    p.onboardingVersion = 1;
    p.onboardingStep = static_cast<std::uint32_t>(step);
  });
}

void OnboardingWindowController::chooseLanguage(int index) {
  const std::string setting = onboardingLanguageSetting(index);
  d_.l10n.apply(setting);
  if (auto engine = d_.engine.get()) engine->setLocale(d_.l10n.effectiveLocaleCode());
  save([setting](UserPreferences& p) { p.appLanguage = setting; });
  // Chosen from the keyboard (Down on the pop-up): the keyboard stays on the
  // pop-up of the page built anew.
  const bool keyboardOnLanguage = v_->language && v_->window->focusWidget() == v_->language;
  renderStep();
  if (keyboardOnLanguage && v_->language) v_->language->setFocus(Qt::OtherFocusReason);
}

void OnboardingWindowController::toggleGuide() {
  auto& v = *v_;
  guideExpanded_ = !guideExpanded_;
  if (v.guideBox) v.guideBox->setVisible(guideExpanded_);
  if (v.guideToggle) v.guideToggle->setText(qs(superSpaceToggleTitle(guideExpanded_, d_.l10n.isEnglish())));
  resizeForStep();
  layoutChrome();
}

}  // namespace tessarin
