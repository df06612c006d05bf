// Test support for the previews: a fake dispatcher that lets a test wait for
// work posted from the previewer's worker thread, fixture files and hits.
#pragma once

#include <sys/stat.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/values.h"

namespace tessarin::testing {

// A FakeDispatcher whose posts can be awaited: the worker's answers arrive
// through post() from another thread.
class AwaitableDispatcher final : public platform::MainDispatcher {
 public:
  void post(std::function<void()> fn) override {
    fake.post(std::move(fn));
    {
      std::lock_guard lock(mutex_);
      ++posts_;
    }
    cv_.notify_all();
  }
  std::unique_ptr<platform::Timer> createTimer() override { return fake.createTimer(); }
  const platform::Clock& clock() const override { return fake.clock(); }

  // Waits until at least `n` posts arrived in all (a generous deadline keeps
  // a broken test from hanging); false when they did not.
  bool waitForPosts(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return posts_ >= n; });
  }
  int posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // Runs posted work until `done` holds; false when nothing more arrives.
  template <class Pred>
  bool runUntil(Pred done) {
    for (;;) {
      const int before = posts();  // every post counted here is run just below
      fake.runPending();
      if (done()) return true;
      if (!waitForPosts(before + 1)) return false;
    }
  }

  platform::FakeDispatcher fake;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int posts_ = 0;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A picture with a gradient and a few shapes, so screenshots show something.
inline QImage samplePicture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, QColor(0x2b, 0x5f, 0xd9));
  g.setColorAt(0.55, QColor(0x8e, 0x44, 0xad));
  g.setColorAt(1, QColor(0xf3, 0x9c, 0x12));
  p.fillRect(img.rect(), g);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 70));
  p.drawEllipse(QPointF(w * 0.3, h * 0.4), w * 0.18, w * 0.18);
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawEllipse(QPointF(w * 0.7, h * 0.6), w * 0.25, w * 0.25);
  return img;
}

inline void writePdf(const std::string& path, int pages) {
  QPdfWriter w(QString::fromStdString(path));
  w.setTitle(QStringLiteral("Fixture"));
  QPainter p(&w);
  for (int i = 0; i < pages; ++i) {
    if (i > 0) w.newPage();
    QFont f(QStringLiteral("Sans"));
    f.setPointSize(28);
    p.setFont(f);
    p.drawText(QRect(0, 300, w.width(), 800), Qt::AlignHCenter, QStringLiteral("Quarterly report — page %1").arg(i + 1));
    f.setPointSize(11);
    p.setFont(f);
    for (int line = 0; line < 30; ++line)
      p.drawText(600, 1600 + line * 260, QStringLiteral("Line %1 of the body text, set in a plain face.").arg(line + 1));
  }
}

inline SearchHit makeHit(HitKind kind, std::string title, std::string subtitle = {}, std::string target = {},
                         bool running = false) {
  return SearchHit("id-" + title, kind, std::move(title), std::move(subtitle), {}, {}, IconKey::sfSymbol("app"),
                   std::move(target), running, false, "", std::nullopt);
}

}  // namespace tessarin::testing
