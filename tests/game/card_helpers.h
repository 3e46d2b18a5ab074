// Small builders for card tests: cards as the shuffle makes them, piles laid out by hand, and
// the message rows of a screen.
#ifndef TANDRELLE_TESTS_GAME_CARD_HELPERS_H
#define TANDRELLE_TESTS_GAME_CARD_HELPERS_H

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "solitare.h"
#include "visit.h"

namespace cards {

// Suits by letter: 'H' 'D' 'C' 'S'; the record carries the glyph in force (as at shuffle time).
inline tCards Make(int rank, char suit, bool faceUp = true) {
  tCards card{};
  char glyph = suit == 'H'   ? gcHeartChar
               : suit == 'D' ? gcDiamondChar
               : suit == 'C' ? gcClubChar
                             : gcSpadeChar;
  const char *rankText[] = {"", "A", "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K"};
  card.iCardValue = (int16_t)rank;
  card.iCardColour = (suit == 'H' || suit == 'D') ? 0 : 1;
  card.iCardSuit = glyph;
  card.bCardFaceUp = faceUp ? 1 : 0;
  std::snprintf(card.szCardFace, sizeof card.szCardFace, "%s%c", rankText[rank], glyph);
  std::snprintf(card.szODColour, sizeof card.szODColour, "%s",
                card.iCardColour == 0 ? "`red white`" : "`black white`");
  return card;
}

// The face text of a card, for expected messages.
inline std::string Face(int rank, char suit) { return Make(rank, suit).szCardFace; }

struct Table {
  std::vector<tCards> deck = std::vector<tCards>(DECK_SLOTS);
  std::vector<tCards> columns = std::vector<tCards>(COLUMN_COUNT * PILE_SLOTS);
  std::vector<tCards> suits = std::vector<tCards>(SUIT_COUNT * PILE_SLOTS);

  tCards *column(int c) { return &columns[c * PILE_SLOTS]; }
  tCards *pile(int s) { return &suits[s * PILE_SLOTS]; }
  void set(tCards *pile, std::initializer_list<tCards> cardsFromSlot0) {
    std::memset(pile, 0, PILE_SLOTS * sizeof(tCards));
    int i = 0;
    for (const tCards &c : cardsFromSlot0) pile[i++] = c;
  }
  bool operator==(const Table &o) const {
    auto same = [](const std::vector<tCards> &a, const std::vector<tCards> &b) {
      return std::memcmp(a.data(), b.data(), a.size() * sizeof(tCards)) == 0;
    };
    return same(deck, o.deck) && same(columns, o.columns) && same(suits, o.suits);
  }
};

// A pile from slot 0 as rank and suit letter, face-down cards in brackets: "[9s] 8h 7c".
// Slots after the first empty one must be empty too; anything there shows as "|gap|".
inline std::string Describe(const tCards *pile) {
  static const tCards kEmpty{};
  std::string out;
  int i = 0;
  for (; i < PILE_SLOTS && pile[i].iCardValue > 0; i++) {
    if (!out.empty()) out += ' ';
    std::string face = pile[i].szCardFace;
    face.pop_back();
    int suit = pile[i].iCardSuit;
    face += suit >= 3 && suit <= 6 ? "hdcs"[suit - 3] : (char)(suit | 0x20);
    out += pile[i].bCardFaceUp ? face : "[" + face + "]";
  }
  for (; i < PILE_SLOTS; i++) {
    if (std::memcmp(&pile[i], &kEmpty, sizeof kEmpty) != 0) return out + " |gap|";
  }
  return out;
}

// A screen row without the blanks around it.
inline std::string Row(const visit::Snapshot &s, int row) {
  std::string text = s.text(row);
  size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

}  // namespace cards

#endif
