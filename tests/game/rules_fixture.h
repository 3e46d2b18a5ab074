// A visit in which the rules are called directly on hand-made piles. A refusal waits for a
// key, so every call has one ready; what the refusal showed is kept.
#ifndef TANDRELLE_TESTS_GAME_RULES_FIXTURE_H
#define TANDRELLE_TESTS_GAME_RULES_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "card_helpers.h"
#include "door.h"
#include "visit.h"

class RulesTest : public ::testing::Test {
 public:
  explicit RulesTest(visit::SessionOptions options = {}) : session(options) {}

  // Runs the rule; afterwards waited() tells whether it stopped for a key and message() what
  // row 23 showed then.
  int Call(const std::function<int()> &rule) {
    size_t before = session.waits().size();
    session.type("x");
    int result = -1;
    EXPECT_TRUE(session.run([&] {
      // The harness records a wait only when the screen changed: number every call.
      od_set_cursor(1, 1);
      od_printf("call %d", ++calls_);
      result = rule();
    })) << "the visit ended inside the rule";
    waits_ = session.waits().size() - before;
    message_ = waits_ > 0 ? cards::Row(session.waits().back(), 23) : "";
    keyLine_ = waits_ > 0 ? cards::Row(session.waits().back(), 24) : "";
    return result;
  }
  size_t waited() const { return waits_; }
  const std::string &message() const { return message_; }
  const std::string &keyLine() const { return keyLine_; }

  visit::Session session;
  cards::Table table;

 private:
  size_t waits_ = 0;
  int calls_ = 0;
  std::string message_, keyLine_;
};

// Restores the suit glyphs a test switched to letters.
struct LetterGlyphs {
  char saved[4] = {gcHeartChar, gcDiamondChar, gcClubChar, gcSpadeChar};
  LetterGlyphs() {
    gcHeartChar = 'h';
    gcDiamondChar = 'd';
    gcClubChar = 'c';
    gcSpadeChar = 's';
  }
  ~LetterGlyphs() {
    gcHeartChar = saved[0];
    gcDiamondChar = saved[1];
    gcClubChar = saved[2];
    gcSpadeChar = saved[3];
  }
};

#endif
