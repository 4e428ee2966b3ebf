#pragma once

#include <string>

// A job's duration as the queue shows it: minutes, seconds and hundredths,
// "m:ss.hh", with minutes growing past 59 and the hundredths truncated.
// "—" for a negative, infinite or unknown duration.
std::string timeLabel(double seconds);
