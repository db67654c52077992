// Throughput of the SMS PDU codec on one core: decodes and encodes per second
// of a 160-character 7-bit SMS-DELIVER, a 70-character UCS2 SMS-DELIVER and a
// three-part UCS2 SMS-SUBMIT. Prints numbers; it passes or fails nothing.
//
// Usage: bench_pdu [seconds per measurement, default 1]
//
// The rates count the processor time of the measuring thread, so that they
// stand for one core even on a loaded machine.

#include "TmdPduSms.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

namespace {

// Processor time of this thread in seconds (wall-clock where there is none).
double threadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec ts {};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0)
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
#endif
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs op in batches until the time is up; answers operations per second.
double perSecond(double seconds, const std::function<void()> &op)
{
    long long count = 0;
    const double start = threadSeconds();
    double now = start;
    do {
        for (int i = 0; i < 1000; ++i)
            op();
        count += 1000;
        now = threadSeconds();
    } while (now - start < seconds);
    return double(count) / (now - start);
}

QString deliver(const QString &text)
{
    TmdPduSms sms(true);
    sms.setServiceCenter(QStringLiteral("+79168999100"));
    sms.setPhone(QStringLiteral("+79161234567"));
    sms.setDateTime(QDateTime(QDate(2026, 12, 13), QTime(19, 0, 0), Qt::OffsetFromUTC, 3 * 3600));
    sms.setText(text);
    return sms.AsPDU();
}

// Keeps the optimiser from dropping the work.
volatile qsizetype sink = 0;

void report(const char *what, double decodes, double encodes)
{
    std::printf("%-28s %12.0f decodes/s %12.0f encodes/s\n", what, decodes, encodes);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const double seconds = args.size() > 1 ? qMax(0.1, args.at(1).toDouble()) : 1.0;
#if !defined(__OPTIMIZE__)
    std::printf("note: built without optimisation; configure with -DCMAKE_BUILD_TYPE=Release for real numbers\n");
#endif

    QString latin;
    for (int i = 0; i < 160; ++i)
        latin += QChar(u'a' + i % 26);
    QString cyrillic70;
    for (int i = 0; i < 70; ++i)
        cyrillic70 += QChar(u'а' + i % 32);
    QString cyrillic200;
    for (int i = 0; i < 200; ++i)
        cyrillic200 += QChar(u'А' + i % 64);

    const std::pair<const char *, QString> singleParts[] = {
        {"7-bit DELIVER, 160 chars", latin},
        {"UCS2 DELIVER, 70 chars", cyrillic70},
    };
    for (const auto &[label, text] : singleParts) {
        const QString pdu = deliver(text);
        TmdPduSms decoder(true);
        const double decodes = perSecond(seconds, [&] {
            decoder.setAsPDU(pdu);
            sink = sink + decoder.Text().size();
        });
        TmdPduSms encoder(true);
        encoder.setPhone(QStringLiteral("+79161234567"));
        encoder.setText(text);
        const double encodes = perSecond(seconds, [&] { sink = sink + encoder.AsPDU().size(); });
        report(label, decodes, encodes);
    }
    {
        // The whole message each time: three parts decoded / encoded, the
        // way the session sends it (text assignment included).
        TmdPduSms sms(false);
        sms.setPhone(QStringLiteral("+79161234567"));
        sms.setAutoCutText(true);
        sms.setText(cyrillic200);
        QStringList parts;
        for (int n = 1; n <= sms.PartCount(); ++n) {
            sms.setPartNumber(n);
            parts << sms.AsPDU();
        }
        if (parts.size() != 3) {
            std::fprintf(stderr, "expected 3 parts, got %lld\n", static_cast<long long>(parts.size()));
            return 1;
        }
        TmdPduSms decoder(true);
        const double decodes = perSecond(seconds, [&] {
            for (const QString &pdu : parts) {
                decoder.setAsPDU(pdu);
                sink = sink + decoder.Text().size();
            }
        });
        const double encodes = perSecond(seconds, [&] {
            TmdPduSms out(false);
            out.setPhone(QStringLiteral("+79161234567"));
            out.setAutoCutText(true);
            out.setText(cyrillic200);
            for (int n = 1; n <= out.PartCount(); ++n) {
                out.setPartNumber(n);
                sink = sink + out.AsPDU().size();
            }
        });
        report("UCS2 SUBMIT, 3 parts (msg)", decodes, encodes);
    }
    return 0;
}
