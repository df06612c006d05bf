// Another program on the desktop that copies to the clipboard on command.
// Reads lines from standard input: "text WORDS", "hinted WORDS" (marked for
// password managers), "png BYTES" (a picture of exactly that many bytes),
// "quit"; answers "ok" once the copy is made.
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QSocketNotifier>
#include <cstdio>
#include <string>

namespace {

QByteArray pngOfSize(qsizetype size) {
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  // A private chunk before IEND pads it to the size asked for.
  const qsizetype pad = size - png.size() - 12;
  QByteArray chunk;
  for (int i = 3; i >= 0; --i) chunk.append(static_cast<char>((pad >> (8 * i)) & 0xff));
  chunk.append("prVt").append(QByteArray(pad, 'x')).append(QByteArray(4, '\0'));
  png.insert(png.size() - 12, chunk);
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      QApplication::quit();
      return;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      const auto space = line.find(' ');
      const std::string cmd = line.substr(0, space);
      const QString arg = space == std::string::npos ? QString() : QString::fromStdString(line.substr(space + 1));
      auto* data = new QMimeData;
      if (cmd == "text") {
        data->setText(arg);
      } else if (cmd == "hinted") {
        data->setText(arg);
        data->setData("x-kde-passwordManagerHint", "secret");
      } else if (cmd == "png") {
        data->setData("image/png", pngOfSize(arg.toLongLong()));
      } else {
        delete data;
        QApplication::quit();
        return;
      }
      QGuiApplication::clipboard()->setMimeData(data);
      std::printf("ok\n");
      std::fflush(stdout);
    }
  });
  return app.exec();
}
