#pragma once

#include <QProxyStyle>

// The application's style with less room beside each tab's caption, for a
// tab bar whose captions would otherwise not fit side by side.
class CompactTabStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit CompactTabStyle(int horizontalSpace);

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;

private:
    int m_space;
};
