// Feeds arbitrary bytes to the readers of the league's files, as a mailer may deliver them: a
// record file, a packet, a table, LEAGUE.DAT. No reader may crash or take more than the file's
// limit, and whatever one accepts is written back byte for byte: the formats have one text for
// each content, so a file that reads differently from its text would be read differently by
// another board.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "leaguework.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  tLeagueRecord record;
  if (SolitLeagueParseRecordFile(bytes, &record) && SolitLeagueRecordLine(&record) != bytes)
    std::abort();
  tLeaguePacket packet;
  if (SolitLeagueParsePacket(bytes, &packet).empty() && SolitLeaguePacketText(packet) != bytes)
    std::abort();
  tLeagueTableFile table;
  if (SolitLeagueParseTable(bytes, &table).empty() && SolitLeagueTableText(table) != bytes)
    std::abort();
  tLeagueState state;
  if (SolitLeagueParseState(bytes, &state).empty() && SolitLeagueStateText(state) != bytes)
    std::abort();
  return 0;
}
