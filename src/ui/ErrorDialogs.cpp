#include "ErrorDialogs.h"

#include "Shell.h"

#include <QMessageBox>

ErrorDialogs::ErrorDialogs(QObject *parent)
    : QObject(parent)
{
}

ErrorDialogs::~ErrorDialogs()
{
    for (const QPointer<QMessageBox> &box : std::as_const(m_boxes))
        delete box.data();
}

void ErrorDialogs::show(const QString &text, QWidget *parent)
{
    m_boxes.removeAll(QPointer<QMessageBox>());
    for (const QPointer<QMessageBox> &box : std::as_const(m_boxes)) {
        if (box->isVisible() && box->text() == text) {
            box->raise();
            box->activateWindow();
            return;
        }
    }
    auto *box = new QMessageBox(QMessageBox::Critical, Shell::applicationTitle(), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    m_boxes.append(box);
    box->show();
}

QList<QMessageBox *> ErrorDialogs::visible() const
{
    QList<QMessageBox *> shown;
    for (const QPointer<QMessageBox> &box : m_boxes) {
        if (box && box->isVisible())
            shown.append(box.data());
    }
    return shown;
}
