// Feeds arbitrary modem bytes to the GSM session and its AT processor as one
// stream, the way the serial link hands them over. The first input byte picks
// what the session is doing when the bytes arrive (idle, the start-up queue,
// a message list, a phone-book read, a send) and how new messages are
// reported; the second picks the built-in driver and the size of the chunks
// the rest arrives in. Commands the session writes go nowhere; the session's
// events run between chunks, and the link closes at the end.

#include "TmdGsm.h"
#include "TmdLogFile.h"

#include <QCoreApplication>

#include <algorithm>

#include <cstddef>
#include <cstdint>

namespace {

// Takes every log entry through the escaping of the GSM log and the format
// directives, and keeps nothing.
class DiscardingLog : public TmdCustomLogFile
{
public:
    bool Save() override { return true; }
    void Clear() override {}
    void Add(const QString &s) override { (void)TmdLogFile::EscapeMessage(s); }
    void AddSysInfo() override {}
    void AddLog(TDetailLevel, const QString &s) override { Add(s); }
    void AddFmt(const QString &fmt, const QVariantList &args) override
    {
        QString out;
        if (FormatText(fmt, args, &out))
            Add(out);
    }
    void AddLogFmt(TDetailLevel, const QString &fmt, const QVariantList &args) override { AddFmt(fmt, args); }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t setup = data[1];
    data += 2;
    size -= 2;

    DiscardingLog log;
    TmdGsm gsm;
    gsm.setLog(&log);
    // Waits for a reply end quickly: no modem answers but the input.
    gsm.setTimeOut(5);
    gsm.setAutodetect(false);
    gsm.setPIN(QStringLiteral("1234"));
    gsm.setNewSmsMode(TgsmNewSmsMode((mode >> 4) % 3));
    gsm.setDriverIndex(setup % gsm.DriverCount());
    gsm.setOnDataSend([](QObject *, const char *, int, bool, bool &handled) { handled = true; });
    gsm.setOnSmsReceived([](QObject *, const QString &, int, TmdPduSms *sms) {
        if (sms)
            (void)sms->Text();
    });

    // The link opens with the session inactive, so that the start-up queue
    // runs only when the mode asks for it.
    gsm.DeviceNotify(TmdCustomDataProcessor::dnMediumOpened);
    gsm.setActive(true);
    switch (mode % 5) {
    case 0:
        break;
    case 1:
        gsm.GsmInitialize();
        break;
    case 2:
        gsm.SmsList(false);
        break;
    case 3:
        gsm.PhoneBookRead();
        break;
    case 4:
        gsm.SmsSend(QStringLiteral("+79161234567"), QStringLiteral("Проверка связи"), (mode & 8) != 0);
        break;
    }

    const size_t chunk = size_t(1) << ((setup >> 5) % 8);
    for (size_t pos = 0; pos < size; pos += chunk) {
        const int len = int(std::min(chunk, size - pos));
        int taken = 0;
        gsm.DoProcessing(reinterpret_cast<const char *>(data + pos), len, taken);
        QCoreApplication::processEvents();
    }
    gsm.DeviceNotify(TmdCustomDataProcessor::dnMediumClosed);
    QCoreApplication::processEvents();
    gsm.setLog(nullptr);
    return 0;
}
