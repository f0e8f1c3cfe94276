#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <optional>

#include "host/terminal/locale_encoding.h"

namespace vortim {
namespace {

std::string folded(const std::string& codeset) {
  std::string out;
  for (char c : codeset) {
    if (c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool isAsciiCodeset(const std::string& codeset) {
  std::string name = folded(codeset);
  return name == "ansix3.41968" || name == "ascii" || name == "usascii" || name.empty();
}

// The characters of the bytes 0x80-0xFF in `codeset`, through iconv.
std::optional<InputEncoding> singleByteEncoding(const std::string& codeset) {
  iconv_t converter = iconv_open("UTF-32LE", codeset.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  InputEncoding encoding;
  encoding.kind = InputEncoding::Kind::SingleByte;
  for (std::size_t i = 0; i < encoding.upperHalf.size(); ++i) {
    char byte = static_cast<char>(0x80 + i);
    unsigned char character[8] = {};
    char* in = &byte;
    std::size_t inLeft = 1;
    char* out = reinterpret_cast<char*>(character);
    std::size_t outLeft = sizeof character;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // A byte that starts a longer character, or is none, stays 0: refused.
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) continue;
    if (sizeof character - outLeft != 4) continue;
    encoding.upperHalf[i] =
        static_cast<char32_t>(character[0]) | static_cast<char32_t>(character[1]) << 8 |
        static_cast<char32_t>(character[2]) << 16 | static_cast<char32_t>(character[3]) << 24;
  }
  iconv_close(converter);
  return encoding;
}

}  // namespace

bool isUtf8Codeset(const std::string& codeset) { return folded(codeset) == "utf8"; }

InputEncoding inputEncodingFor(const std::string& codeset) {
  if (isUtf8Codeset(codeset)) return InputEncoding::utf8();
  // A locale that names nothing past ASCII says nothing of the terminal:
  // nearly every one sends UTF-8 today, an older one Latin-1.
  if (isAsciiCodeset(codeset)) return InputEncoding::latin1(InputEncoding::Kind::Utf8OrSingleByte);
  if (std::optional<InputEncoding> encoding = singleByteEncoding(codeset)) return *encoding;
  InputEncoding unknown;
  unknown.kind = InputEncoding::Kind::SingleByte;
  return unknown;
}

std::string localeCodeset() {
  // Only the codeset is wanted: LC_CTYPE is put back so that the character
  // classes of the rest of the program stay those of the C locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string previous = current ? current : "C";
  std::string codeset = "ANSI_X3.4-1968";
  if (std::setlocale(LC_CTYPE, "") != nullptr) codeset = nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, previous.c_str());
  return codeset;
}

}  // namespace vortim
