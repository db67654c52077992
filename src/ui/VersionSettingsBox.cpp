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
    const auto add = [&](QWidget *widget, int row, int column) {
        proxy->addWidget(widget, row, column);
        m_proxyWidgets.append(widget);
    };
    add(label(this, QStringLiteral("Server:"), QStringLiteral("Label_ProxyServer")), 0, 0);
    add(cxTextEdit_IntenetProxyServer, 0, 1);
    add(label(this, QStringLiteral("Port:"), QStringLiteral("Label_ProxyPort")), 0, 2);
    add(cxTextEdit_IntenetProxyPort, 0, 3);
    add(label(this, QStringLiteral("User:"), QStringLiteral("Label_ProxyUser")), 1, 0);
    add(cxTextEdit_IntenetProxyUser, 1, 1);
    add(label(this, QStringLiteral("Pass.:"), QStringLiteral("Label_ProxyParol")), 1, 2);
    add(cxTextEdit_IntenetProxyParol, 1, 3);
    layout->addLayout(proxy);

    settings->onChange("intenetBaseAutent", this, [this] { cxCheckBox_IntenetBaseAutentClick(); });
    cxCheckBox_IntenetBaseAutentClick();
}

void VersionSettingsBox::cxCheckBox_IntenetBaseAutentClick()
{
    const bool shown = !settings()->flag("intenetBaseAutent");
    for (QWidget *widget : std::as_const(m_proxyWidgets))
        widget->setVisible(shown);
}
