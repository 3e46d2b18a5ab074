#include "e2e_support.h"

#include <arpa/inet.h>
#include <elf.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace e2e {

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

bool on_path(const std::string &tool) {
  const char *path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':'))
    if (!d.empty() && access((d + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/tandrelle-e2e-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void install_program(const std::string &dir, const std::string &config) {
  std::filesystem::copy_file(TANDRELL_BINARY, dir + "/tandrell",
                             std::filesystem::copy_options::overwrite_existing);
  write_file(dir + "/TANDRELL.CFG", config);
}

Children::~Children() { kill_all(); }

pid_t Children::spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      const std::string &log) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    int null_fd = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null_fd, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);
    groups_.push_back(pid);
  }
  return pid;
}

void Children::kill_all() {
  for (pid_t g : groups_) kill(-g, SIGKILL);
  for (pid_t g : groups_) waitpid(g, nullptr, 0);
  groups_.clear();
}

std::string run(const std::vector<std::string> &argv, int *status, bool capture) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    // What the command leaves running (a tmux server) must not hold the pipe open.
    dup2(capture ? out[1] : null_fd, 1);
    dup2(null_fd, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (status != nullptr) *status = st;
  return text;
}

std::string faketime_library() {
  // The program's word size decides which library the dynamic loader would accept.
  std::ifstream in(TANDRELL_BINARY, std::ios::binary);
  unsigned char ident[EI_NIDENT] = {};
  in.read(reinterpret_cast<char *>(ident), sizeof ident);
  const char *lib = ident[EI_CLASS] == ELFCLASS32
                        ? "/usr/lib/i386-linux-gnu/faketime/libfaketime.so.1"
                        : "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
  return access(lib, R_OK) == 0 ? lib : "";
}

std::string faketime_setting(time_t start, int rate) {
  struct tm tm;
  gmtime_r(&start, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "@%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf) + " x" + std::to_string(rate);
}

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

bool wait_listening(int port, int timeout_ms) {
  char want[16];
  std::snprintf(want, sizeof want, ":%04X", port);
  int64_t end = now_ms() + timeout_ms;
  while (now_ms() < end) {
    // A probe connection would use up the listener's one accept: read the kernel's table.
    for (const std::string &line : lines_of(slurp("/proc/net/tcp"))) {
      std::istringstream f(line);
      std::string sl, local, remote, st;
      f >> sl >> local >> remote >> st;
      if (local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0 && st == "0A")
        return true;
    }
    poll(nullptr, 0, 20);
  }
  return false;
}

// ---- Screens -------------------------------------------------------------------------------

namespace {

std::u32string decode_utf8(const std::string &s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out += cp;
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string encode_utf8(const std::u32string &s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

char32_t Screen::at(int row, int col) const {
  if (row < 1 || row > static_cast<int>(rows.size()) || col < 1 || col > 80) return U' ';
  return rows[row - 1][col - 1];
}

std::string Screen::text(int row) const {
  if (row < 1 || row > static_cast<int>(rows.size())) return "";
  std::u32string r = rows[row - 1];
  while (!r.empty() && r.back() == U' ') r.pop_back();
  return encode_utf8(r);
}

bool Screen::contains(const std::string &utf8) const { return find_row(utf8) != 0; }

int Screen::find_row(const std::string &utf8) const {
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r)
    if (text(r).find(utf8) != std::string::npos) return r;
  return 0;
}

std::string Screen::dump() const {
  std::string out;
  for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
    char num[8];
    std::snprintf(num, sizeof num, "%2d|", r % 100);
    out += num + text(r) + "\n";
  }
  return out;
}

Screen screen_of(const std::string &capture) {
  Screen s;
  for (const std::string &line : lines_of(capture)) {
    std::u32string r = decode_utf8(line);
    r.resize(80, U' ');
    s.rows.push_back(r);
  }
  while (s.rows.size() < 25) s.rows.push_back(std::u32string(80, U' '));
  return s;
}

Tmux::Tmux(const std::string &dir)
    : dir_(dir), socket_(dir + "/tmux.sock"), conf_(dir + "/tmux.conf") {
  write_file(conf_,
             "set -g status off\n"
             "set -g default-shell /bin/sh\n"
             "set -g history-limit 0\n");
}

Tmux::~Tmux() { run(cmd({"kill-server"}), nullptr, false); }

std::vector<std::string> Tmux::cmd(std::vector<std::string> args) const {
  // -u: the panes are UTF-8 terminals whatever the test's locale.
  std::vector<std::string> all = {"tmux", "-u", "-S", socket_, "-f", conf_};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

void Tmux::start(const std::string &session, const std::string &cwd, const std::string &command,
                 const std::string &raw_log) {
  // The program waits for a line until the pane's output is being recorded.
  // A pane that outlives a killed test ends by itself, and the server with its last pane.
  status_[session] = dir_ + "/" + session + ".status";
  run(cmd({"new-session", "-d", "-x", "80", "-y", "25", "-s", session,
           "read go; cd '" + cwd + "' && timeout --foreground -k 5 100 " + command +
               "; echo $? > '" + status_[session] + "'; sleep 30"}),
      nullptr, false);
  run(cmd({"pipe-pane", "-t", session, "-o", "cat >> '" + raw_log + "'"}));
  run(cmd({"send-keys", "-t", session, "Enter"}));
}

void Tmux::type(const std::string &session, const std::string &text) {
  run(cmd({"send-keys", "-t", session, "-l", text}));
}

Screen Tmux::screen(const std::string &session) {
  return screen_of(run(cmd({"capture-pane", "-p", "-t", session})));
}

bool Tmux::wait(const std::string &session, const std::function<bool(const Screen &)> &pred,
                int timeout_ms, Screen *last) {
  int64_t end = now_ms() + timeout_ms;
  for (;;) {
    Screen s = screen(session);
    bool ok = pred(s);
    if (last != nullptr) *last = s;
    if (ok) return true;
    if (now_ms() >= end) return false;
    poll(nullptr, 0, 40);
  }
}

bool Tmux::wait_text(const std::string &session, const std::string &text, int timeout_ms,
                     Screen *last) {
  return wait(
      session, [&](const Screen &s) { return s.contains(text); }, timeout_ms, last);
}

int Tmux::exit_status(const std::string &session) {
  std::string text = slurp(status_[session]);
  if (text.empty() || text.back() != '\n') return -1;
  return std::atoi(text.c_str());
}

// ---- Cards ---------------------------------------------------------------------------------

namespace {

const char32_t kSuitGlyphs[4] = {U'\u2665', U'\u2666', U'\u2663', U'\u2660'};

int suit_of_glyph(char32_t g) {
  for (int s = 0; s < 4; ++s)
    if (kSuitGlyphs[s] == g) return s;
  return -1;
}

Card card_of(const tCards &c) {
  Card k;
  if (c.iCardValue > 0) {
    k.rank = c.iCardValue;
    k.suit = c.iCardSuit - 3;
  }
  return k;
}

int rank_of(const std::u32string &t) {
  if (t == U"A") return 1;
  if (t == U"J") return 11;
  if (t == U"Q") return 12;
  if (t == U"K") return 13;
  if (t == U"10") return 10;
  if (t.size() == 1 && t[0] >= U'2' && t[0] <= U'9') return static_cast<int>(t[0] - U'0');
  return 0;
}

// A rank and a suit glyph read from cells, with the box lines around them left out.
Card parse_cells(const Screen &s, int row, int col, int n) {
  std::u32string rank;
  for (int c = col; c < col + n; ++c) {
    char32_t ch = s.at(row, c);
    int suit = suit_of_glyph(ch);
    if (suit >= 0) {
      Card k;
      k.rank = rank_of(rank);
      k.suit = k.rank > 0 ? suit : -1;
      return k.rank > 0 ? k : Card{};
    }
    if (ch != U'\u2500' && ch != U'\u2514' && ch != U'\u250C' && ch != U'\u2510') rank += ch;
  }
  return Card{};
}

int column_x(int column) { return 17 + 7 * (column - 1); }

// The bottom row of the last card painted in full in a stack at column x, rows first..last.
Card stack_bottom(const Screen &s, int x, int first, int last) {
  for (int r = last; r >= first; --r)
    if (s.at(r, x) == U'\u2514') return parse_cells(s, r, x + 1, 4);
  return Card{};
}

}  // namespace

std::string Card::name() const {
  static const char *const kRanks[14] = {"?", "A", "2", "3",  "4", "5", "6",
                                         "7", "8", "9", "10", "J", "Q", "K"};
  static const char *const kSuits[4] = {"h", "d", "c", "s"};
  if (rank < 1 || rank > 13 || suit < 0 || suit > 3) return "none";
  return std::string(kRanks[rank]) + kSuits[suit];
}

Card Deal::bottom(int column) const { return card_of(columns[PILE_SLOTS * column + column - 1]); }

Card Deal::under(int column) const {
  return column < 2 ? Card{} : card_of(columns[PILE_SLOTS * column + column - 2]);
}

Card Deal::heap(int slot) const { return card_of(deck[slot]); }

Deal deal_of(unsigned seed) {
  Deal d;
  d.seed = seed;
  std::memset(d.deck, 0, sizeof d.deck);
  std::memset(d.columns, 0, sizeof d.columns);
  srand(seed);
  ShuffleCards(d.deck);
  SolitDealCards(d.deck, d.columns);
  return d;
}

unsigned seed_at(time_t t) { return static_cast<unsigned>(t & 0xFFFF); }

namespace {

std::string signature(const Deal &d) {
  std::string s;
  for (int c = 1; c <= 7; ++c) s += d.bottom(c).name() + " ";
  return s;
}

}  // namespace

time_t find_start(time_t from, int window, const std::function<bool(const Deal &)> &wanted) {
  std::vector<signed char> ok(65536, -1);
  auto good = [&](unsigned seed) {
    if (ok[seed] < 0) ok[seed] = wanted(deal_of(seed)) ? 1 : 0;
    return ok[seed] == 1;
  };
  for (time_t t = from; t < from + 65536; ++t) {
    bool all = true;
    std::set<std::string> seen;
    for (int d = 0; d < window && all; ++d) {
      unsigned seed = seed_at(t + d);
      all = good(seed) && seen.insert(signature(deal_of(seed))).second;
    }
    if (all) return t;
  }
  return 0;
}

Card card_at(const Screen &s, int row, int col) { return parse_cells(s, row, col, 5); }

Card column_bottom(const Screen &s, int column) { return stack_bottom(s, column_x(column), 3, 24); }

Card discard_top(const Screen &s) { return stack_bottom(s, 5, 8, 12); }

bool column_empty(const Screen &s, int column) { return s.at(3, column_x(column)) == U'\u2591'; }

Card suit_top(const Screen &s, int pile) { return card_at(s, 3 + 4 * pile, 71); }

bool identify(const Screen &s, time_t start, int window, Deal *found) {
  Card shown[8];
  for (int c = 1; c <= 7; ++c) shown[c] = column_bottom(s, c);
  for (int d = 0; d < window; ++d) {
    Deal deal = deal_of(seed_at(start + d));
    bool same = true;
    for (int c = 1; c <= 7 && same; ++c) same = deal.bottom(c) == shown[c];
    if (same) {
      *found = deal;
      return true;
    }
  }
  return false;
}

bool first_move(const Deal &d, bool must_score, Move *m) {
  auto fits = [](const Card &k, const Card &onto) {
    return k.rank == onto.rank - 1 && k.red() != onto.red();
  };
  // Onto the suit piles: an Ace at the foot of a column, or turned up from the heap.
  for (int c = 1; c <= 7; ++c)
    if (d.bottom(c).rank == 1) return *m = Move{0, c, 8, d.bottom(c)}, true;
  for (int k = 1; k <= 8; ++k)
    if (d.heap(24 - 3 * k).rank == 1) return *m = Move{k, 0, 8, d.heap(24 - 3 * k)}, true;
  if (must_score) return false;
  for (int a = 1; a <= 7; ++a)
    for (int b = 1; b <= 7; ++b)
      if (a != b && fits(d.bottom(a), d.bottom(b))) return *m = Move{0, a, b, d.bottom(a)}, true;
  for (int k = 1; k <= 8; ++k)
    for (int b = 1; b <= 7; ++b)
      if (fits(d.heap(24 - 3 * k), d.bottom(b)))
        return *m = Move{k, 0, b, d.heap(24 - 3 * k)}, true;
  return false;
}

}  // namespace e2e
