#pragma once

#include <QSpinBox>

// A spin editor over a number kept as text: it shows the stored text as it
// is, also empty (an empty text reads as the lower bound, and stays empty
// when the editor is shown or loses the focus). Typing or stepping gives it
// a number again.
class TextSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit TextSpinBox(QWidget *parent = nullptr);

    // The stored text; its number (the lower bound when it is empty or
    // unreadable) becomes the value, without valueChanged.
    void showText(const QString &text);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString &text) const override;
    QValidator::State validate(QString &input, int &pos) const override;

private:
    bool m_blank = false;
};
