#include "VersionSettingsBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

VersionSettingsBox::VersionSettingsBox(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , cxCheckBox_CheckNewWer(bind(checkBox(this, QStringLiteral("cxCheckBox_CheckNewWer"),
                                           QStringLiteral("Автоматически проверять наличие новой версии")),
                                  "checkNewWer"))
    , cxCheckBox_IntenetBaseAutent(bind(checkBox(this, QStringLiteral("cxCheckBox_IntenetBaseAutent"),
                                                 QStringLiteral("Internet - использовать базовую аутентификацию")),
                                        "intenetBaseAutent"))
    , cxTextEdit_IntenetProxyServer(bind(lineEdit(this, QStringLiteral("cxTextEdit_IntenetProxyServer")),
                                         "intenetProxyServer"))
    , cxTextEdit_IntenetProxyPort(bind(lineEdit(this, QStringLiteral("cxTextEdit_IntenetProxyPort")),
                                       "intenetProxyPort"))
    , cxTextEdit_IntenetProxyUser(bind(lineEdit(this, QStringLiteral("cxTextEdit_IntenetProxyUser")),
                                       "intenetProxyUser"))
    , cxTextEdit_IntenetProxyParol(bind(lineEdit(this, QStringLiteral("cxTextEdit_IntenetProxyParol")),
                                        "intenetProxyParol"))
{
    setObjectName(QStringLiteral("VersionSettingsBox"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(cxCheckBox_CheckNewWer);
    layout->addWidget(cxCheckBox_IntenetBaseAutent);
    auto *proxy = new QGridLayout;
    proxy->addWidget(label(this, QStringLiteral("Server:"), QStringLiteral("Label_ProxyServer")), 0, 0);
    proxy->addWidget(cxTextEdit_IntenetProxyServer, 0, 1);
    proxy->addWidget(label(this, QStringLiteral("Port:"), QStringLiteral("Label_ProxyPort")), 0, 2);
    proxy->addWidget(cxTextEdit_IntenetProxyPort, 0, 3);
    proxy->addWidget(label(this, QStringLiteral("User:"), QStringLiteral("Label_ProxyUser")), 1, 0);
    proxy->addWidget(cxTextEdit_IntenetProxyUser, 1, 1);
    proxy->addWidget(label(this, QStringLiteral("Pass.:"), QStringLiteral("Label_ProxyParol")), 1, 2);
    proxy->addWidget(cxTextEdit_IntenetProxyParol, 1, 3);
    layout->addLayout(proxy);
}
