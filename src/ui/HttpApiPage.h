#pragma once

#include "FormPage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "HTTP API": the switch, the address and port, the access token (made on
// the first switch-on; masked, with a button that copies it for the
// programs that call the API) and the TLS certificate and key files.
class HttpApiPage : public FormPage
{
    Q_OBJECT

public:
    explicit HttpApiPage(Settings *settings, QWidget *parent = nullptr);

    QCheckBox *cxCheckBox_HttpApiEnabled;
    QLineEdit *edtHttpApiAddress;
    QSpinBox *edtHttpApiPort;
    QLineEdit *edtHttpApiToken;
    QPushButton *btnHttpApiCopyToken;
    QLineEdit *edtHttpApiCertificateFile;
    QLineEdit *edtHttpApiKeyFile;
};
