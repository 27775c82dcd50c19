// Feeds arbitrary bytes to the browser host as a stream from the browser or a program: the first
// byte sets the size of the pieces the stream arrives in, the rest is cut into frames and each
// frame's message checked. A message the check passes must be one JSON object whose "id" is the one
// the check found; no message may be larger than the cap, nor come after a length above it.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "browser/host/relay.h"
#include "browser/link/link_wire.h"
#include "heap_budget.h"

namespace {

void CheckPassed(std::string_view message) {
  const std::optional<kelvane::link::MessageFacts> facts = kelvane::link::CheckMessage(message);
  if (!facts) return;
  const nlohmann::json doc = nlohmann::json::parse(message);  // throws, and so fails, if it is no JSON
  if (!doc.is_object()) __builtin_trap();
  const auto id = doc.find("id");
  const bool integer = id != doc.end() && id->is_number_integer() &&
                       !(id->is_number_unsigned() && id->get<std::uint64_t>() > INT64_MAX);
  if (integer != facts->id.has_value() || (integer && id->get<std::int64_t>() != *facts->id)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvane::link;
  if (size == 0) return 0;
  const kelvane::fuzz::HeapPeak heap;
  const std::size_t piece = data[0] + 1u;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  CheckPassed(stream);
  FrameReader reader;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::string_view arrived = stream.substr(at, piece);
    reader.Append(arrived.data(), arrived.size());
    while (std::optional<std::string> message = reader.Next()) {
      if (message->size() > kMaxMessage || reader.TooLarge()) __builtin_trap();
      CheckPassed(*message);
    }
  }
  heap.Check(size, 8, 64 * 1024);
  return 0;
}
