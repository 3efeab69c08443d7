#ifndef ZENTOR_USAGE_STATUS_OS_CHARSET_H_
#define ZENTOR_USAGE_STATUS_OS_CHARSET_H_

// Whether the user's locale (LC_ALL, LC_CTYPE, LANG) has UTF-8 for its
// character set; read once, and the program's own locale is left as "C".
bool localeIsUtf8();

#endif  // ZENTOR_USAGE_STATUS_OS_CHARSET_H_
