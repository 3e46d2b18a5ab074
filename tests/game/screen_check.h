// Screen assertions for the table tests: a run of cells compared by text and attribute, the
// failing row printed whole.
#ifndef TANDRELLE_TESTS_GAME_SCREEN_CHECK_H
#define TANDRELLE_TESTS_GAME_SCREEN_CHECK_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "visit.h"

namespace screen {

// A CP437 row made printable: bytes outside 32..126 as \xNN.
inline std::string show(const std::string &s) {
  std::string out;
  for (unsigned char ch : s) {
    if (ch >= 32 && ch < 127) {
      out += (char)ch;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", ch);
      out += buf;
    }
  }
  return out;
}

// The cells from (row, col) hold `text`, each with attribute `attr` (attr < 0: any colour).
inline ::testing::AssertionResult Cells(const visit::Snapshot &s, int row, int col,
                                        const std::string &text, int attr = -1) {
  std::string got = s.text(row, col, (int)text.size());
  if (got != text)
    return ::testing::AssertionFailure()
           << "row " << row << " col " << col << ": \"" << show(got) << "\", want \"" << show(text)
           << "\"\n  row " << row << ": " << show(s.text(row));
  if (attr >= 0) {
    for (int i = 0; i < (int)text.size(); i++) {
      if (s.at(row, col + i) != attr) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "row %d col %d: attribute 0x%02X, want 0x%02X", row, col + i,
                      s.at(row, col + i), attr);
        return ::testing::AssertionFailure()
               << buf << "\n  row " << row << ": " << show(s.text(row));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// `n` cells from (row, col) all carry `attr`, whatever their text.
inline ::testing::AssertionResult Attr(const visit::Snapshot &s, int row, int col, int n,
                                       int attr) {
  for (int i = 0; i < n; i++) {
    if (s.at(row, col + i) != attr) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "row %d col %d: attribute 0x%02X, want 0x%02X", row, col + i,
                    s.at(row, col + i), attr);
      return ::testing::AssertionFailure() << buf;
    }
  }
  return ::testing::AssertionSuccess();
}

// Whether a row holds `text` anywhere.
inline bool RowHas(const visit::Snapshot &s, int row, const std::string &text) {
  return s.text(row).find(text) != std::string::npos;
}

// The first snapshot at a wait for input from index `from` on for which `pred` holds, or -1.
inline int FindWait(const std::vector<visit::Snapshot> &waits,
                    const std::function<bool(const visit::Snapshot &)> &pred, int from = 0) {
  for (int i = from; i < (int)waits.size(); i++)
    if (pred(waits[i])) return i;
  return -1;
}

// A whole file, "" when missing (the log, whose name the session makes a full path).
inline std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace screen

#endif
