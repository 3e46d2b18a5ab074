#include "curses_replay.h"

#include <fcntl.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cp437.h"
// Last: its macros (move, clear, erase...) would rewrite the door's names above.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

namespace bench {

namespace {

// The 65 pairs are curses's reserved pair 0 and the 64 that pair_of() numbers.
const char kTerminfo[] =
    "tandrelle-bbs|common subset of BBS ANSI terminals with bce,\n"
    "\tam, bce, msgr,\n"
    "\tcolors#8, cols#80, lines#24, ncv#0, pairs#65,\n"
    "\tblink=\\E[5m, bold=\\E[1m, clear=\\E[2J\\E[H, cr=\\r,\n"
    "\tcub=\\E[%p1%dD, cub1=^H, cud=\\E[%p1%dB, cud1=^J,\n"
    "\tcuf=\\E[%p1%dC, cuf1=\\E[C, cup=\\E[%i%p1%d;%p2%dH,\n"
    "\tcuu=\\E[%p1%dA, cuu1=\\E[A, el=\\E[K, home=\\E[H, ind=^J,\n"
    "\tsetab=\\E[4%p1%dm, setaf=\\E[3%p1%dm, sgr0=\\E[0m,\n";

// The same with both colours of a pair in one sequence: the pair number is 1 + fg + 8 bg
// (ANSI colour numbers), taken apart by terminfo's arithmetic.
const char kTerminfoPairs[] =
    "tandrelle-bbs|common subset of BBS ANSI terminals with bce,\n"
    "\tam, bce, msgr,\n"
    "\tcolors#8, cols#80, lines#24, ncv#0, pairs#65,\n"
    "\tblink=\\E[5m, bold=\\E[1m, clear=\\E[2J\\E[H, cr=\\r,\n"
    "\tcub=\\E[%p1%dD, cub1=^H, cud=\\E[%p1%dB, cud1=^J,\n"
    "\tcuf=\\E[%p1%dC, cuf1=\\E[C, cup=\\E[%i%p1%d;%p2%dH,\n"
    "\tcuu=\\E[%p1%dA, cuu1=\\E[A, el=\\E[K, home=\\E[H, ind=^J,\n"
    "\tscp=\\E[3%p1%{1}%-%{8}%m%d;4%p1%{1}%-%{8}%/%dm, sgr0=\\E[0m,\n";

// Indexed by the attribute's three colour bits, where 1 is blue and 4 is red; curses numbers those
// two the other way round.
const short kAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                        COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

double cpu_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

short pair_of(uint8_t attr) {
  return static_cast<short>(1 + kAnsi[attr & 7] + 8 * kAnsi[(attr >> 4) & 7]);
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bytes of ncurses's UTF-8 output with every non-ASCII character counted as one byte, as a
// CP437 terminal would be sent it. Counts characters outside CP437 in `strange`.
size_t cp437_length(const std::string &s, size_t &strange) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len > 1) {
      // The mask keeps the lead byte's payload: for E2 96 88, len is 3 and 0x7F >> 3 leaves 2,
      // which the loop extends to U+2588, counted as one byte.
      uint32_t cp = b & (0x7F >> len);
      for (size_t k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      if (door::cp437_from_unicode(cp) < 0) ++strange;
    }
    i += len;
    ++n;
  }
  return n;
}

}  // namespace

const char *curses_terminfo(bool pairs) { return pairs ? kTerminfoPairs : kTerminfo; }

const char *CursesSetup::name() const {
  if (pairs) return fair ? "pairs, blanks as the window's" : "pairs, blanks as drawn";
  return fair ? "setaf/setab, blanks as the window's" : "setaf/setab, blanks as drawn";
}

CursesRun curses_bytes(const std::vector<Picture> &pics, const std::vector<bool> &trust_nothing,
                       const std::vector<int> &cleared, CursesSetup setup) {
  const bool fair = setup.fair;
  CursesRun run;
  char tmpl[] = "/tmp/economy-curses-XXXXXX";
  const char *dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    run.error = "no temporary directory";
    return run;
  }
  std::string d = dir;
  {
    std::ofstream src(d + "/bbs.ti");
    src << curses_terminfo(setup.pairs);
  }
  std::string cmd =
      std::string(TIC_PROGRAM) + " -o '" + d + "' '" + d + "/bbs.ti' 2>'" + d + "/tic.err'";
  if (std::system(cmd.c_str()) != 0) {
    run.error = "tic failed: " + slurp(d + "/tic.err");
    std::filesystem::remove_all(d);
    return run;
  }
  setenv("TERMINFO", d.c_str(), 1);
  std::string old_locale = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    run.error = "no C.UTF-8 locale";
    std::filesystem::remove_all(d);
    return run;
  }

  std::string out_path = d + "/out";
  FILE *out = std::fopen(out_path.c_str(), "w+");
  FILE *in = std::fopen("/dev/null", "r");
  SCREEN *sp = out && in ? newterm("tandrelle-bbs", out, in) : nullptr;
  if (sp == nullptr) {
    run.error = "newterm failed";
  } else {
    set_term(sp);
    start_color();
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg)
        init_pair(pair_of(static_cast<uint8_t>(fg | bg << 4)), kAnsi[fg], kAnsi[bg]);
    nonl();
    typeahead(-1);
    idlok(stdscr, FALSE);
    scrollok(stdscr, FALSE);

    std::vector<off_t> ends;
    double spent = 0;
    uint8_t window = 7;  // the window's background colour: the last clear's
    for (size_t i = 0; i < pics.size(); ++i) {
      double t0 = cpu_seconds();
      const Picture &p = pics[i];
      if (i < cleared.size() && cleared[i] >= 0) {
        window = static_cast<uint8_t>(cleared[i]);
        attr_t wa = ((window & 0x08) ? A_BOLD : 0) | ((window & 0x80) ? A_BLINK : 0);
        wbkgdset(stdscr, ' ' | COLOR_PAIR(pair_of(window)) | (fair ? wa : 0));
      }
      for (int r = 1; r <= kRows; ++r)
        for (int c = 1, left = -1; c <= kCols; ++c) {
          const door::Cell &x = p.at(r, c);
          bool space = door::is_blank(x.ch);
          wchar_t wch[2] = {space ? L' ' : static_cast<wchar_t>(door::kCp437Unicode[x.ch]), 0};
          uint8_t drawn = x.attr;
          if (fair && space) {
            // A blank in the window's background is the window's own blank, which ncurses
            // may erase instead of writing; any other takes the colour of the cell on its
            // left when that has the same background, so that no colour change is needed.
            if (left >= 0 && ((left ^ x.attr) & 0x70) == 0) {
              drawn = static_cast<uint8_t>(left);
            } else if ((x.attr & 0x70) == (window & 0x70)) {
              drawn = window;
            }
          }
          left = drawn;
          attr_t a = ((drawn & 0x08) ? A_BOLD : 0) | ((drawn & 0x80) ? A_BLINK : 0);
          short pair = pair_of(drawn);
          cchar_t cc;
          setcchar(&cc, wch, a, pair, nullptr);
          // The last cell of the screen reports an error for the cursor it cannot advance;
          // the cell itself is set.
          mvwadd_wch(stdscr, r - 1, c - 1, &cc);
        }
      if (i < trust_nothing.size() && trust_nothing[i]) clearok(curscr, TRUE);
      if (p.row != 0) {
        leaveok(stdscr, FALSE);
        wmove(stdscr, p.row - 1, p.col - 1);
      } else {
        leaveok(stdscr, TRUE);
      }
      CALLGRIND_TOGGLE_COLLECT;
      wrefresh(stdscr);
      CALLGRIND_TOGGLE_COLLECT;
      std::fflush(out);
      spent += cpu_seconds() - t0;
      ends.push_back(lseek(fileno(out), 0, SEEK_END));
    }
    run.seconds = spent;
    std::string all = slurp(out_path);
    size_t strange = 0;
    off_t from = 0;
    for (off_t e : ends) {
      std::string part = all.substr(static_cast<size_t>(from), static_cast<size_t>(e - from));
      run.bytes.push_back(cp437_length(part, strange));
      run.utf8_bytes.push_back(part.size());
      run.output.push_back(part);
      from = e;
    }
    if (strange > 0) run.error = std::to_string(strange) + " characters outside CP437 in output";
    endwin();
    delscreen(sp);
  }
  if (out) std::fclose(out);
  if (in) std::fclose(in);
  std::setlocale(LC_ALL, old_locale.c_str());
  unsetenv("TERMINFO");
  std::error_code ec;
  std::filesystem::remove_all(d, ec);
  return run;
}

}  // namespace bench
