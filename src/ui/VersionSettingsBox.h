#pragma once

#include "FormPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;

// The new-version check's part of "Общие настройки": its box and the proxy
// of the check (server, port, user, password).
class VersionSettingsBox : public FormPage
{
    Q_OBJECT

public:
    explicit VersionSettingsBox(Settings *settings, QWidget *parent = nullptr);

    QCheckBox *cxCheckBox_CheckNewWer;
    QCheckBox *cxCheckBox_IntenetBaseAutent;
    QLineEdit *cxTextEdit_IntenetProxyServer;
    QLineEdit *cxTextEdit_IntenetProxyPort;
    QLineEdit *cxTextEdit_IntenetProxyUser;
    QLineEdit *cxTextEdit_IntenetProxyParol;

private:
    // The proxy fields and their labels are visible exactly while the box
    // "Internet - использовать базовую аутентификацию" is off, as stored or
    // as clicked.
    void cxCheckBox_IntenetBaseAutentClick();

    QList<QWidget *> m_proxyWidgets;
};
