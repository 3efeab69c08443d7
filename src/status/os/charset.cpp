/*
 * Reads the codeset of the environment's locale and, when that locale could be set, puts LC_CTYPE
 * back to "C" before returning.
 */
#include "status/os/charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "core/text.h"

bool localeIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;  // an unknown locale is C
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 =
      codeset != nullptr && (equalFoldASCII(codeset, "UTF-8") || equalFoldASCII(codeset, "utf8"));
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}
