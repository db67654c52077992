// Every built-in driver text loads, and holds what the model table says.

#include "TmdCustomATDriver.h"
#include "TmdCustomATProcessor.h"

#include <QtTest>

namespace {

// Each Model row says what one driver text should hold, and the tests compare loaded drivers with
// it. model() parses a text on its own and checks its commands, settings and reply patterns in
// file order. orderAfterRegistration() adds the same text to a processor, after which the patterns
// stand in another order. expectedKindFirst() then shows how the awaited reply kind changes that
// order and which pattern wins. The helpers between turn driver entries into short strings, so the
// table can stay in plain text; sharedTexts() checks the common parts separately.
struct Model
{
    QString caption;
    QString resource;
    bool pin;                 // includes MDGSM_GSM_PIN
    QStringList detect;       // gsmDetect lines 1..n
    // The plain form leaves out the leading CR LF and the closing blank line with OK, which
    // model() strips before comparing. The "=" form is for patterns without that frame, with CR
    // and LF spelled <cr> and <lf>.
    QStringList identities;   // "order|identity text" or "order|=full pattern"
    QStringList init;         // gsmInit lines 1..n
    QStringList notifyEnable;
    QStringList notifyDirect;
    QStringList directConfirm;
    QStringList memWrite;     // "index value"
    QStringList memRead;
    QStringList memSpec;
    int setMem;               // storages in gsmSetSMSMem: 3, 2 or 0 (none)
    bool battery;
    // Names stand without their leading CR LF; withPrefix() adds it before the comparison, and the
    // order counts there.
    QStringList k104;         // in file order
    // The Data value expected on every pattern of kind 104 in this driver. Kind 107 has no such
    // field because it is 1 for all models.
    int flag104;
    QStringList k105;
    QStringList k106;
    QStringList k107;
    // A negative group means that the driver must have no phone-book read lines and no memories.
    int pb;                   // phone-book group, see phoneBook()
};

// Shared by the models that start up the plain way. Rows with a different start-up, such as Huawei
// E220 without the bare AT, spell out their own list.
const QStringList usualInit { "AT<cr>", "ATZ<cr>", "ATE0<cr>" };
const QStringList m3 { "+CMTI:", "+CDSI:", "+CBSI:" };
const QStringList d3 { "+CMT:", "+CDS:", "+CBS:" };

// Builds the strings that settings() gives without parameters, numbering from 1: "ME,SM" becomes
// "1 ME" and "2 SM". Phone-book memories count from 0, so they are written out by hand instead.
QStringList idx(const QString &csv)
{
    QStringList out;
    const QStringList parts = csv.split(u',');
    for (int i = 0; i < parts.size(); ++i)
        out << QStringLiteral("%1 %2").arg(i + 1).arg(parts.at(i));
    return out;
}

// Built anew on each call. The test rows carry only a position in this list, so it must come out
// in the same order every time, and a new model also needs the count in model_data() raised.
QList<Model> models()
{
    return {
        { "Nokia 6230i", "mdgsm_Nokia6230i", true, { "ATI<cr>", "ATI3<cr>" },
          { "1|Nokia", "2|Nokia 6230", "2|Nokia 6230i", "2|Nokia 6100" }, usualInit,
          { "AT+CNMI=2,1,,2<cr>" }, { "AT+CNMI=2,2,,1<cr>" }, {}, idx("ME,SM"), idx("ME,SM"), idx("MT"), 3, true,
          m3, 1, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, d3, 0 },
        { "Nokia 7110", "mdgsm_Nokia7110", true, { "ATI<cr>", "ATI3<cr>" },
          { "1|Nokia Mobile Phones", "2|NSE-5" }, usualInit,
          { "AT+CNMI=2,1<cr>" }, { "AT+CNMI=2,2<cr>" }, {}, idx("ME,SM"), idx("ME,SM"), idx("SM"), 3, true,
          { "+CMTI:" }, 1, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, { "+CMT:" }, 1 },
        { "Nokia 6120", "mdgsm_Nokia6120", false, { "ATI<cr>", "ATI3<cr>" },
          { "1|Nokia", "2|Nokia 6120", "2|Nokia E71" }, usualInit,
          {}, {}, {}, {}, {}, {}, 0, true, m3, 1, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, d3, -1 },
        { "Nokia 5310", "mdgsm_Nokia5310", false, { "ATI<cr>", "ATI3<cr>" },
          { "1|Nokia", "2|Nokia 5310 XpressMusic" }, usualInit,
          {}, {}, {}, { "2 <none>" }, { "1 <none>" }, { "1 <none>" }, 0, true,
          m3, 1, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, d3, 0 },
        { "Nokia CS-10", "mdgsm_NokiaCS10", true, { "AT+CGMM<cr>" },
          { "1|Nokia Internet Stick CS-10", "1|Nokia Internet Stick CS-12", "1|Nokia Internet Stick CS-15",
            "1|Nokia Internet Stick CS-18" }, usualInit,
          { "AT+CNMI=2,1<cr>" }, { "AT+CNMI=2,2<cr>" }, {}, idx("ME,SM"), idx("ME,SM"), idx("MT"), 3, true,
          m3, 1, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, d3, 0 },
        { "Samsung SGH-C120", "mdgsm_Samsung_SGH_C120", true, { "AT+CGMI<cr>" }, { "1|Samsung" }, usualInit,
          { "AT+CNMI=2,1<cr>" }, { "AT+CNMI=2,2<cr>" }, {}, idx("ME,SM"), idx("ME,SM"), idx("MT"), 3, true,
          { "+CMTI:" }, 0, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, { "+CMT:" }, 5 },
        { "Sony Ericsson T630", "mdgsm_SET630", true, { "ATI<cr>" },
          { "1|T630-T628", "1|Sony Ericsson W810", "1|Sony Ericsson K750", "1|Sony Ericsson K618",
            "1|Sony Ericsson K660" }, usualInit,
          { "AT+CNMI=2,1<cr>" }, { "AT+CNMI=2,3<cr>" }, {}, idx("ME,SM"), idx("ME,SM"), idx("ME"), 3, true,
          { "+CMTI:" }, 0, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, { "+CMT:" }, 6 },
        { "Siemens A65", "mdgsm_Siemens_A65", true, { "AT+CGMI<cr>", "AT+CGMM<cr>" }, { "1|SIEMENS", "2|A65" },
          usualInit, { "AT+CSMS=1<cr>", "AT+CNMI=1,1<cr>" }, { "AT+CSMS=1<cr>", "AT+CNMI=1,2<cr>" }, {},
          idx("ME,SM,MT"), idx("ME,SM,MT"), idx("ME,SM,MT"), 3, true,
          { "+CMTI:" }, 0, { "+CLIP:" }, { "+CRING:", "+CMGL:" }, { "+CMT:" }, 7 },
        { "Siemens M35i[t]", "mdgsm_Siemens_MC35i", true, { "AT+CGMI<cr>", "AT+CGMM<cr>" },
          { "1|SIEMENS", "2|MC35i", "2|TC35i", "2|MC75" }, usualInit,
          { "AT+CSMS=1<cr>", "AT+CNMI=1,1,2,1<cr>" }, { "AT+CSMS=1<cr>", "AT+CNMI=1,2,2,1<cr>" }, { "AT+CNMA=0<cr>" },
          idx("ME,SM,MT"), idx("ME,SM,MT"), idx("SM,MT"), 3, false,
          { "+CMTI:", "+CDSI:" }, 0, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, { "+CMT:", "+CDS:", "+CBM:" }, 8 },
        { "Wavecom Modem", "mdgsm_Wavecom_MULTIBAND_900E", false, { "ATI0<cr>" },
          { "1|=<cr><lf>WAVECOM MODEM<cr><lf>" }, usualInit,
          { "AT+CSMS=1<cr>", "AT+CNMI=2,1,2,2<cr>" }, { "AT+CSMS=1<cr>", "AT+CNMI=2,2,2,1<cr>" }, { "AT+CNMA=0<cr>" },
          idx("SM"), idx("SM,BM,SR"), idx("SM"), 2, false,
          { "+CMTI:", "+CDSI:" }, 0, { "+CLIP:" }, { "+CRING:", "+CMGL:" }, { "+CMT:", "+CDS:" }, 9 },
        { "Wavecom Wireless CPU", "mdgsm_Wavecom_Wireless_CPU", false, { "AT+CGMI<cr>" },
          { "1|=<cr><lf>WAVECOM WIRELESS CPU<cr><lf>" }, { "AT<cr>", "ATZ<cr>", "AT+CFUN=1<cr>", "ATE0<cr>" },
          { "AT+CSMS=1<cr>", "AT+CNMI=2,1,2,2<cr>" }, { "AT+CSMS=1<cr>", "AT+CNMI=2,2,2,1<cr>" }, { "AT+CNMA=0<cr>" },
          idx("SM"), idx("SM,BM,SR"), idx("SM"), 2, false,
          { "+CMTI:", "+CDSI:" }, 0, { "+CLIP:" }, { "+CRING:", "+CMGL:" }, { "+CMT:", "+CDS:" }, 9 },
        { "BenQ M2x", "mdgsm_BenQ_M22", true, { "AT+CGMI<cr>", "AT+CGMM<cr>" },
          { "1|BenQ", "2|M22", "2|M23", "2|M23G" }, usualInit,
          { "AT+CNMI=2,1,2,1<cr>" }, { "AT+CNMI=2,2,2,1<cr>" }, { "AT+CNMA<cr>" }, idx("ME,SM"), idx("ME,SM"), idx("SM"),
          3, true, m3, 1, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, d3, 11 },
        { "Huawei E220", "mdgsm_Huawei_E220", true, { "AT+CGMI<cr>" },
          { "1|huawei", "1|+GMI: HUAWEI TECHNOLOGIES CO., LTD" },
          { "ATZ<cr>", "ATE0<cr>", "AT^CURC=0<cr>", "AT+CSMS=0<cr>" },
          { "AT+CNMI=1,1,2,1,0<cr>" }, { "AT+CNMI=1,2,2,1,0<cr>" }, {}, idx("SM"), idx("SM"), idx("SM"), 3, false,
          { "+CMTI:", "+CDSI:" }, 0, { "+CLIP:" }, { "+CRING:", "+CMGL:" }, { "+CMT:", "+CDS:" }, 12 },
        { "Simcom SIM340", "mdgsm_Simcom_SIM340", true, { "AT+CGMI<cr>", "AT+CGMM<cr>" },
          { "1|SIMCOM_Ltd", "1|SIMCOM Ltd", "2|SIMCOM_SIM340", "2|SIMCOM SIM340", "2|SIMCOM_SIM300", "2|SIMCOM SIM300" },
          usualInit, { "AT+CSMS=1<cr>", "AT+CNMI=1,1,2,1<cr>" }, { "AT+CSMS=1<cr>", "AT+CNMI=1,2,2,1<cr>" },
          { "AT+CNMA=0<cr>" }, idx("SM"), idx("SM"), idx("SM"), 3, false,
          { "+CMTI:" }, 0, { "+CLIP:" }, { "+CRING:", "+CMGL:" }, { "+CMT:" }, 13 },
        { "iTegno (iWOW)", "mdgsm_iTegno_iWOW", true, { "AT+CGMI<cr>", "AT+CGMM<cr>" }, { "1|iWOW", "2|TR-800" },
          usualInit, { "AT+CNMI=2,1,2,1<cr>" }, { "AT+CNMI=2,2,2,1<cr>" }, {}, idx("ME,SM"), idx("ME,SM"), idx("SM"),
          3, true, m3, 1, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, d3, 11 },
        { "Novatel Ovation MC950D", "mdgsm_Novatel_Ovation_MC950", true, { "AT+CGMI<cr>", "AT+CGMM<cr>" },
          { "1|Novatel Wireless Incorporated", "2|Ovation MC950D Card" }, usualInit,
          { "AT+CNMI=2,1,2,1<cr>" }, { "AT+CNMI=2,2,2,1<cr>" }, {}, idx("SM"), idx("SM"), idx("SM"), 3, true,
          m3, 1, { "+CLIP:", "+CRING:" }, { "+CMGL:" }, d3, 15 },
        { "Sierra Wireless", "mdgsm_Sierra_Wireless", false, { "AT+CGMI<cr>" },
          { "1|=<cr><lf>Sierra Wireless<cr><lf>" }, usualInit,
          { "AT+CNMI=2,1,1,2<cr>" }, { "AT+CNMI=2,2,2,1<cr>" }, {}, idx("SM"), idx("SM,BM,SR"), idx("SM"), 2, false,
          { "+CMTI:", "+CDSI:" }, 0, { "+CLIP:" }, { "+CRING:", "+CMGL:" }, { "+CMT:", "+CDS:" }, 9 },
        { "ZTE", "mdgsm_ZTE", true, { "AT+CGMI<cr>" }, { "1|ZTE INCORPORATED" }, { "ATZ<cr>", "ATE0<cr>" },
          { "AT+CNMI=1,1,2,1,0<cr>" }, { "AT+CNMI=1,2,2,1,0<cr>" }, {}, idx("SM"), idx("SM"), idx("SM"), 3, false,
          { "+CMTI:", "+CDSI:" }, 0, { "+CLIP:" }, { "+CRING:", "+CMGL:" }, { "+CMT:", "+CDS:" }, 12 },
    };
}

// Phone-book lines of each group: read lines, the parameters of read line 2,
// write lines, the size query with its parameters, and the memories.
struct PhoneBook
{
    // Compared in line order. Each group that phoneBook() defines has at least two read lines,
    // which lets model() look at the second one for its parameters.
    QStringList read;
    // Trailing zeros are left out, as params() does. The first read line must carry no parameters
    // at all.
    QString readParams;
    QStringList write;
    // This query and its parameters go in pairs here: AT+CPBR=? with "0,1", and AT+CPBS? with
    // "2,3". Change one and the other has to follow.
    QString getMem;
    QString getMemParams;
    // Same form as settings() with parameters, so "2 DC 1,103,105,106" is index 2, value DC and
    // four numbers. The index starts at 0.
    QStringList mems; // "index value p1,p2,..."
};

// The <q> and <cr> marks stay as they are, since the tests compare the driver's command text
// before any placeholder is filled in: cs("GSM") gives AT+CSCS=<q>GSM<q><cr>.
QString cs(const char *name)
{
    return QStringLiteral("AT+CSCS=<q>%1<q><cr>").arg(QLatin1String(name));
}

// Gives the expected phone-book lines for the group number in Model::pb. Several groups are copies
// of another with a few members replaced, so an edit to a base group also changes those built on
// it. An unlisted number gives an empty PhoneBook, which fails against any driver that has read
// lines.
PhoneBook phoneBook(int group)
{
    const QString cpbs = QStringLiteral("AT+CPBS=<q><PhBkMem><q><cr>");
    const QString cpbr = QStringLiteral("AT+CPBR=<PhBkRecNo><cr>");
    const QString wNameU = QStringLiteral("AT+CPBW=<PhBkRecNo>,<q><PhBkPhone><q>,,<q><PhBkNameU><q><cr>");
    const QStringList std6 { "0 ME 1,2,104", "1 SM 1,2,104", "2 DC 1,2,104", "3 RC 1,2,104", "4 MC 1,2,104", "5 FD 1,2,104" };
    const QStringList g5 { "0 ME 1,102,104", "1 SM 1,102,104", "2 DC 1,103,105,106", "3 RC 1,103,105,106",
                           "4 MC 1,103,105,106", "5 FD 1,102,104" };
    // The base of groups 7, 8, 12, 13 and 15, which copy it and replace at least the memories. It
    // switches to UCS2 for the transfer and to GSM afterwards, both for reading and for writing.
    const PhoneBook like5 { { cs("UCS2"), cpbr, cs("GSM") }, "1,2,104", { cpbs, cs("UCS2"), wNameU, cs("GSM") },
                            "AT+CPBR=?<cr>", "0,1", g5 };
    switch (group) {
    case 0:
        return { { cs("UCS2"), cpbr, cs("PCCP437") }, "1,2,104", { cpbs, cs("UCS2"), wNameU, cs("PCCP437") },
                 "AT+CPBS?<cr>", "2,3", std6 };
    // The one group that stays in PCCP437 throughout. Its write line therefore uses <PhBkName>
    // rather than <PhBkNameU>, and its read parameters end in 4 where group 0 has 104.
    case 1:
        return { { cs("PCCP437"), cpbr, cs("PCCP437") }, "1,2,4",
                 { cpbs, cs("PCCP437"), "AT+CPBW=<PhBkRecNo>,<q><PhBkPhone><q>,,<q><PhBkName><q><cr>" },
                 "AT+CPBS?<cr>", "2,3", std6 };
    case 5:
        return like5;
    // Here the phone number is written through <PhBkPhoneU> as well as the name through
    // <PhBkNameU>, unlike the other groups. The closing character set is the same after reading
    // and after writing.
    case 6:
        return { { cs("UCS2"), cpbr, cs("005500540046002D0038") }, "1,102,104",
                 { cpbs, cs("UCS2"), "AT+CPBW=<PhBkRecNo>,<q><PhBkPhoneU><q>,,<q><PhBkNameU><q><cr>",
                   cs("005500540046002D0038") },
                 "AT+CPBR=?<cr>", "0,1", g5 };
    case 7: {
        PhoneBook p = like5;
        p.mems = { "0 ME 1,102,104", "1 SM 1,102,104", "2 LD 1,103,105,106", "3 RC 1,103,105,106",
                   "4 MC 1,103,105,106", "5 ON 1,102,104" };
        return p;
    }
    // Differs from group 7 only in the ME and SM entries, whose second number is 2 instead of 102.
    case 8: {
        PhoneBook p = like5;
        p.mems = { "0 ME 1,2,104", "1 SM 1,2,104", "2 LD 1,103,105,106", "3 RC 1,103,105,106",
                   "4 MC 1,103,105,106", "5 ON 1,102,104" };
        return p;
    }
    // Reading and writing select GSM once and do not switch back, so there are two read lines and
    // three write lines. The memories end in 4, not 104.
    case 9:
        return { { cs("GSM"), cpbr }, "1,2,104",
                 { cpbs, cs("GSM"), "AT+CPBW=<PhBkRecNo>,<q><PhBkPhone><q>,145,<q>80<PhBkNameU><q><cr>" },
                 "AT+CPBR=?<cr>", "0,1",
                 { "0 ME 1,2,4", "1 SM 1,2,4", "2 LD 1,2,4", "3 RC 1,2,4", "4 MC 1,2,4", "5 ON 1,2,4" } };
    case 11: {
        // Group 0 with eight memories in place of six; the read, write and query lines follow
        // group 0 whenever that changes.
        PhoneBook p = phoneBook(0);
        p.mems = { "0 EN 1,2,104", "1 SM 1,2,104", "2 DC 1,2,104", "3 RC 1,2,104", "4 MC 1,2,104",
                   "5 FD 1,2,104", "6 LD 1,2,104", "7 ON 1,2,104" };
        return p;
    }
    case 12: {
        PhoneBook p = like5;
        p.mems = { "0 SM 1,2,104", "1 DC 1,102,104", "2 LD 1,103,105,106", "3 FD 1,103,105,106",
                   "4 MC 1,103,105,106", "5 ON 1,102,104" };
        return p;
    }
    // Differs from group 12 only in the DC entry: 1,2,104 here, 1,102,104 there.
    case 13: {
        PhoneBook p = like5;
        p.mems = { "0 SM 1,2,104", "1 DC 1,2,104", "2 LD 1,103,105,106", "3 FD 1,103,105,106",
                   "4 MC 1,103,105,106", "5 ON 1,102,104" };
        return p;
    }
    // Besides the memories this replaces the size query of the base together with its parameters.
    // SM and DC stand more than once on purpose in the expected list, as settings() reports
    // repeated values under their own indexes.
    case 15: {
        PhoneBook p = like5;
        p.getMem = "AT+CPBS?<cr>";
        p.getMemParams = "2,3";
        p.mems = { "0 SM 1,2,104", "1 SM 1,2,104", "2 DC 1,2,104", "3 DC 1,2,104", "4 DC 1,2,104",
                   "5 FD 1,2,104", "6 LD 1,2,104", "7 ON 1,2,104" };
        return p;
    }
    default:
        return {};
    }
}

// Writes the Data numbers up to the last one that isn't zero. Data of 1, 2, 104 and five zeros
// gives "1,2,104", while 0, 1 and six zeros gives "0,1", because zeros before the last set value
// are kept. All zeros give an empty string.
QString params(const TATCommand *c)
{
    QStringList out;
    int last = 7;
    while (last >= 0 && c->Data[size_t(last)] == 0)
        --last;
    for (int i = 0; i <= last; ++i)
        out << QString::number(c->Data[size_t(i)]);
    return out.join(u',');
}

// Lines of a command by name, in line-number order, ending at a gap.
QList<const TATCommand *> lines(const TmdCustomATDriver &d, const QString &name)
{
    QList<const TATCommand *> out;
    for (int line = 1;; ++line) {
        const TATCommand *found = nullptr;
        for (int i = 0; i < d.CommandCount() && !found; ++i) {
            if (d.Commands(i)->fName == name && d.Commands(i)->idOrder == line)
                found = d.Commands(i);
        }
        if (!found)
            return out;
        out << found;
    }
}

QStringList texts(const QList<const TATCommand *> &cmds)
{
    QStringList out;
    for (const TATCommand *c : cmds)
        out << c->fCommand;
    return out;
}

// Unlike lines(), this keeps file order and doesn't stop at a gap, so a wrong index or a moved
// entry shows up in the comparison. With parameters asked for, an entry whose Data is all zero
// ends in a blank.
QStringList settings(const TmdCustomATDriver &d, const QString &key, bool withParams)
{
    QStringList out;
    for (int i = 0; i < d.SettingCount(); ++i) {
        const TATCommand *s = d.Settings(i);
        if (s->fName != key)
            continue;
        QString e = QStringLiteral("%1 %2").arg(s->idOrder).arg(s->fCommand);
        if (withParams)
            e += u' ' + params(s);
        out << e;
    }
    return out;
}

// Keeps the order in which the driver currently holds its patterns. That is file order only for a
// driver filled by LoadFromString(), which is why model() doesn't go through a processor.
QList<QByteArray> patternsOfKind(const TmdCustomATDriver &d, int kind)
{
    QList<QByteArray> out;
    for (int i = 0; i < d.ResponseCount(); ++i) {
        if (d.Responses(i)->Tag == kind)
            out << d.Responses(i)->fStr;
    }
    return out;
}

QList<QByteArray> withPrefix(const QStringList &names)
{
    QList<QByteArray> out;
    for (const QString &n : names)
        out << "\r\n" + n.toLatin1();
    return out;
}

// In the order of the shared PIN text. model() and expectedKindFirst() expect this order,
// orderAfterRegistration() the reverse.
const QStringList pinStatuses { "READY", "SIM PIN", "SIM PUK", "SIM PIN2", "SIM PUK2", "PH-SIM PIN", "PH-NET PIN" };

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot it is named after.
class tst_BuiltinDrivers : public QObject
{
    Q_OBJECT

private slots:
    void sharedTexts();
    void model_data();
    void model();
    void orderAfterRegistration_data();
    void orderAfterRegistration();
    void expectedKindFirst();
};

// Loads each shared text into a driver of its own, so a mistake there is reported once and by
// itself, besides failing the models that include it.
void tst_BuiltinDrivers::sharedTexts()
{
    TmdCustomATDriver responses;
    QVERIFY(responses.LoadFromString(LoadResourceText("MDGSM_AT_RESPONSES")));
    // The position of a word is also its expected Tag: OK is 0, ERROR is 3 and RING is 8.
    // Reordering this list changes the kinds that are checked.
    const QStringList finals { "OK", "RINGING", "CONNECT", "ERROR", "NO CARRIER", "NO DIALTONE", "BUSY", "NO ANSWER", "RING" };
    QCOMPARE(responses.ResponseCount(), 9);
    QCOMPARE(responses.CommandCount(), 0);
    for (int k = 0; k < 9; ++k) {
        QCOMPARE(responses.Responses(k)->fStr, "\r\n" + finals.at(k).toLatin1() + "\r\n");
        QCOMPARE(responses.Responses(k)->Tag, k);
        QCOMPARE(responses.Responses(k)->iOrder, 1);
        QCOMPARE(responses.Responses(k)->Data, 0u);
    }

    TmdCustomATDriver common;
    QVERIFY(common.LoadFromString(LoadResourceText("mdgsm_gsm_common")));
    // The total catches a command added to or dropped from the common text even if none of the
    // named checks below covers it.
    QCOMPARE(common.CommandCount(), 25);
    // The network's answer to a USSD request comes whenever it comes.
    QCOMPARE(common.ResponseCount(), 1);
    QCOMPARE(common.Responses(0)->fStr, QByteArray("\r\n+CUSD:"));
    QCOMPARE(common.Responses(0)->Tag, 112);
    QCOMPARE(common.Responses(0)->Data, 0u);
    QCOMPARE(texts(lines(common, "gsmSmsSendPdu")),
             QStringList({ "AT+CMGF=0<cr>", "AT+CMGS=<SMSLen><cr>", "<SMSPdu><#26>" }));
    // The length line waits for kind 101, which model() shows to be the pattern CR LF and ">".
    // That is the modem's prompt for the PDU, so the third line must not go out on an ordinary OK.
    QCOMPARE(lines(common, "gsmSmsSendPdu").at(1)->idExpectedReply, 101);
    QCOMPARE(texts(lines(common, "gsmSMSReadPDU")),
             QStringList({ "AT+CPMS=<q><SMSrmem><q><cr>", "AT+CMGF=0<cr>", "AT+CMGR=<SMSid><cr>" }));
    QCOMPARE(texts(lines(common, "gsmSMSDelete")), QStringList({ "AT+CPMS=<q><SMSrmem><q><cr>", "AT+CMGD=<SMSid><cr>" }));
    QCOMPARE(texts(lines(common, "gsmSMSList")),
             QStringList({ "AT+CPMS=<q><SMSrmem><q><cr>", "AT+CMGF=0<cr>", "AT+CMGL=<SmsStatus><cr>" }));
    QCOMPARE(texts(lines(common, "gsmCallVoice")), QStringList({ "ATDT<CallPhoneNumber><sem><cr>" }));
    QCOMPARE(texts(lines(common, "gsmCallHungup")), QStringList({ "ATH<cr>", "AT+CHUP<cr>" }));
    QCOMPARE(texts(lines(common, "gsmGetManufacturer")), QStringList({ "AT+CGMI<cr>" }));
    QCOMPARE(texts(lines(common, "gsmGetIMSI")), QStringList({ "AT+CIMI<cr>" }));
    QCOMPARE(texts(lines(common, "gsmGetICCID")), QStringList({ "AT+CCID<cr>" }));
    // Each comparison adds 0 or 1, so this counts the commands that wait for something other than
    // kind 0. The sum of 1 leaves the length line above as the only one.
    int otherKinds = 0;
    for (int i = 0; i < common.CommandCount(); ++i)
        otherKinds += common.Commands(i)->idExpectedReply != 0;
    QCOMPARE(otherKinds, 1);

    TmdCustomATDriver diag;
    QVERIFY(diag.LoadFromString(LoadResourceText("MDGSM_GSM_DIAGNOSTIC")));
    const QStringList d = texts(lines(diag, "gsmDiagnostics"));
    // Since lines() ends at a gap, 38 entries mean that the numbers 1 to 38 are all there. The
    // single positions below then catch lines that were swapped or shifted.
    QCOMPARE(d.size(), 38);
    QCOMPARE(d.first(), QStringLiteral("ATI<cr>"));
    QCOMPARE(d.at(1), QStringLiteral("ATI0<cr>"));
    QCOMPARE(d.at(8), QStringLiteral("ATI7<cr>"));
    QCOMPARE(d.at(9), QStringLiteral("AT+CGMI<cr>"));
    QCOMPARE(d.at(32), QStringLiteral("AT^SIND=?<cr>"));
    QCOMPARE(d.last(), QStringLiteral("AT+CNMA=?<cr>"));

    TmdCustomATDriver pin;
    QVERIFY(pin.LoadFromString(LoadResourceText("MDGSM_GSM_PIN")));
    QCOMPARE(texts(lines(pin, "gsmGetPINStatus")), QStringList({ "AT+CPIN?<cr>" }));
    QCOMPARE(texts(lines(pin, "gsmSetPIN")), QStringList({ "AT+CPIN=<PIN><cr>" }));
    QCOMPARE(pin.ResponseCount(), 7);
    for (int i = 0; i < 7; ++i) {
        // The long form takes in the status line, the blank line and the final OK as one pattern.
        // Its Tag is 0, the same kind as a plain OK.
        QCOMPARE(pin.Responses(i)->fStr, "\r\n+CPIN: " + pinStatuses.at(i).toLatin1() + "\r\n\r\nOK\r\n");
        QCOMPARE(pin.Responses(i)->Tag, 0);
    }
}

// Hands out positions, not Model values; the test slots fetch the position and look it up in
// models() again. The caption only names the row in the test output.
void tst_BuiltinDrivers::model_data()
{
    QTest::addColumn<int>("index");
    const QList<Model> all = models();
    QCOMPARE(all.size(), 18);
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(qPrintable(all.at(i).caption)) << i;
}

// Checks one driver text from top to bottom against its row. The text is parsed with
// LoadFromString() alone, so the patterns are still in file order and positions can be compared
// directly.
void tst_BuiltinDrivers::model()
{
    QFETCH(int, index);
    const Model m = models().at(index);
    // Found without regard to case.
    const QByteArray text = LoadResourceText(m.resource.toUpper());
    // Must come before the next comparison: two lookups that both found nothing would be equal and
    // pass.
    QVERIFY2(!text.isEmpty(), qPrintable(m.resource));
    QCOMPARE(text, LoadResourceText(m.resource));

    TmdCustomATDriver d;
    QVERIFY(d.LoadFromString(text));

    // Start-up and detection.
    QCOMPARE(texts(lines(d, "gsmInit")), m.init);
    // Detection lines wait for kind 109, the Tag of the identity patterns, rather than for a plain
    // OK.
    const auto detect = lines(d, "gsmDetect");
    QCOMPARE(texts(detect), m.detect);
    for (const TATCommand *c : detect)
        QCOMPARE(c->idExpectedReply, 109);

    // Identity patterns with their order fields, in file order.
    QStringList identities;
    for (int i = 0; i < d.ResponseCount(); ++i) {
        const TCommEventNew *r = d.Responses(i);
        if (r->Tag != 109)
            continue;
        QByteArray p = r->fStr;
        QString shown;
        // The frame is 2 bytes in front and 8 behind, hence the 10 taken off. For Nokia the
        // pattern has 15 bytes, and mid(2, 5) leaves "Nokia". A pattern without the full frame is
        // shown whole after "=", so the two kinds can't be confused in the table.
        if (p.startsWith("\r\n") && p.endsWith("\r\n\r\nOK\r\n"))
            shown = QString::fromLatin1(p.mid(2, p.size() - 10));
        else
            shown = u'=' + QString::fromLatin1(p).replace(u'\r', QLatin1String("<cr>")).replace(u'\n', QLatin1String("<lf>"));
        // The number before the bar is the detection line the identity belongs to: "1|SIEMENS"
        // answers the first line of the Siemens A65 and "2|A65" the second.
        identities << QStringLiteral("%1|%2").arg(r->iOrder).arg(shown);
    }
    QCOMPARE(identities, m.identities);

    // Device state.
    const auto signal = lines(d, "gsmGetSignalStatus");
    // Comparing the texts first also guards first() below, as a failed QCOMPARE leaves the
    // function before an empty list is touched.
    QCOMPARE(texts(signal), QStringList({ "AT+CSQ<cr>" }));
    QCOMPARE(params(signal.first()), QStringLiteral("1,31"));
    QCOMPARE(texts(lines(d, "gsmRingNotifyEnable")), QStringList({ "AT+CLIP=1<cr>" }));
    const auto battery = lines(d, "gsmGetBatteryStatus");
    // Both directions are checked: a battery command in a model marked without one fails just as a
    // missing one does.
    QCOMPARE(!battery.isEmpty(), m.battery);
    if (m.battery) {
        QCOMPARE(texts(battery), QStringList({ "AT+CBC<cr>" }));
        QCOMPARE(params(battery.first()), QStringLiteral("1,2"));
    }

    // Messages and storages.
    QCOMPARE(texts(lines(d, "gsmSMSNotifyEnable")), m.notifyEnable);
    QCOMPARE(texts(lines(d, "gsmSMSNotifyDirect")), m.notifyDirect);
    QCOMPARE(texts(lines(d, "gsmSMSDirectConfirm")), m.directConfirm);
    QCOMPARE(settings(d, "gsmSMSMemWrite", false), m.memWrite);
    QCOMPARE(settings(d, "gsmSMSMemRead", false), m.memRead);
    QCOMPARE(settings(d, "gsmSMSMemSpec", false), m.memSpec);
    // Three storages need the read, write and third placeholder, two need read and write only.
    // With 0 neither this command nor the storage query may exist, even where the driver lists
    // storages, as on the Nokia 5310.
    const QStringList setMem = texts(lines(d, "gsmSetSMSMem"));
    if (m.setMem == 3)
        QCOMPARE(setMem, QStringList({ "AT+CPMS=<q><SMSrmem><q>,<q><SMSwmem><q>,<q><SMSsmem><q><cr>" }));
    else if (m.setMem == 2)
        QCOMPARE(setMem, QStringList({ "AT+CPMS=<q><SMSrmem><q>,<q><SMSwmem><q><cr>" }));
    else
        QVERIFY(setMem.isEmpty());
    QCOMPARE(texts(lines(d, "gsmGetSMSMem")), m.setMem ? QStringList({ "AT+CPMS?<cr>" }) : QStringList());

    // Shared texts: the common commands, the diagnostics (+2 on two models),
    // the PIN commands where included.
    QCOMPARE(lines(d, "gsmSmsSendPdu").size(), 3);
    // Wavecom Wireless CPU and Sierra Wireless add two lines of their own. They have to be
    // numbered 39 and 40, or lines() would stop at 38 and not see them. The other Wavecom model
    // has no extra lines.
    const int extraDiag = (m.resource == "mdgsm_Wavecom_Wireless_CPU" || m.resource == "mdgsm_Sierra_Wireless") ? 2 : 0;
    const QStringList diag = texts(lines(d, "gsmDiagnostics"));
    QCOMPARE(diag.size(), 38 + extraDiag);
    if (extraDiag)
        QCOMPARE(diag.mid(38), QStringList({ "AT+WHCNF?<cr>", "AT+WBHV?<cr>" }));
    QCOMPARE(lines(d, "gsmSetPIN").size(), m.pin ? 1 : 0);
    QCOMPARE(lines(d, "gsmGetPINStatus").size(), m.pin ? 1 : 0);

    // Notification patterns with kinds and flags.
    QCOMPARE(patternsOfKind(d, 101), QList<QByteArray>({ "\r\n>" }));
    QCOMPARE(patternsOfKind(d, 102), QList<QByteArray>({ "\r\n+CMGS:" }));
    QCOMPARE(patternsOfKind(d, 103), QList<QByteArray>({ "\r\n+CMS ERROR:" }));
    QCOMPARE(patternsOfKind(d, 104), withPrefix(m.k104));
    QCOMPARE(patternsOfKind(d, 105), withPrefix(m.k105));
    QCOMPARE(patternsOfKind(d, 106), withPrefix(m.k106));
    QCOMPARE(patternsOfKind(d, 107), withPrefix(m.k107));
    // No built-in model may bring a pattern of kind 111.
    QVERIFY(patternsOfKind(d, 111).isEmpty());
    QCOMPARE(patternsOfKind(d, 112), QList<QByteArray>({ "\r\n+CUSD:" }));
    QCOMPARE(texts(lines(d, "gsmGetICCID")), QStringList({ "AT+CCID<cr>" }));
    for (int i = 0; i < d.ResponseCount(); ++i) {
        const TCommEventNew *r = d.Responses(i);
        // Reads as: kind 104 takes the row's flag, kind 107 takes 1, everything else 0. So a Nokia
        // 6230i must have 1 on its 104 patterns, and a Siemens A65 must have 0.
        const quint32 flag = r->Tag == 104 ? quint32(m.flag104) : r->Tag == 107 ? 1u : 0u;
        QCOMPARE(r->Data, flag);
        // Only identity patterns use the order field to tell lines apart; the rest stay at 1.
        if (r->Tag != 109)
            QCOMPARE(r->iOrder, 1);
    }

    // Kind 0: OK, and the PIN statuses (long form from the shared text, or
    // the short form of the Wavecom and Sierra drivers).
    QList<QByteArray> kind0 { "\r\nOK\r\n" };
    // In the table the models with the short form all have pin set to false, so a driver has one
    // form or the other. Nokia 6120 and Nokia 5310 have neither, which leaves OK as their only
    // pattern of kind 0.
    const bool shortPins = m.resource.contains("Wavecom") || m.resource.contains("Sierra");
    for (const QString &s : pinStatuses) {
        if (m.pin)
            kind0 << "\r\n+CPIN: " + s.toLatin1() + "\r\n\r\nOK\r\n";
    }
    for (const QString &s : pinStatuses) {
        // The short form ends at the first CR and so matches before the rest of the reply has come
        // in.
        if (shortPins)
            kind0 << "\r\n+CPIN: " + s.toLatin1() + "\r";
    }
    QCOMPARE(patternsOfKind(d, 0), kind0);

    // Phone book.
    if (m.pb < 0) {
        QVERIFY(lines(d, "gsmPhoneBookRead").isEmpty());
        QVERIFY(settings(d, "gsmPhoneBookMem", true).isEmpty());
    } else {
        const PhoneBook pb = phoneBook(m.pb);
        const auto read = lines(d, "gsmPhoneBookRead");
        QCOMPARE(texts(read), pb.read);
        // The parameters belong to the second line, the actual read. The character set line before
        // it must have none, which the next check confirms.
        QCOMPARE(params(read.at(1)), pb.readParams);
        QCOMPARE(params(read.at(0)), QString());
        QCOMPARE(texts(lines(d, "gsmPhoneBookWrite")), pb.write);
        const auto getMem = lines(d, "gsmGetPhoneBookMem");
        QCOMPARE(texts(getMem), QStringList({ pb.getMem }));
        QCOMPARE(params(getMem.first()), pb.getMemParams);
        QCOMPARE(settings(d, "gsmPhoneBookMem", true), pb.mems);
        QCOMPARE(texts(lines(d, "gsmPhoneBookDel")),
                 QStringList({ "AT+CPBS=<q><PhBkMem><q><cr>", "AT+CPBW=<PhBkRecNo><cr>" }));
        QCOMPARE(texts(lines(d, "gsmSetPhoneBookMem")), QStringList({ "AT+CPBS=<q><PhBkMem><q><cr>" }));
        const auto range = lines(d, "gsmGetPhoneBookMemRange");
        QCOMPARE(texts(range), QStringList({ "AT+CPBR=?<cr>" }));
        // The range query ends on a plain OK, and its numbers 2,3 are the same for every group.
        QCOMPARE(range.first()->idExpectedReply, 0);
        QCOMPARE(params(range.first()), QStringLiteral("2,3"));
    }

    // The model's own patterns stand in the documented order, after the
    // shared USSD pattern.
    QList<int> ownKinds;
    for (int i = 0; i < d.ResponseCount(); ++i) {
        const int tag = d.Responses(i)->Tag;
        // Final results have Tags 0 to 8 and PIN statuses have 0, so the limit of 101 leaves the
        // shared USSD pattern and those of the model.
        if (tag >= 101)
            ownKinds << tag;
    }
    QList<int> expectedOwn { 112, 101, 102, 103 };
    for (int i = 0; i < m.k104.size(); ++i)
        expectedOwn << 104;
    for (int i = 0; i < m.k107.size(); ++i)
        expectedOwn << 107;
    // Stands for +CLIP:, +CRING: and +CMGL: in that order. Only the kind of +CRING: varies: 105,
    // 105, 106 for a Nokia 6230i, and 105, 106, 106 for a Siemens A65.
    expectedOwn << 105 << (m.k105.contains("+CRING:") ? 105 : 106) << 106;
    for (int i = 0; i < m.identities.size(); ++i)
        expectedOwn << 109;
    QCOMPARE(ownKinds, expectedOwn);
}

void tst_BuiltinDrivers::orderAfterRegistration_data()
{
    model_data();
}

// Adds the text through a processor and checks the order the driver then has. Only the start of
// the list and its last entry are compared; the patterns between them are covered by model().
void tst_BuiltinDrivers::orderAfterRegistration()
{
    QFETCH(int, index);
    const Model m = models().at(index);
    TmdCustomATProcessor p;
    TmdCustomATDriver *d = p.AddDriverFromString(m.caption, LoadResourceText(m.resource));
    // Checked before d is used. The test doesn't delete d and uses it only while the processor p
    // exists.
    QVERIFY(d);
    QCOMPARE(d->Caption(), m.caption);
    QCOMPARE(p.DriverCount(), 1);

    // RINGING, CONNECT, ERROR, the PIN statuses (the one loaded last first),
    // OK, the other final results, the shared USSD pattern, then the model's
    // own patterns.
    QList<QByteArray> expected { "\r\nRINGING\r\n", "\r\nCONNECT\r\n", "\r\nERROR\r\n" };
    const bool shortPins = m.resource.contains("Wavecom") || m.resource.contains("Sierra");
    if (shortPins) {
        // Counts down because the status loaded last comes first: PH-NET PIN leads and READY is
        // next to OK. Models with neither PIN form go straight from ERROR to OK.
        for (int i = pinStatuses.size() - 1; i >= 0; --i)
            expected << "\r\n+CPIN: " + pinStatuses.at(i).toLatin1() + "\r";
    }
    if (m.pin) {
        for (int i = pinStatuses.size() - 1; i >= 0; --i)
            expected << "\r\n+CPIN: " + pinStatuses.at(i).toLatin1() + "\r\n\r\nOK\r\n";
    }
    expected << "\r\nOK\r\n" << "\r\nNO CARRIER\r\n" << "\r\nNO DIALTONE\r\n" << "\r\nBUSY\r\n"
             << "\r\nNO ANSWER\r\n" << "\r\nRING\r\n" << "\r\n+CUSD:" << "\r\n>";
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(d->Responses(i)->fStr, expected.at(i));
    // Every model has identity patterns at the end of its text, and registration has to leave one
    // of them last.
    QCOMPARE(d->Responses(d->ResponseCount() - 1)->Tag, 109);
}

// Shows that setting the expected reply moves patterns of that kind forward, and that the order
// decides when several patterns end on the same byte. Siemens A65 suits this because it has the
// long PIN forms and two detection lines.
void tst_BuiltinDrivers::expectedKindFirst()
{
    TmdCustomATProcessor p;
    TmdCustomATDriver *d = p.AddDriverFromString("Siemens A65", LoadResourceText("mdgsm_Siemens_A65"));
    // Selects the only driver added, before the processor is told which reply to expect.
    QVERIFY(p.setDriverIndex(0));
    p.SetExpectedReply(0);
    // RINGING stays in front, then come all patterns of kind 0, then CONNECT and ERROR. The PIN
    // statuses are back in the order of their text and behind OK, the opposite of what
    // orderAfterRegistration() finds.
    QList<QByteArray> expected { "\r\nRINGING\r\n", "\r\nOK\r\n" };
    for (const QString &s : pinStatuses)
        expected << "\r\n+CPIN: " + s.toLatin1() + "\r\n\r\nOK\r\n";
    expected << "\r\nCONNECT\r\n" << "\r\nERROR\r\n";
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(d->Responses(i)->fStr, expected.at(i));

    // While waiting for OK, a PIN status ends as an OK reply (its useful
    // text is the status line).
    const auto feed = [d](const QByteArray &reply) {
        for (const char ch : reply) {
            // Takes one character at a time and gives the position of a completed pattern, or a
            // negative number. Feeding stops at the first hit. The position fits the current order
            // only, so it must be used before the expected reply is changed again.
            const int hit = d->IsResponse(ch);
            if (hit >= 0)
                return hit;
        }
        return -1;
    };
    int hit = feed("\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    QVERIFY(hit >= 0);
    // The last byte completes both the OK pattern and the one for SIM PIN. OK stands at position 1
    // and SIM PIN at 3, and the earlier one is reported.
    QCOMPARE(d->Responses(hit)->fStr, QByteArray("\r\nOK\r\n"));

    // While a detection line waits for 109, the identity reply that ends in
    // OK is taken as the identity.
    p.SetExpectedReply(109);
    hit = feed("\r\nSIEMENS\r\n\r\nOK\r\n");
    QVERIFY(hit >= 0);
    QCOMPARE(d->Responses(hit)->Tag, 109);
    // The order field tells the answers apart: 1 for the manufacturer here, 2 for the model fed
    // next. The expected kind stays 109 for both.
    QCOMPARE(d->Responses(hit)->iOrder, 1);
    hit = feed("\r\nA65\r\n\r\nOK\r\n");
    QVERIFY(hit >= 0);
    QCOMPARE(d->Responses(hit)->Tag, 109);
    QCOMPARE(d->Responses(hit)->iOrder, 2);
}

// Runs the tests with a plain core application, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_BuiltinDrivers)
#include "tst_builtindrivers.moc"
