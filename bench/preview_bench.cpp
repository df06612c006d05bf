// First render of the file previewer on large files, beside an empty file:
// a 200 MB text file and a 12000 × 12000 PNG, through the same view a user
// sees (offscreen), with the real worker thread and main-thread dispatcher.
//
//   preview_bench [--keep DIR] [--runs N]
//
// "first render" is the time from handing the view a file until its first
// frame is painted; "content" until the file's content (text, picture) is
// painted. Memory is the peak resident size above the level before the file
// was handed over (the peak is reset through /proc/self/clear_refs), and the
// resident size left once the content is shown. Figures are for a warm page
// cache. Without --keep the files are generated in a temporary folder and
// removed at the end; with --keep they are generated once in DIR and reused.

#include <zlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/views/file_preview.h"

namespace {

namespace fs = std::filesystem;
using tessarin::FilePreviewView;

long statusKiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(f, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

bool resetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  return bool(f);
}

void makeText(const std::string& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  for (int i = 0; chunk.size() < (1u << 20); ++i)
    chunk += "2024-03-05 14:07:" + std::to_string(10 + i % 50) + " worker[" + std::to_string(i % 97) +
             "] preview request answered in " + std::to_string(i % 1000) + " µs, generation " + std::to_string(i) + "\n";
  for (std::size_t written = 0; written < bytes; written += chunk.size())
    out.write(chunk.data(), std::streamsize(std::min(chunk.size(), bytes - written)));
}

void putChunk(std::ofstream& out, const char* type, const unsigned char* data, std::size_t len) {
  const unsigned char size[4] = {static_cast<unsigned char>(len >> 24), static_cast<unsigned char>(len >> 16),
                                 static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
  out.write(reinterpret_cast<const char*>(size), 4);
  out.write(type, 4);
  if (len) out.write(reinterpret_cast<const char*>(data), std::streamsize(len));
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  if (len) crc = crc32(crc, data, uInt(len));
  const unsigned char c[4] = {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                              static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)};
  out.write(reinterpret_cast<const char*>(c), 4);
}

// An RGB PNG written row by row, so the generator never holds the picture.
void makePng(const std::string& path, int w, int h) {
  std::ofstream out(path, std::ios::binary);
  out.write("\x89PNG\r\n\x1a\n", 8);
  const unsigned char ihdr[13] = {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
                                  static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w),
                                  static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
                                  static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h),
                                  8, 2, 0, 0, 0};
  putChunk(out, "IHDR", ihdr, sizeof ihdr);
  z_stream z{};
  deflateInit(&z, 3);
  std::vector<unsigned char> row(std::size_t(w) * 3 + 1), buf(1 << 20);
  auto drain = [&](int flush) {
    do {
      z.next_out = buf.data();
      z.avail_out = uInt(buf.size());
      deflate(&z, flush);
      const std::size_t have = buf.size() - z.avail_out;
      if (have) putChunk(out, "IDAT", buf.data(), have);
    } while (z.avail_out == 0);
  };
  for (int y = 0; y < h; ++y) {
    row[0] = 0;
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &row[1 + std::size_t(x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / w);
      p[1] = static_cast<unsigned char>(y * 255 / h);
      p[2] = static_cast<unsigned char>(((x / 500 + y / 500) & 1) ? 200 : 60);
    }
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    drain(Z_NO_FLUSH);
  }
  z.avail_in = 0;
  drain(Z_FINISH);
  deflateEnd(&z);
  putChunk(out, "IEND", nullptr, 0);
}

struct Figures {
  double firstMs = 0, contentMs = 0;
  double peakMiB = 0, afterMiB = 0;
  bool content = false;
};

Figures measure(FilePreviewView& view, const std::string& path) {
  view.clear();
  QCoreApplication::processEvents();
  resetPeak();
  const long before = statusKiB("VmRSS");
  Figures f;
  QElapsedTimer t;
  t.start();
  view.setFile(path);
  view.repaint();
  f.firstMs = double(t.nsecsElapsed()) / 1e6;
  while (view.isLoading() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  view.repaint();
  f.contentMs = double(t.nsecsElapsed()) / 1e6;
  f.content = !view.isLoading();
  f.peakMiB = double(statusKiB("VmHWM") - before) / 1024;
  f.afterMiB = double(statusKiB("VmRSS") - before) / 1024;
  return f;
}

const char* kindName(tessarin::preview::ContentKind k) {
  using K = tessarin::preview::ContentKind;
  switch (k) {
    case K::image: return "picture";
    case K::text: return "text";
    case K::info: return "facts";
    case K::loading: return "loading";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string keep;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--keep DIR] [--runs N]\n", argv[0]);
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  std::unique_ptr<kv::test_support::TempDir> tmp;
  std::string dir = keep;
  if (dir.empty()) {
    tmp = std::make_unique<kv::test_support::TempDir>("preview-bench");
    dir = tmp->path();
  }
  fs::create_directories(dir);
  const std::string empty = dir + "/empty.txt", text = dir + "/big-200MB.log", png = dir + "/huge-12000.png";
  const std::string warmText = dir + "/warm.txt", warmPng = dir + "/warm.png";
  const std::string oneLine = dir + "/one-line.json";
  if (!fs::exists(empty)) std::ofstream(empty).flush();
  if (!fs::exists(text) || fs::file_size(text) != 200u * 1000 * 1000) {
    std::printf("generating %s\n", text.c_str());
    makeText(text, 200u * 1000 * 1000);
  }
  if (!fs::exists(png)) {
    std::printf("generating %s\n", png.c_str());
    makePng(png, 12000, 12000);
  }
  if (!fs::exists(warmText)) std::ofstream(warmText) << "warm\n";
  if (!fs::exists(oneLine)) {
    std::ofstream out(oneLine);
    out << "[";
    for (int i = 0; i < 40000; ++i) out << "{\"id\":" << i << ",\"ok\":true},";
    out << "{}]";
  }
  if (!fs::exists(warmPng)) makePng(warmPng, 64, 64);
  // Read the big files once so every run sees the same warm page cache.
  for (const std::string& p : {text, png}) {
    std::ifstream in(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) {
    }
  }

  auto dispatcher = tessarin::platform::makeQtDispatcher();
  FilePreviewView view(*dispatcher);
  view.resize(640, 460);
  view.show();
  // Plug-ins, fonts and the worker thread are loaded before anything is timed.
  measure(view, warmText);
  measure(view, warmPng);

  double load1 = 0;
  std::ifstream("/proc/loadavg") >> load1;
  std::printf("machine load (1 min): %.2f, %d runs each, view 640 x 460\n\n", load1, runs);
  std::printf("%-22s %9s %12s %12s %10s %10s  %s\n", "file", "size", "first (ms)", "content (ms)", "peak +MiB",
              "after +MiB", "shown");
  struct Item {
    const char* name;
    std::string path;
    bool goal;
  };
  const Item items[] = {{"empty file", empty, false}, {"text, 200 MB", text, true}, {"PNG, 12000 x 12000", png, true},
                        {"text, one long line", oneLine, false}};
  bool allMet = true;
  for (const auto& item : items) {
    std::vector<Figures> all;
    for (int r = 0; r < runs; ++r) all.push_back(measure(view, item.path));
    auto median = [&](double Figures::*field) {
      std::vector<double> v;
      for (const auto& f : all) v.push_back(f.*field);
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    auto worst = [&](double Figures::*field) {
      double m = 0;
      for (const auto& f : all) m = std::max(m, f.*field);
      return m;
    };
    const double size = double(fs::file_size(item.path)) / 1e6;
    std::printf("%-22s %7.1fMB %12.2f %12.1f %10.1f %10.1f  %s\n", item.name, size, median(&Figures::firstMs),
                median(&Figures::contentMs), worst(&Figures::peakMiB), median(&Figures::afterMiB),
                kindName(view.content().kind));
    if (item.goal) {
      const bool fast = worst(&Figures::firstMs) < 100;
      const bool small = worst(&Figures::peakMiB) < 64;
      allMet = allMet && fast && small;
      std::printf("%-22s goal: first render < 100 ms %s, peak < 64 MiB more resident %s\n", "", fast ? "met" : "MISSED",
                  small ? "met" : "MISSED");
    }
  }
  return allMet ? 0 : 1;
}
