/*
 * Builds a page with a bold version line above a read-only text. The constructor goes through
 * setVersion() with an empty string, so the label has text before a caller supplies a version.
 */
#include "AboutPage.h"

#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

AboutPage::AboutPage(QWidget *parent)
    : QWidget(parent)
    , Label_Version(new QLabel(this))
    , Memo_About(new QTextBrowser(this))
{
    Label_Version->setObjectName(QStringLiteral("Label_Version"));
    // Lets the version be selected with the mouse and copied.
    Label_Version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // font() returns the label's font by const reference, so a copy is changed and set back.
    QFont bold = Label_Version->font();
    bold.setBold(true);
    Label_Version->setFont(bold);
    setVersion(QString());
    setObjectName(QStringLiteral("cxTabSheet_About"));
    Memo_About->setObjectName(QStringLiteral("Memo_About"));
    // Set as plain text, so the quotes and line breaks are shown as written and nothing is read as
    // markup.
    Memo_About->setPlainText(QStringLiteral(
        "Pelicar - SMS шлюз.\n\n"
        "Программа отправляет SMS сообщения через GSM модем, подключенный к последовательному порту: "
        "файлы *.sms из папки мониторинга (первая строка - номер, вторая - текст), тестовые сообщения "
        "и оповещения администраторов о доступности баз данных.\n\n"
        "Программа предоставляется \"как есть\", без каких-либо гарантий. Пользователь сам отвечает за "
        "содержание и получателей отправляемых сообщений и за соблюдение условий своего оператора связи."));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_Version);
    layout->addWidget(Memo_About);
}

// May be called repeatedly, since the whole label text is replaced. PELICAR_FILE_VERSION must be a
// string literal, because QStringLiteral accepts nothing else.
void AboutPage::setVersion(const QString &version)
{
    // The program file's version when it can be read, else the one built.
    Label_Version->setText(QStringLiteral("Pelicar, версия ")
                           + (version.isEmpty() ? QStringLiteral(PELICAR_FILE_VERSION) : version));
}
