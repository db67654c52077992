#include "TForm3.h"

#include "VersionCheck.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

TForm3::TForm3(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Обнаружена новая версия Pelicar !"));
    setModal(false);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *links = new QGridLayout(panel);
    links->addWidget(new QLabel(QStringLiteral("Сайт:"), panel), 0, 0);
    m_site = new QLabel(panel);
    m_site->setObjectName(QStringLiteral("Label_Site"));
    links->addWidget(m_site, 0, 1);
    links->addWidget(new QLabel(QStringLiteral("Актуальный архив:"), panel), 1, 0);
    m_archive = new QLabel(panel);
    m_archive->setObjectName(QStringLiteral("Label_Archive"));
    links->addWidget(m_archive, 1, 1);
    links->setColumnStretch(1, 1);
    const auto link = [](QLabel *label, const QString &url) {
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction);
        label->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(url.toHtmlEscaped()));
        connect(label, &QLabel::linkActivated, label, [](const QString &target) {
            QDesktopServices::openUrl(QUrl(target));
        });
    };
    link(m_site, VersionCheck::productPageUrl());
    link(m_archive, VersionCheck::archiveUrl());

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(panel);
    setFixedSize(621, 307);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm3::showNotice(const QString &text)
{
    Memo1->setPlainText(text);
    show();
    raise();
    activateWindow();
}
