#include "crash_signals.h"

namespace crashkeep {

void install_signal_handlers()
{
    // No crash handlers in this build yet: the default actions stay.
}

}  // namespace crashkeep
