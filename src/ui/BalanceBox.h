#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class ModemLines;
class QLabel;
class QPushButton;

// The balance of the modem's SIM as the gateway last read it, with the time
// it was read, and "Проверить баланс", which asks the network now by the
// modem section's BalanceUssd. Shows the modem set (none: the first);
// follows the lines and every balance answer.
class BalanceBox : public QWidget
{
    Q_OBJECT

public:
    explicit BalanceBox(QWidget *parent = nullptr);

    void bind(ModemLines *lines);
    // The modem to show; empty: the first.
    void setLine(const QString &name);
    // The modem shown (empty while there is none).
    QString lineName() const;

    QLabel *Label_Balance;
    QPushButton *cxButton_CheckBalance;

private:
    void showBalance();

    QPointer<ModemLines> m_lines;
    QString m_line;
};
