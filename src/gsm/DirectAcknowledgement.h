#pragma once

class TmdCustomATProcessor;

// The +CNMA of a directly delivered message (TS 27.005 3.4.4, the driver's
// gsmSMSDirectConfirm). It goes out as soon as the line is free, ahead of
// anything else and also in the middle of a send: when it comes later than
// the network's time-out the ME turns routing off (+CNMI mt and ds to 0)
// and no later message is notified at all.
//
// Runs on the session's thread, inside the session's reply dispatch.
class DirectAcknowledgement
{
public:
    explicit DirectAcknowledgement(TmdCustomATProcessor &aProcessor);

    // A +CMT was read: acknowledge it now, next in the running queue, or,
    // with a single command in hand, before the next command.
    void acknowledge();
    // Sends an acknowledgement held back by a single command, once the line
    // is idle; called before every command and when the session goes idle.
    void sendOwed();

private:
    TmdCustomATProcessor &fProcessor;
    bool fOwed = false;
};
