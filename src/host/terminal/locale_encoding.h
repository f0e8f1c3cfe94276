// How the terminal sends characters past ASCII, taken from the locale's
// character set (LC_CTYPE, as nl_langinfo(CODESET) names it).
#pragma once

#include <string>

#include "host/keys/key_decoder.h"

namespace vortim {

// The encoding of the character set named `codeset`: UTF-8; for ASCII
// alone (the C and POSIX locales), UTF-8 where the bytes form it and
// Latin-1 otherwise; for any other character set, its bytes one by one (a
// byte that is no character there, as in a multibyte set, is refused).
InputEncoding inputEncodingFor(const std::string& codeset);

// The character set of the environment's locale, without changing the
// program's own (which stays "C").
std::string localeCodeset();

// True when `codeset` names UTF-8.
bool isUtf8Codeset(const std::string& codeset);

}  // namespace vortim
