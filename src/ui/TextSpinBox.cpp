#include "TextSpinBox.h"

#include <QLineEdit>
#include <QSignalBlocker>

TextSpinBox::TextSpinBox(QWidget *parent)
    : QSpinBox(parent)
{
    connect(this, &QSpinBox::textChanged, this, [this](const QString &text) { m_blank = text.trimmed().isEmpty(); });
}

void TextSpinBox::showText(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    m_blank = text.trimmed().isEmpty();
    {
        const QSignalBlocker blocker(this);
        setValue(ok ? value : minimum());
    }
    lineEdit()->setText(text);
}

QString TextSpinBox::textFromValue(int value) const
{
    if (m_blank && value == minimum())
        return {};
    return QSpinBox::textFromValue(value);
}

int TextSpinBox::valueFromText(const QString &text) const
{
    if (text.trimmed().isEmpty())
        return minimum();
    return QSpinBox::valueFromText(text);
}

QValidator::State TextSpinBox::validate(QString &input, int &pos) const
{
    if (input.trimmed().isEmpty())
        return QValidator::Acceptable;
    return QSpinBox::validate(input, pos);
}
