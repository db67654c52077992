/*
 * Replaces one metric, the horizontal tab space, with a fixed pixel count and passes others to the
 * base style.
 */
#include "CompactTabStyle.h"

CompactTabStyle::CompactTabStyle(int horizontalSpace)
    : m_space(horizontalSpace)
{
}

int CompactTabStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    if (metric == PM_TabBarTabHSpace)
        return m_space;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
