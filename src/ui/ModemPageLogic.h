#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class ActivityLog;
class MessageDispatch;
class ModemControl;

// The modem page's logic over a modem line: the driver list and its
// buttons, the information list filled after each initialisation, the
// command interpreter of the page "Дополнительно" and the test message. It
// runs without any widget; the pages bind to it.
class ModemPageLogic : public QObject
{
    Q_OBJECT
public:
    using ErrorDisplay = std::function<void(const QString &text)>;
    ModemPageLogic(ModemControl *line, MessageDispatch *dispatch, ActivityLog *log, ErrorDisplay showError,
                   QObject *parent = nullptr);

    // The driver list (eDrivers): the captions of the line's drivers; a
    // reload clears the choice (-1: the session's default driver).
    void ReloadDriveList();
    QStringList driverCaptions() const;
    // "Загрузить" after the file dialog; an empty path is a cancelled dialog.
    void cxButton_LoadDriversClick(const QString &filePath);
    // "Очистить ".
    void cxButton_ClearDriverClick();

    // The information list (lvInfo): name and value rows.
    void AddInfo(const QString &sCapt, const QString &sVal);
    QList<QPair<QString, QString>> info() const;

    void InterprComand(const QString &Comanda);

    // "Отправить": count read before each message, the text built from the
    // memo lines; through the named modem only (empty: any, as one modem
    // always was).
    void cxButton_SendTestSMSClick(const QString &nomer, const std::function<int()> &count, const QStringList &memoLines,
                                   const QString &modem = QString());

    // The memo lines joined as comma text: a line holding a blank, a comma, a
    // double quote or a control character is quoted, its double quotes
    // doubled; a memo whose only line is empty gives "".
    static QString commaText(const QStringList &lines);

signals:
    void driversChanged(const QStringList &captions);
    void infoChanged();

private:
    void fillInfo();

    QPointer<ModemControl> m_line;
    QPointer<MessageDispatch> m_dispatch;
    ActivityLog *m_log;
    ErrorDisplay m_showError;
    QStringList m_driverCaptions;
    QList<QPair<QString, QString>> m_info;
};
