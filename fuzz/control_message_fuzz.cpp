// One message as the control socket receives it, header and all, against a daemon that has
// rules, questions and endpoints. Promises checked besides staying inside the buffers:
//  - a message shorter than its header gets no reply (the client is dropped);
//  - a reply leads with the count of the bytes that follow, never more than were asked for.
#include <cstdint>
#include <vector>

#include "driver/linux/control_socket.h"
#include "fuzz/populated_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pylo;
  using namespace pylo::fuzz;
  SteppingClock clock;
  FuzzTransport transport;
  DriverCore core(clock, transport);
  Populate(core);
  const ByteSpan message(reinterpret_cast<const std::byte*>(data), size);
  const auto reply = AnswerControlMessage(core, message);
  Require(reply.has_value() == (size >= 8));
  if (!reply) return 0;
  const std::uint32_t asked = *LoadLe<std::uint32_t>(message, 4);
  const std::uint32_t returned = *LoadLe<std::uint32_t>(*reply, 0);
  Require(returned == reply->size() - 4 && returned <= asked);
  return 0;
}
