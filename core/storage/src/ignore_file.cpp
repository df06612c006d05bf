#include "kv/storage/ignore_file.h"

#include <cerrno>
#include <functional>

#include "config_internal.h"

#include "kv/error.h"
#include "kv/fs.h"
#include "kv/text.h"

namespace kv::storage {

const std::string& default_ignore_template(bool english) {
  // What the file index leaves out by itself, so that the user adds only
  // what it does not and knows what a "!" line can take back.
  static const std::string en =
      "# Tessarin ignore rules, one per line; they take\n"
      "# precedence over the built-in rules.\n"
      "# A name (my_folder) leaves out files and folders of\n"
      "# that name; *.ext leaves out files by extension; text\n"
      "# with a / leaves out every path that contains it; a\n"
      "# line starting with ! takes back what it matches.\n"
      "# Left out already: hidden folders of the home folder\n"
      "# (~/.cache, ~/.local, ~/.var, ...; ~/.config is kept),\n"
      "# ~/.local/share/Trash, ~/.local/share/containers,\n"
      "# ~/.var/app/*/cache, ~/snap/*/common/.cache, browser\n"
      "# profile caches in ~/.config, trash folders of mounted\n"
      "# media, node_modules, .git, __pycache__, .venv, build\n"
      "# outputs (target/debug, go/pkg), /proc, /sys and /run\n"
      "# (but not /run/media).\n"
      "# Examples:\n"
      "#   *.log\n"
      "#   my_big_cache/\n"
      "#   !.local\n";
  static const std::string zh =
      "# Tessarin 自定义忽略规则：每行一条，优先于内置规则。\n"
      "# 名称（如 my_folder）排除同名的文件和文件夹，*.ext 按扩展名排除文件，\n"
      "# 含 / 的文本排除包含该文本的所有路径，以 ! 开头的行把匹配项重新纳入。\n"
      "# 默认已排除：主目录下的隐藏文件夹（~/.cache、~/.local、~/.var 等；保留 ~/.config）、\n"
      "# ~/.local/share/Trash 与 ~/.local/share/containers、~/.var/app/*/cache、\n"
      "# ~/snap/*/common/.cache、~/.config 中的浏览器配置缓存、外接存储的回收站、\n"
      "# node_modules、.git、__pycache__、.venv、构建输出（target/debug、go/pkg），\n"
      "# 以及 /proc、/sys 和 /run（/run/media 除外）。\n"
      "# 示例：\n"
      "#   *.log\n"
      "#   my_big_cache/\n"
      "#   !.local\n";
  return english ? en : zh;
}

std::string load_ignore_from_dir(const std::string& dir, bool english) {
  IgnoreLoadReport report;
  return load_ignore_from_dir(dir, english, report);
}

std::string load_ignore_from_dir(const std::string& dir, bool english, IgnoreLoadReport& report) {
  report = {};
  const std::string path = fs::join(dir, "ignore");
  auto text = fs::read_file(path, fs::kMaxIgnoreFileBytes);
  const int read_error = errno;
  if (text && text::is_valid_utf8(*text)) return std::move(*text);
  if (!text && read_error == EFBIG) {
    report.cause = kSetAsideTooLarge;
    report.said = "ignore holds more than " + std::to_string(fs::kMaxIgnoreFileBytes) +
                  " bytes and is not used; saving the rules moves it aside first";
    report.fingerprint = fingerprint_of_unread(path);
    // The file index does not use it either; the user sees why before saving over it.
    return (english ? "# The ignore file holds more than 1 MiB and is not used; saving here moves it aside first.\n"
                    : "# 忽略规则文件超过 1 MiB，未被使用；在此保存会先将其移至一旁。\n") +
           default_ignore_template(english);
  }
  if (text) {
    report.cause = kSetAsideDamaged;
    report.said = "ignore is not UTF-8 text; the rules shown are the template, and saving them moves the file aside first";
    report.fingerprint = std::hash<std::string>{}(*text) | 1;
  } else if (const auto why = why_not_read(path, read_error)) {
    report.cause = why->first;
    report.said = "ignore " + why->second + "; the rules shown are the template, and saving them moves it aside first";
    report.fingerprint = fingerprint_of_unread(path);
  }
  return default_ignore_template(english);
}

void check_ignore_text(std::string_view text) {
  if (text.size() <= fs::kMaxIgnoreFileBytes) return;
  const std::string mib = std::to_string(fs::kMaxIgnoreFileBytes >> 20);
  throw EngineError::invalid_input("the exclusion rules are larger than " + mib + " MiB",
                                   "排除规则超过 " + mib + " MiB");
}

ConfigSaveReport save_ignore_to_dir(const std::string& dir, std::string_view text, bool unread) {
  check_ignore_text(text);
  return write_user_file(dir, "ignore", fs::kMaxIgnoreFileBytes, text, unread, true, "ignore rules");
}

}  // namespace kv::storage
