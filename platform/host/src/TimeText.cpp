/*
 * Formats the current local time as text, using localtime_r to avoid a shared static result.
 */
#include "host/TimeText.h"

#include <ctime>

namespace OMSO {

std::string localTimeText() {
    std::time_t t = std::time(nullptr);
    struct tm tmv;
    localtime_r(&t, &tmv);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
    return buf;
}

}  // namespace OMSO
