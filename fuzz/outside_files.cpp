// The front end's readers of other programs' files: desktop entries (and the
// Exec lines in them), Chromium "Bookmarks", Gecko session files, VS Code
// recent lists and JetBrains recentProjects.xml. The first byte picks the
// reader, the rest is the file. Whatever the bytes, names come out as valid
// UTF-8 of at most 512 characters, addresses as valid UTF-8, and every list
// within its bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/outside_text.h"
#include "tessarin/services/browser_scanner.h"
#include "tessarin/services/workspace_scanner.h"

namespace {

using namespace tessarin;

void require(bool ok) {
  if (!ok) std::abort();
}

std::size_t characters(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void shownName(std::string_view s) {
  require(platform::isValidUtf8(s));
  require(characters(s) <= platform::kMaxDisplayNameChars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 5) {
    case 0: {
      const auto e = platform::parseDesktopEntry(text, "de_AT.UTF-8@euro");
      if (!e) break;
      shownName(e->name);
      shownName(e->localizedName);
      require(platform::isValidUtf8(e->startupWmClass));
      for (const auto& c : e->categories) require(platform::isValidUtf8(c));
      platform::ExecContext ctx;
      ctx.files = {"/tmp/a b"};
      ctx.urls = {"https://example.org/"};
      ctx.name = e->name;
      if (const auto argv = platform::expandExec(e->exec, ctx)) require(!argv->empty() && !argv->front().empty());
      break;
    }
    case 1: {
      services::BookmarkCollector out;
      services::readChromiumBookmarks(text, "Chrome", out);
      require(out.entries().size() <= 5000);
      for (const auto& b : out.entries()) {
        shownName(b.title);
        require(platform::isValidUtf8(b.url));
        require(b.url.starts_with("http://") || b.url.starts_with("https://"));
      }
      break;
    }
    case 2: {
      if (const auto json = services::decodeMozLz4(text, 1u << 20)) (void)services::parseGeckoSessionTabs(*json);
      (void)services::parseGeckoSessionTabs(text);
      break;
    }
    case 3: {
      const services::EditorApp editor{"VS Code", "code", "/usr/share/applications/code.desktop"};
      require(services::parseVSCodeEntries(text, editor, 2'000'000'000).size() <= 50);
      break;
    }
    case 4: {
      require(services::jetBrainsRecentPaths(text, "/home/u").size() <= 40);
      break;
    }
  }
  return 0;
}
