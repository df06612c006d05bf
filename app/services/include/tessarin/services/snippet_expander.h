#pragma once
// Snippet expansion in any application: typed keywords are replaced by their
// snippet's text. The shell supplies the expansion (through the engine), the
// own-write mark and the confirmation toast.
#include <functional>
#include <string>
#include <vector>

#include "tessarin/values.h"

namespace tessarin {

class SnippetAutoExpander {
 public:
  // (snippet content, clipboard text) -> the expanded text and its caret steps
  using ExpandTemplate = std::function<ExpandedSnippet(const std::string& content, const std::string& clipboardText)>;
  virtual ~SnippetAutoExpander() = default;

  virtual void setHandlers(ExpandTemplate expand, std::function<void()> onPasteboardWrittenBySelf,
                           std::function<void(const std::string&)> onDidExpandToast) = 0;
  virtual void configure(bool enabled, const std::vector<SnippetRecord>& snippets,
                         const std::vector<std::string>& excludedApps) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class NullSnippetAutoExpander final : public SnippetAutoExpander {
 public:
  void setHandlers(ExpandTemplate, std::function<void()>, std::function<void(const std::string&)>) override {}
  void configure(bool, const std::vector<SnippetRecord>&, const std::vector<std::string>&) override {}
  void stop() override {}
  bool isActive() const override { return false; }
};

}  // namespace tessarin
