#pragma once

#include "FormPage.h"

class EmailToSms;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "EMail to SMS": the IMAP mailbox whose letters are sent as messages (the
// password masked), the folders, the poll interval, the allowed senders and
// the part limit; the last poll and how it went, and a button that polls now.
class EmailToSmsPage : public FormPage
{
    Q_OBJECT

public:
    explicit EmailToSmsPage(Settings *settings, QWidget *parent = nullptr);

    void bindMailbox(EmailToSms *mailbox);

    QCheckBox *cxCheckBox_EmailEnabled;
    QLineEdit *edtEmailServer;
    QSpinBox *edtEmailPort;
    QComboBox *edtEmailSecurity;
    QLineEdit *edtEmailUser;
    QLineEdit *edtEmailPassword;
    QLineEdit *edtEmailFolder;
    QLineEdit *edtEmailDoneFolder;
    QSpinBox *edtEmailPollSeconds;
    QLineEdit *edtEmailAllowedSenders;
    QSpinBox *edtEmailMaxParts;
    QLabel *Label_EmailLastPoll;
    QPushButton *btnEmailPollNow;
};
