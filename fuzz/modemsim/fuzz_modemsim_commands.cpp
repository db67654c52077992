// Feeds arbitrary modem input to the virtual modem's command handling: each
// input line is a command line, or, after a prompt, the PDU of AT+CMGS. The
// state carries over between lines, so sequences (PIN, storages, character
// sets, stored messages) are explored too.

#include "ModemSimCommands.h"
#include "ModemSimState.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ModemSimState state;
    // A stored message, so that the read, list and delete paths have work.
    state.storeMessage("SM", ModemSimMessage{0, "07919761989901F0040B919700214365F70000622131915475000AC834", 20});
    if (size > 0 && (data[0] & 1))
        state.sim = ModemSimSimState::Pin;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    bool awaitingPdu = false;
    for (const QByteArray &line : input.split('\r')) {
        if (awaitingPdu) {
            ModemSimSubmission submission;
            const ModemSimReply reply = ModemSimCommands::submitPdu(state, state.submitLength, line, &submission);
            (void)ModemSimCommands::format(state, reply);
            awaitingPdu = false;
            continue;
        }
        const ModemSimReply reply = ModemSimCommands::executeLine(state, line);
        (void)ModemSimCommands::format(state, reply);
        awaitingPdu = reply.final == ModemSimReply::Prompt;
    }
    return 0;
}
