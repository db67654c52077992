#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

// The general error display with a screen: each error in a message box that
// does not block (the program goes on starting, sending and retrying behind
// it), and an error whose text is already on screen is brought to the front
// instead of being shown a second time.
class ErrorDialogs : public QObject
{
    Q_OBJECT
public:
    explicit ErrorDialogs(QObject *parent = nullptr);
    ~ErrorDialogs() override;

    // parent may be null (a window of its own).
    void show(const QString &text, QWidget *parent = nullptr);
    // The boxes on screen now.
    QList<QMessageBox *> visible() const;

private:
    QList<QPointer<QMessageBox>> m_boxes;
};
