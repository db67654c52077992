#include "DirectAcknowledgement.h"

#include "GsmTypes.h"
#include "SessionGate.h"
#include "TmdCustomATProcessor.h"

DirectAcknowledgement::DirectAcknowledgement(TmdCustomATProcessor &aProcessor)
    : fProcessor(aProcessor)
{
}

void DirectAcknowledgement::acknowledge()
{
    const TmdCustomATDriver *d = fProcessor.Driver();
    if (!d || d->IndexOfCommand(gsmSMSDirectConfirm, 1) < 0 || !fProcessor.IsLinkOpen())
        return;
    SessionGate *gate = fProcessor.Gate();
    if (fProcessor.ATState() == atIdle && gate->waits() == 0) {
        // Answered like any command: its final result ends it, or its reply
        // time-out does when the modem never answers.
        fProcessor.DriverCmdSend(gsmSMSDirectConfirm);
        return;
    }
    // A single command in hand, or one whose answer came in the same read
    // and is still to be taken by its waiting caller: the line is theirs.
    if (fProcessor.ATState() != atQWaitReply) {
        fOwed = true;
        gate->whenIdle([this] { sendOwed(); });
        return;
    }
    // A queue runs: its next lines, right after the final result of the
    // line in hand.
    fProcessor.DriverCmdQueueNext(gsmSMSDirectConfirm);
}

void DirectAcknowledgement::sendOwed()
{
    if (!fOwed || fProcessor.ATState() != atIdle || !fProcessor.Gate()->onOwnerThread())
        return;
    fOwed = false;
    if (!fProcessor.IsLinkOpen())
        return;
    // Before the command about to go, and answered before it: its final
    // result must not be taken for that command's.
    fProcessor.DriverCmdSend(gsmSMSDirectConfirm);
    fProcessor.WaitForReply(nullptr, 0);
}
