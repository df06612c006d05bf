#pragma once
// The common start of the screenshot tools: OUTDIR from the command line,
// Qt's offscreen platform unless another one is asked for, the folder made.
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <optional>

namespace tessarin::platform {

// The output folder; none after saying why, with the exit status in *status.
// Call before the application object exists.
inline std::optional<QString> screenshotOutDir(int argc, char** argv, int* status) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    *status = 2;
    return std::nullopt;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QString out = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "could not create %s\n", argv[1]);
    *status = 1;
    return std::nullopt;
  }
  return out;
}

}  // namespace tessarin::platform
