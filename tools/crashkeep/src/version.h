// Version of the collector, printed by --version and logged on every run.
#pragma once

namespace crashkeep {

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 1;
inline constexpr int kVersionPatch = 4;

}  // namespace crashkeep
