/*
 * Shows one line's last known balance and lets the user request a new one. Nothing is cached here:
 * showBalance() reads the figure, its time and the button state anew from the bound lines whenever
 * the lines change, an answer arrives or another line is set. Before bind(), or once the lines
 * object is gone, it shows an unchecked balance and a disabled button.
 */
#include "BalanceBox.h"

#include "BalanceWatch.h"
#include "BalanceWiring.h"
#include "ModemLines.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

BalanceBox::BalanceBox(QWidget *parent)
    : QWidget(parent)
    , Label_Balance(new QLabel(this))
    , cxButton_CheckBalance(new QPushButton(QStringLiteral("Проверить баланс"), this))
{
    setObjectName(QStringLiteral("BalanceBox"));
    Label_Balance->setObjectName(QStringLiteral("Label_Balance"));
    Label_Balance->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cxButton_CheckBalance->setObjectName(QStringLiteral("cxButton_CheckBalance"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Label_Balance, 1);
    layout->addWidget(cxButton_CheckBalance);
    showBalance();
}

// The lines object must not be null. Call this once, as connections from an earlier call are not
// dropped.
void BalanceBox::bind(ModemLines *lines)
{
    m_lines = lines;
    connect(lines, &ModemLines::linesChanged, this, &BalanceBox::showBalance);
    // Answers arrive for other lines too, so those not shown are ignored.
    connect(lines->balance(), &BalanceWiring::balanceAnswered, this, [this](const QString &line) {
        if (line == lineName())
            showBalance();
    });
    connect(cxButton_CheckBalance, &QPushButton::clicked, this, [this] {
        // The line is looked up at the click, so the request goes to the one shown then.
        if (m_lines)
            m_lines->balance()->checkBalance(lineName());
    });
    showBalance();
}

void BalanceBox::setLine(const QString &name)
{
    m_line = name;
    showBalance();
}

// The fallback to the first name is worked out on each call, so it follows changes in the list;
// value(0) gives an empty string when the list is empty.
QString BalanceBox::lineName() const
{
    if (!m_lines)
        return QString();
    return m_line.isEmpty() ? m_lines->names().value(0) : m_line;
}

void BalanceBox::showBalance()
{
    const QString line = lineName();
    const BalanceWiring *wiring = m_lines ? m_lines->balance() : nullptr;
    const std::optional<double> balance = wiring ? wiring->watch().balance(line) : std::nullopt;
    const QDateTime checked = wiring ? wiring->watch().checked(line) : QDateTime();
    // Tests whether a figure exists, not its value, so a balance of 0 is still shown with its
    // time.
    if (balance)
        Label_Balance->setText(QStringLiteral("Баланс: %1 (%2)")
                                   .arg(BalanceWatch::figureText(*balance),
                                        checked.toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
    else
        Label_Balance->setText(QStringLiteral("Баланс: не проверялся"));

    const bool asks = wiring && wiring->asksBalance(line);
    cxButton_CheckBalance->setEnabled(asks);
    if (asks)
        cxButton_CheckBalance->setToolTip(QStringLiteral("Запросить баланс SIM-карты у сети (USSD)"));
    else if (line.isEmpty())
        cxButton_CheckBalance->setToolTip(QStringLiteral("Модем не подключен к шлюзу"));
    else
        cxButton_CheckBalance->setToolTip(
            QStringLiteral("В настройках модема %1 не задан код запроса баланса (BalanceUssd)").arg(line));
}
