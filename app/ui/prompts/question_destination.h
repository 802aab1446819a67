// The line under the program's path in the question dialog: where the program wants to go,
// from the connection the question carries: the protocol, the remote address and port, and
// for an accept the local port that was reached.
#pragma once

#include <QString>

#include "driver/logic/filter_event.h"

namespace kest {

// Empty when the question carries no readable connection.
QString QuestionDestinationText(const pylo::FilterEvent& question);

}  // namespace kest
