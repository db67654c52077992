#include "AboutPage.h"

#include <QTextBrowser>
#include <QVBoxLayout>

AboutPage::AboutPage(QWidget *parent)
    : QWidget(parent)
    , Memo_About(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("cxTabSheet_About"));
    Memo_About->setObjectName(QStringLiteral("Memo_About"));
    Memo_About->setPlainText(QStringLiteral(
        "Pelicar - SMS шлюз.\n\n"
        "Программа отправляет SMS сообщения через GSM модем, подключенный к последовательному порту: "
        "файлы *.sms из папки мониторинга (первая строка - номер, вторая - текст), тестовые сообщения "
        "и оповещения администраторов о доступности баз данных.\n\n"
        "Программа предоставляется \"как есть\", без каких-либо гарантий. Пользователь сам отвечает за "
        "содержание и получателей отправляемых сообщений и за соблюдение условий своего оператора связи."));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Memo_About);
}
