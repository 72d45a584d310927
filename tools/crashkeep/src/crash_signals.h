// Handlers for the signals that would otherwise take the collector down.
#pragma once

namespace crashkeep {

void install_signal_handlers();

}  // namespace crashkeep
