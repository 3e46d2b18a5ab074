// The sysop's local screen, as the DOS run time's console calls offered it.
//
// These write straight into the door's screen model without any colour mark-up. Row 25 is the
// sysop's own: it is shown on the console and never sent to the caller. The cursor and the text
// colours here are the door's own (the local screen follows the caller's screen).
#ifndef TANDRELLE_CONIO_H
#define TANDRELLE_CONIO_H

#ifdef __cplusplus
extern "C" {
#endif

// Moves the cursor to column x, row y (both from 1); positions outside the window are ignored.
void gotoxy(int x, int y);
// Column and row of the cursor, from 1.
int wherex(void);
int wherey(void);
// Sets the foreground (0-15) or background (0-7) used by cprintf.
void textcolor(int nColor);
void textbackground(int nColor);
// Sets the text window; this console only knows the whole screen, 1,1 to 80,25.
void window(int left, int top, int right, int bottom);
// Formats like printf and writes the text at the cursor; it stops at the window's last column
// rather than scrolling the screen.
int cprintf(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));
// A plain timed wait of the given milliseconds through the door's clock; reads no keys.
void delay(unsigned int nMilliseconds);

#ifdef __cplusplus
}
#endif

#endif
