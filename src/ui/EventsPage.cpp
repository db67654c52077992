#include "EventsPage.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EventsPage::EventsPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
{
    edtEventsWebhookUrl = bind(lineEdit(this, QStringLiteral("edtEventsWebhookUrl")), "eventsWebhookUrl");
    edtEventsWebhookUrl->setPlaceholderText(QStringLiteral("https://example.org/pelicar"));
    edtEventsWebhookSecret = bind(lineEdit(this, QStringLiteral("edtEventsWebhookSecret")), "eventsWebhookSecret");
    btnEventsCopySecret = button(this, QStringLiteral("btnEventsCopySecret"), QStringLiteral("Копировать секрет"));
    connect(btnEventsCopySecret, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(this->settings()->text("eventsWebhookSecret"));
    });
    const auto updateCopy = [this] {
        btnEventsCopySecret->setEnabled(!this->settings()->text("eventsWebhookSecret").isEmpty());
    };
    updateCopy();
    settings->onChange("eventsWebhookSecret", this, updateCopy);
    edtEventsCommand = bind(lineEdit(this, QStringLiteral("edtEventsCommand")), "eventsCommand");
    edtEventsCommand->setPlaceholderText(QStringLiteral("/usr/local/bin/sms-event --verbose"));

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(label(this, QStringLiteral("Адрес webhook (URL):")), 0, 0);
    grid->addWidget(edtEventsWebhookUrl, 0, 1, 1, 2);
    grid->addWidget(label(this, QStringLiteral("Секрет подписи:")), 1, 0);
    grid->addWidget(edtEventsWebhookSecret, 1, 1);
    grid->addWidget(btnEventsCopySecret, 1, 2);
    grid->addWidget(label(this, QStringLiteral("Команда:")), 2, 0);
    grid->addWidget(edtEventsCommand, 2, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto *note = label(this, QStringLiteral(
        "О каждом принятом сообщении и каждой смене состояния отправленного сообщается объектом JSON. "
        "Webhook получает его запросом POST с заголовками «X-Pelicar-Event» (номер события) и "
        "«X-Pelicar-Signature: sha256=<HMAC-SHA256 тела по секрету>»; без TLS (http://) — только на локальный "
        "адрес. Секрет создается при первом включении. Команда запускается без оболочки для каждого события, "
        "событие приходит на ее стандартный ввод; код выхода 0 — событие обработано. Недоставленные события "
        "хранятся и повторяются. Пустое поле — выключено."));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
}
