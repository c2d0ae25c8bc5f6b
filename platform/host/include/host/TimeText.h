// The current local time as the host writes it in its records:
// "YYYY-MM-DD HH:MM:SS" (the snapshot catalogue and snaphost's state file).
#pragma once

#include <string>

namespace OMSO {

std::string localTimeText();

}  // namespace OMSO
