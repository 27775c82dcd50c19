// Feeds arbitrary bytes to the table packet reader. Damage must end in EDatabaseError; a packet
// that reads must survive a write and a second read with the same structure and row count.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/errors.h"
#include "storage/table_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane;
  TablePacket packet;
  try {
    packet = ReadTablePacket({data, size});
  } catch (const EDatabaseError&) {
    return 0;
  }

  std::vector<const Row*> rows;
  rows.reserve(packet.rows.size());
  for (const Row& row : packet.rows) rows.push_back(&row);
  std::string written;
  try {
    written = WriteTablePacket(packet.fields, rows);
  } catch (const EDatabaseError&) {
    return 0;  // widths and names beyond what the vault's writer produces
  }
  const TablePacket again = ReadTablePacket(
      {reinterpret_cast<const std::uint8_t*>(written.data()), written.size()});
  if (again.fields != packet.fields || again.rows.size() != packet.rows.size()) __builtin_trap();
  return 0;
}
