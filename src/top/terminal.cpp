/*
 * Loads terminfo for standard output just to look for cup, and frees it before curses starts.
 */
#include "top/terminal.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

bool canPlaceCursor() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
  const char* cup = tigetstr("cup");
  const bool can = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return can;
}
