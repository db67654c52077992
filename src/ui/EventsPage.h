#pragma once

#include "FormPage.h"

class QLineEdit;
class QPushButton;

// "События": the webhook's URL and its signing secret (made on the first
// switch-on; masked, with a button that copies it for the receiver) and the
// command run for each event. Both are off while empty.
class EventsPage : public FormPage
{
    Q_OBJECT

public:
    explicit EventsPage(Settings *settings, QWidget *parent = nullptr);

    QLineEdit *edtEventsWebhookUrl;
    QLineEdit *edtEventsWebhookSecret;
    QPushButton *btnEventsCopySecret;
    QLineEdit *edtEventsCommand;
};
