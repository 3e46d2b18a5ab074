// The four rules pages, shown over the table and taken away again without a redraw.
#include <stdlib.h>
#include <string.h>

#include "conio.h"
#include "door.h"
#include "solitare.h"

namespace {

// The screen buffer od_save_screen fills: 80 x 25 cells of two bytes, and the cursor.
const size_t kScreenBufferBytes = 4004;

// Six blanks before a body line. PageOne prints it three times in a row, which puts the sample
// cards at column 19.
const char *const kIndent = "      ";

// Sets black on cyan for the body text that follows the rule.
const char *const kRule =
    "`black cyan`\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\n\r";

// Each page starts here. The colour is set before the clear, so the page is cleared in it. The
// title line takes a pointer, so -1 goes in through a local and the game's own score stays out of
// it. The last print leaves yellow on cyan for the page's first heading, until Rule switches to
// the body colour.
void PageHead(void) {
  int iNoScore = -1;
  od_set_color(0, 3);
  od_clr_scr();
  SolitTitleLine(&iNoScore);
  od_printf("`bright yellow cyan`\n\r\n\r");
}

// The colour change sits inside the text passed for %s and still takes effect, because od_printf
// reads the mark-up after formatting.
void Rule(void) { od_printf("%s%s", kIndent, kRule); }

// A percent sign in the text prints as it stands, but backtick mark-up in it is acted on. A line
// that switches colour for a key name has to switch back to black on cyan itself, or the following
// lines keep the key's colour.
void Line(const char *pszText) { od_printf("%s%s\n\r", kIndent, pszText); }

// The sample run uses the same glyph variables as the cards, so a caller who got letters for suits
// sees letters here too.
void PageOne(void) {
  const char *s = kIndent;
  PageHead();
  Line("Game Play - Rules and Regulations");
  Rule();
  Line("Tandrelle is played with a standard deck of cards, dealt into");
  Line("seven stacks, which contain from one to seven cards. The final 24");
  Line("cards become the PLAY pile.  The object of the game is to get all");
  Line("the cards into the SUITS column, beginning with ACES (ones) and");
  Line("adding new cards in order of rank and by matching suits.");
  od_printf("\n\r");
  Line("Only the top card in each of the seven stacks may be seen. Cards");
  Line("from the PLAY pile are added to the stacks below the top cards in");
  Line("descending rank and alternating color as follows:");
  od_printf("\n\r");
  od_printf("%s%s%s`red white`Q%c\xC4\xC4\xBF`bright white cyan` = Queen of Hearts\n\r", s, s, s,
            gcHeartChar);
  od_printf("%s%s%s`black white`J%c\xC4\xC4\xBF`bright white cyan` = Jack of Spades\n\r", s, s, s,
            gcSpadeChar);
  // Every card edge is five characters wide. The rank 10 takes two of them, so this row has one
  // line piece fewer than its neighbours.
  od_printf("%s%s%s`red white`10%c\xC4\xBF`bright white cyan` = Ten of Hearts\n\r", s, s, s,
            gcHeartChar);
  od_printf("%s%s%s`black white`9%c\xC4\xC4\xBF`bright white cyan` = Nine of Clubs\n\r", s, s, s,
            gcClubChar);
  od_printf("%s%s%s`red white`8%c\xC4\xC4\xBF`bright white cyan` = Eight of Diamonds\n\r", s, s, s,
            gcDiamondChar);
  // The eight ends the run, with no card lying over it, so it alone gets a middle and a bottom
  // row.
  od_printf("%s%s%s`red white`\xB3 %c \xB3`bright white cyan`\n\r", s, s, s, gcDiamondChar);
  // The literal is split before the 8 because a hex escape takes in every hex digit after it:
  // joined up, the last \xC4 and the 8 would be read as the single escape \xC48.
  od_printf(
      "%s%s%s`red white`\xC0\xC4\xC4"
      "8%c`bright white cyan`\n\r",
      s, s, s, gcDiamondChar);
  SolitHelpWaitForKey();
}

void PageTwo(void) {
  PageHead();
  Line("Game Play continued...");
  Rule();
  Line("Cards in a stack may be moved to another stack if the top card");
  Line("of the FROM stack properly fits the last card of the TO stack.");
  Line("Such a move reveals a new top card for the FROM stack, if");
  Line("available.");
  od_printf("\n\r");
  Line("After a stack location is emptied, only Kings and their attached");
  Line("cards (if any) may be placed in that location.  Cards are moved");
  Line("from the play pile into the discard pile and from there the top");
  Line("card can be moved to other piles if an opportunity arises.");
  // A blank line that also sets the heading colour again; the Rule after the heading returns to
  // the body colour.
  od_printf("`bright yellow cyan`\n\r");
  Line("Refreshing the Screen - Darn those squirels!");
  Rule();
  Line("Should bad phone lines scramble the screen, the `blue cyan`R`black cyan` command");
  Line("(Refresh) will redraw the entire screen.");
  SolitHelpWaitForKey();
}

void PageThree(void) {
  PageHead();
  Line("Moving Cards - Ah, so that's how you do it.");
  Rule();
  Line("Card movement is accomplished by selecting the column you wish");
  Line("to move a card from to the column you want to move it to.  Each");
  Line("column has a number above it or letter to identify it (`blue cyan`0`black cyan` for");
  Line(
      "discard, `blue cyan`1`black cyan`-`blue cyan`7`black cyan` for the main tableau, "
      "`blue cyan`S`black cyan` for Suits and `blue cyan`N`black cyan` or "
      "`blue cyan`SPACE`black cyan` for");
  Line("for the next three cards from the heap pile)");
  od_printf("\n\r");
  Line(
      "You can also move the cursor by using the `blue cyan`<`black cyan` (moves left) and "
      "`blue cyan`>`black cyan`");
  Line("(moves right) and the `blue cyan`ENTER`black cyan` key to select the column.");
  od_printf("\n\r");
  Line("The game allows you to move single cards, partial or complete");
  Line("column piles.  NOTE: You can only move a single card from the");
  Line("heap (Column 0) or to the Suits columns.");
  od_printf("\n\r");
  Line("Cards cannot be moved from the Suits columns once they are there");
  Line("nor can cards be moved to heap piles from the main tableau.");
  od_printf("\n\r");
  Line("There is no limitation on how many times you can flip the heap");
  Line("pile.");
  SolitHelpWaitForKey();
}

void PageFour(void) {
  PageHead();
  Line("Aborting A Move -oops-");
  Rule();
  Line("If you select a card column by mistake you can start the selection");
  Line("again by pressing the `blue cyan`A`black cyan` key");
  od_printf("`bright yellow cyan`\n\r");
  Line("Scoring Points - Fame and Glory");
  Rule();
  Line("Scoring is calculated at one point per card moved to the Suits");
  Line("pile.  If you move all the cards, you also get some bonus points");
  Line("based on how quickly you completed the game, the faster you do it");
  Line("the more points you get.");
  od_printf("`bright yellow cyan`\n\r");
  Line("Quiting the Game - Darn, I got beat again!");
  Rule();
  Line("Press the `blue cyan`Q`black cyan` key for Quit if you desire a new deal or believe the");
  Line("game is hopeless and cannot be won.");
  // The greeting is shown without mark-up, so its colour has to be set here beforehand.
  od_printf("`bright white cyan`\n\r\n\r");

  // The caller's first name: the name up to its first blank, or all of it.
  char szFirstName[37];
  // At most 35 characters and the zero are written, which fits the 37 bytes whatever the length of
  // the name.
  snprintf(szFirstName, sizeof szFirstName, "%.35s", od_control.user_name);
  char *pszBlank = strchr(szFirstName, ' ');
  // A name that begins with a blank becomes empty here, and the greeting then reads "Good Luck,
  // .".
  if (pszBlank != NULL) *pszBlank = '\0';
  char szGreeting[81];
  snprintf(szGreeting, sizeof szGreeting, "Good Luck, %s.", szFirstName);
  // Centred as CenterPrint does, but shown as text: the name is the caller's own.
  int nLen = TrimStr(szGreeting);
  // A four-letter name makes a greeting of 11 + 4 + 1 = 16 characters, which starts at column 40 -
  // 8 = 32.
  od_set_cursor(wherey(), 40 - nLen / 2);
  od_disp_str(szGreeting);
  SolitHelpWaitForKey();
}

}  // namespace

// Blanks row 24 in solid blue, then lets WaitForKey write its white on blue prompt there. The
// cursor goes to column 1 first because od_clr_line clears only from the cursor onwards.
// WaitForKey drops keys typed ahead, so they cannot skip a page.
void SolitHelpWaitForKey(void) {
  od_set_cursor(24, 1);
  od_printf("`blue blue`");
  od_clr_line();
  WaitForKey();
}

// Returns 1 once the saved screen is back, or 0 if it could not be saved or restored. No page is
// drawn until the save has succeeded, since nothing else here could bring the table back.
int SolitHelp(void) {
  void *pScreen = malloc(kScreenBufferBytes);
  // The save is tried only with a buffer in hand. Both failures share the branch below, where free
  // accepts a null pointer.
  if (pScreen == NULL || !od_save_screen(pScreen)) {
    od_log_write((char *)"SolitHelp: Couldn't save screen to buffer.");
    od_printf("ERROR: Couldn't save screen to buffer.\n\r");
    WaitForKey();
    free(pScreen);
    return 0;
  }
  PageOne();
  PageTwo();
  PageThree();
  PageFour();
  // The result is kept first so that the buffer is released whether or not the restore worked.
  int iResult = od_restore_screen(pScreen) ? 1 : 0;
  free(pScreen);
  return iResult;
}
