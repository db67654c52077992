/*
 * Runs one pass over the mail folder: checks the folders, lists the UIDs, then moves the letters
 * already handled and reads and parses the rest, telling the results by signals. The mailbox and
 * both folder names outlive the pass, so that a later move() works on the same ones. A letter read
 * here stays in its folder until move() is called or a later job lists it as handled.
 */
#include "MailPoller.h"

#include "HandledLetters.h"

MailPoller::MailPoller(const std::atomic<bool> *abort, QObject *parent)
    : QObject(parent)
    , m_abort(abort)
{
}

MailPoller::~MailPoller() = default;

void MailPoller::poll(const Job &job)
{
    // A login that stays the same keeps its mailbox object; box is bound only after a replacement.
    if (!m_mailbox || !job.account.sameLogin(m_account)) {
        m_account = job.account;
        m_account.abort = m_abort;
        m_mailbox = std::make_unique<ImapMailbox>(m_account);
    }
    m_folder = job.folder;
    m_doneFolder = job.doneFolder;
    ImapMailbox &box = *m_mailbox;
    const auto failed = [this, &box](quint32 validity = 0, const QList<quint32> &uids = {}) {
        emit polled(false, box.failure(), box.errorString(), validity, uids);
    };
    if (const QString refusal = ImapMailbox::foldersRefusal(job.folder, job.doneFolder); !refusal.isEmpty()) {
        emit polled(false, ImapMailbox::Setting, refusal, 0, {});
        return;
    }
    if (!box.ensureFolder(job.doneFolder))
        return failed();
    quint32 validity = 0;
    QList<quint32> uids;
    if (!box.uidValidity(job.folder, &validity) || !box.uids(job.folder, &uids))
        return failed();
    for (const quint32 uid : std::as_const(uids)) {
        // An abort ends the poll without polled().
        if (m_abort && m_abort->load())
            return;
        const QString id = HandledLetters::id(validity, uid);
        if (job.handled.contains(id)) {
            const bool ok = box.move(job.folder, uid, job.doneFolder);
            emit moved(id, ok, box.errorString());
            // A refused move leaves this letter behind and goes on; another failure ends the poll.
            if (!ok && box.failure() != ImapMailbox::Refused)
                return failed(validity, uids);
            continue;
        }
        QByteArray raw;
        if (box.fetch(job.folder, validity, uid, &raw)) {
            emit letterRead(validity, uid, Letter::parse(raw, job.maxParts));
        } else if (box.failure() == ImapMailbox::TooLarge) {
            // Handed over with only its refusal set, so the receiver still learns of this UID.
            Letter letter;
            letter.refusal = box.errorString();
            emit letterRead(validity, uid, letter);
        } else if (box.failure() != ImapMailbox::Refused) {
            // A letter expunged meanwhile is Refused: the others still go.
            return failed(validity, uids);
        }
    }
    emit polled(true, ImapMailbox::NoFailure, QString(), validity, uids);
}

void MailPoller::move(quint32 uidValidity, quint32 uid)
{
    // Before the first poll there is no mailbox, and no moved() follows.
    if (!m_mailbox)
        return;
    const bool ok = m_mailbox->move(m_folder, uid, m_doneFolder);
    emit moved(HandledLetters::id(uidValidity, uid), ok, m_mailbox->errorString());
}
