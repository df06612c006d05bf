#include "kv/storage/ignore_file.h"

#include "kv/fs.h"
#include "kv/text.h"

namespace kv::storage {

const std::string& default_ignore_template() {
  static const std::string text =
      "# Tessarin 自定义忽略规则（.gitignore 风格，支持 ! 否定模式，优先级高于内置规则）\n"
      "# 默认已排除 ~/Library 应用内部数据（保留 iCloud 云盘与 CloudStorage）、\n"
      "# 主目录隐藏工具链缓存、Homebrew 内部目录、node_modules 与 .git 等。\n"
      "# 示例：\n"
      "#   *.log\n"
      "#   my_big_cache/\n"
      "#   !Library/Application Support\n";
  return text;
}

std::string load_ignore_from_dir(const std::string& dir) {
  auto text = fs::read_file(fs::join(dir, "ignore"));
  if (!text || !text::is_valid_utf8(*text)) return default_ignore_template();
  return std::move(*text);
}

void save_ignore_to_dir(const std::string& dir, std::string_view text) {
  fs::write_file_atomic(fs::join(dir, "ignore"), text);
}

}  // namespace kv::storage
