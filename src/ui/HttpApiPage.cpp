#include "HttpApiPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

HttpApiPage::HttpApiPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
{
    cxCheckBox_HttpApiEnabled = bind(checkBox(this, QStringLiteral("cxCheckBox_HttpApiEnabled"),
                                              QStringLiteral("Включить HTTP API")),
                                     "httpApiEnabled");
    edtHttpApiAddress = bind(lineEdit(this, QStringLiteral("edtHttpApiAddress")), "httpApiAddress");
    auto *port = new QSpinBox(this);
    port->setObjectName(QStringLiteral("edtHttpApiPort"));
    edtHttpApiPort = bind(port, "httpApiPort");
    edtHttpApiToken = bind(lineEdit(this, QStringLiteral("edtHttpApiToken")), "httpApiToken");
    btnHttpApiCopyToken = button(this, QStringLiteral("btnHttpApiCopyToken"), QStringLiteral("Копировать токен"));
    connect(btnHttpApiCopyToken, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(this->settings()->text("httpApiToken"));
    });
    const auto updateCopy = [this] { btnHttpApiCopyToken->setEnabled(!this->settings()->text("httpApiToken").isEmpty()); };
    updateCopy();
    settings->onChange("httpApiToken", this, updateCopy);
    edtHttpApiCertificateFile
        = bind(lineEdit(this, QStringLiteral("edtHttpApiCertificateFile")), "httpApiCertificateFile");
    edtHttpApiKeyFile = bind(lineEdit(this, QStringLiteral("edtHttpApiKeyFile")), "httpApiKeyFile");

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    grid->addWidget(cxCheckBox_HttpApiEnabled, 0, 0, 1, 3);
    grid->addWidget(label(this, QStringLiteral("Адрес:")), 1, 0);
    grid->addWidget(edtHttpApiAddress, 1, 1, 1, 2);
    grid->addWidget(label(this, QStringLiteral("Порт:")), 2, 0);
    grid->addWidget(edtHttpApiPort, 2, 1);
    grid->addWidget(label(this, QStringLiteral("Токен доступа:")), 3, 0);
    grid->addWidget(edtHttpApiToken, 3, 1);
    grid->addWidget(btnHttpApiCopyToken, 3, 2);
    grid->addWidget(label(this, QStringLiteral("Сертификат TLS (PEM):")), 4, 0);
    grid->addWidget(edtHttpApiCertificateFile, 4, 1, 1, 2);
    grid->addWidget(label(this, QStringLiteral("Ключ TLS (PEM):")), 5, 0);
    grid->addWidget(edtHttpApiKeyFile, 5, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto *note = label(this, QStringLiteral("Токен создается при первом включении. Каждый запрос передает его в "
                                            "заголовке «Authorization: Bearer <токен>». Без сертификата и ключа "
                                            "TLS API слушает только локальный адрес (127.0.0.1 или ::1)."));
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch();
}
