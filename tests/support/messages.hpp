// The program's messages as they reach standard output: code page 932
// bytes, each after the clearing of the text screen.
#pragma once
#include "support/fixtures.hpp"

#include <string>

namespace messages {

inline const std::string kClear = "\x1b[2J\x1b[1;1H";
inline const std::string kPleaseWait = kClear + cp932("ちょっと待っててください。はい☆ミ");
inline const std::string kCannotWrite =
    kClear + cp932("ディスクに書込みできないみたいです。\r\n"
                   "ディスクの空き容量をチェックしてください。はい☆ミ");
inline const std::string kCannotCreate = kClear + cp932("ファイルがつくれません。はい☆ミ");
inline const std::string kNoFile = kClear + cp932("ファイルがないみたいです。はい☆ミ");
inline const std::string kBadRange = kClear + cp932("範囲指定が変です。はい☆ミ");
inline const std::string kDone = kClear + cp932("おわったみたいです。はい☆ミ");

} // namespace messages
