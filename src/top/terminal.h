#ifndef ZENTOR_USAGE_TOP_TERMINAL_H_
#define ZENTOR_USAGE_TOP_TERMINAL_H_

// Whether the terminal on standard output can place the cursor, which a
// screen needs: TERM=dumb cannot, nor can one terminfo does not know. Apart
// from the rest because terminfo's header defines names like `columns`.
bool canPlaceCursor();

#endif  // ZENTOR_USAGE_TOP_TERMINAL_H_
