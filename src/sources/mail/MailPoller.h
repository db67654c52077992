#pragma once

#include "ImapMailbox.h"
#include "Letter.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>

// The blocking side of the mailbox, living on a worker thread: a poll reads
// the folder's letters not handled yet and hands each over read
// (letterRead); letters handled already are moved at once. Moves asked for
// between polls run in the order asked.
class MailPoller : public QObject
{
    Q_OBJECT
public:
    struct Job
    {
        ImapMailbox::Account account;
        QString folder;
        QString doneFolder;
        int maxParts = 3;
        QSet<QString> handled;
    };

    explicit MailPoller(const std::atomic<bool> *abort, QObject *parent = nullptr);
    ~MailPoller() override;

    void poll(const MailPoller::Job &job);
    // Moves a letter of the last poll's folder to its done folder.
    void move(quint32 uidValidity, quint32 uid);

signals:
    void letterRead(quint32 uidValidity, quint32 uid, const Letter &letter);
    // The poll's end: ok, or failure (ImapMailbox::Failure) and why; the
    // folder's UIDVALIDITY and the letters in it.
    void polled(bool ok, int failure, const QString &error, quint32 uidValidity, const QList<quint32> &uids);
    void moved(const QString &id, bool ok, const QString &error);

private:
    const std::atomic<bool> *m_abort;
    std::unique_ptr<ImapMailbox> m_mailbox;
    ImapMailbox::Account m_account;
    QString m_folder;
    QString m_doneFolder;
};
