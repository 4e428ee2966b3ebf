/*
 * Divides each buffer's time by the duration and reports only sufficient growth; the clamp at 0.99
 * leaves 1.0 to finished.
 */
#include "ConversionProgress.h"

#include <algorithm>
#include <cmath>

void ConversionProgress::bufferHandled(double presentationTime)
{
    double fraction = presentationTime / duration_;
    if (!std::isfinite(fraction) || fraction - last_ <= 0.008)
        return;
    last_ = fraction;
    if (report_)
        report_(std::clamp(fraction, 0.0, 0.99));
}

void ConversionProgress::finished() const
{
    if (report_)
        report_(1.0);
}
