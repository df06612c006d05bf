// The first-run guide as the shell runs it: at start-up while it was never
// completed, and from the status menu at its first step. A guide still on
// screen is reused rather than opened twice.
#include "tessarin/shell/controller_parts.h"
#include "tessarin/shell/onboarding.h"

namespace tessarin {
namespace {

class DesktopOnboarding final : public OnboardingPart {
 public:
  explicit DesktopOnboarding(OnboardingDeps deps) : d_(std::move(deps)) {}
  ~DesktopOnboarding() override { lifetime_.end(); }

  void runOnboarding(std::uint32_t startStep) override {
    RunningSettings* running = d_.parts.running;
    if (!running || !running->current() || !d_.engine.get()) return;
    if (controller_ && controller_->isOpen()) {
      controller_->showStep(startStep);
      controller_->present();
      return;
    }
    controller_ = std::make_unique<OnboardingWindowController>(
        OnboardingControllerDeps{.dispatcher = d_.dispatcher,
                                 .l10n = d_.l10n,
                                 .theme = d_.theme,
                                 .engine = d_.engine,
                                 .capabilities = d_.capabilities,
                                 .settings = *running,
                                 .homeFolder = d_.homeFolder,
                                 .onCompleted = lifetime_.guard([this] { completed(); }),
                                 .summonKey = d_.summonKey,
                                 .statusAreaAvailable = d_.statusAreaAvailable},
        startStep);
    controller_->present();
  }

 private:
  void completed() {
    if (d_.onCompleted && d_.parts.running->current()) d_.onCompleted(*d_.parts.running->current());
    // The controller is still on the stack here: it goes on the next turn.
    d_.dispatcher.post(lifetime_.guard([this] {
      if (controller_ && controller_->didFinish() && !controller_->isOpen()) controller_.reset();
    }));
  }

  OnboardingDeps d_;
  std::unique_ptr<OnboardingWindowController> controller_;
  platform::Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<OnboardingPart> makeDesktopOnboarding(OnboardingDeps deps) {
  return std::make_unique<DesktopOnboarding>(std::move(deps));
}

}  // namespace tessarin
