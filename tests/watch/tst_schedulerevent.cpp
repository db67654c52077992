// scheduler.xml: the record's round trip through the table file, and a file
// written by hand by another program in the table's field order.

#include "LocalTable.h"
#include "SchedulerEvent.h"
#include "SchedulerRecurrence.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks that a SchedulerEvent survives the trip through a LocalTable file in both directions. One
// test fills an event, writes it with toTable(), closes the table and reads it back from a second
// one. Another starts from raw XML bytes, reads them with readAll(), expands the recurrence, then
// edits one field and confirms that the rest is unchanged. The field list is compared separately,
// since the hand-written file depends on its order.
class tst_SchedulerEvent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldOrder();
    void roundTrip();
    void handWrittenFile();
};

void tst_SchedulerEvent::fieldOrder()
{
    // Compared position by position, so a field that is moved fails just like one that is missing
    // or renamed.
    const QStringList expected = {
        "ID",      "ParentID", "Type",         "Start",           "Finish", "Options",    "Caption",
        "RecurrenceIndex", "RecurrenceInfo", "ResourceID", "Location", "Message", "ReminderDate", "ReminderMinutes",
        "State",   "LabelColor", "ActualStart", "ActualFinish", "SyncIDField",
    };
    QStringList names;
    for (const LocalField &f : SchedulerEvent::tableFields())
        names << f.name;
    QCOMPARE(names, expected);
}

void tst_SchedulerEvent::roundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("scheduler.xml"));
    // Declared outside the block so that the values written can be compared with those read after
    // the first table is gone.
    SchedulerEvent e;
    {
        LocalTable table;
        table.setFileName(file);
        table.setFields(SchedulerEvent::tableFields());
        QVERIFY(table.open());
        // The table is empty, so this gives 1.
        e.id = SchedulerEvent::nextId(&table);
        e.type = SchedulerEvent::Pattern;
        e.start = QDateTime(QDate(2026, 2, 27), QTime(8, 0));
        e.finish = QDateTime(QDate(2026, 2, 27), QTime(8, 15));
        e.caption = QStringLiteral("FalseConnectDB");
        e.location = QStringLiteral("Серверная");
        e.message = QStringLiteral("последняя пятница");
        e.setReminder(true);
        e.reminderMinutes = 5;
        // 27 February 2026 is the last Friday of its month and so fits the rule. The exception, 27
        // March, is the last Friday of the next one, at the same time of day as the start.
        e.setRecurrence(QStringLiteral("FREQ=MONTHLY;BYDAY=-1FR"), {QDateTime(QDate(2026, 3, 27), QTime(8, 0))});
        e.labelColor = 255;
        e.syncId = QStringLiteral("abc");
        // append() opens a new row, toTable() fills its fields and post() completes it. The order
        // matters, as toTable() needs a row to write into.
        QVERIFY(table.append());
        e.toTable(&table);
        QVERIFY(table.post());
        // Closed before the second table opens the file, so the values below come from disk.
        QVERIFY(table.close());
    }
    LocalTable table;
    table.setFileName(file);
    table.setFields(SchedulerEvent::tableFields());
    QVERIFY(table.open());
    QCOMPARE(table.rowCount(), 1);
    const SchedulerEvent back = SchedulerEvent::fromRow(&table, 0);
    QCOMPARE(back.id, 1);
    // The enumerator is cast because QCOMPARE wants the same type on both sides and type is an
    // int.
    QCOMPARE(back.type, int(SchedulerEvent::Pattern));
    QCOMPARE(back.start, e.start);
    QCOMPARE(back.finish, e.finish);
    QCOMPARE(back.caption, e.caption);
    QCOMPARE(back.location, e.location);
    QCOMPARE(back.message, e.message);
    QVERIFY(back.hasReminder());
    QCOMPARE(back.reminderMinutes, 5);
    QCOMPARE(back.rrule(), QStringLiteral("FREQ=MONTHLY;BYDAY=-1FR"));
    QCOMPARE(back.exceptionDates(), QList<QDateTime>{QDateTime(QDate(2026, 3, 27), QTime(8, 0))});
    // The stored form is one RRULE line and one EXDATE line joined by a bare line feed, with no
    // break at the end.
    QCOMPARE(back.recurrenceInfo, QByteArray("RRULE:FREQ=MONTHLY;BYDAY=-1FR\nEXDATE:20260327T080000"));
    // labelColor and syncId are variants, hence the conversions before comparing.
    QCOMPARE(back.labelColor.toInt(), 255);
    QCOMPARE(back.syncId.toString(), QStringLiteral("abc"));
    // With id 1 in the file, the next one is 2.
    QCOMPARE(SchedulerEvent::nextId(&table), 2);
}

void tst_SchedulerEvent::handWrittenFile()
{
    // As another program would write it: windows-1251 declared, the fields
    // in the table's order, RecurrenceInfo as the base64 the data-packet format gives blobs, a
    // changed occurrence of the pattern and an unknown attribute kept.
    const QByteArray info = QByteArray("RRULE:FREQ=MINUTELY;INTERVAL=5;COUNT=4\r\nEXDATE:20260504T101000").toBase64();
    // The bytes are spelled out because the source text is not in the declared encoding: each
    // escape in Location is one windows-1251 letter. The second row leaves out many attributes,
    // RecurrenceInfo among them, and has to load all the same. Its ParentID and RecurrenceIndex
    // make it stand in for occurrence 1 of event 3.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>\r\n"
        "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"ID\" fieldtype=\"i4\" readonly=\"true\" SUBTYPE=\"Autoinc\"/>"
        "<FIELD attrname=\"ParentID\" fieldtype=\"i4\"/><FIELD attrname=\"Type\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"Start\" fieldtype=\"dateTime\"/><FIELD attrname=\"Finish\" fieldtype=\"dateTime\"/>"
        "<FIELD attrname=\"Options\" fieldtype=\"i4\"/><FIELD attrname=\"Caption\" fieldtype=\"string\" WIDTH=\"255\"/>"
        "<FIELD attrname=\"RecurrenceIndex\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"RecurrenceInfo\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
        "<FIELD attrname=\"ResourceID\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
        "<FIELD attrname=\"Location\" fieldtype=\"string\" WIDTH=\"255\"/>"
        "<FIELD attrname=\"Message\" fieldtype=\"string\" WIDTH=\"255\"/>"
        "<FIELD attrname=\"ReminderDate\" fieldtype=\"dateTime\"/><FIELD attrname=\"ReminderMinutes\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"State\" fieldtype=\"i4\"/><FIELD attrname=\"LabelColor\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"ActualStart\" fieldtype=\"dateTime\"/><FIELD attrname=\"ActualFinish\" fieldtype=\"dateTime\"/>"
        "<FIELD attrname=\"SyncIDField\" fieldtype=\"string\" WIDTH=\"255\"/>"
        "</FIELDS><PARAMS DEFAULT_ORDER=\"1\"/></METADATA><ROWDATA>\r\n"
        "<ROW RowState=\"4\" ID=\"3\" Type=\"1\" Start=\"20260504T10:00:00000\" Finish=\"20260504T10:01:00000\" "
        "Options=\"1\" Caption=\"FalseConnectDB\" RecurrenceInfo=\"" + info + "\" Location=\"\xd1\xe5\xf0\xe2\xe5\xf0\" "
        "ReminderMinutes=\"0\" State=\"2\" LabelColor=\"536870912\" ActualStart=\"20260504T10:00:00000\" "
        "ActualFinish=\"20260504T10:16:00000\"/>\r\n"
        "<ROW RowState=\"4\" ID=\"4\" ParentID=\"3\" Type=\"4\" Start=\"20260504T10:07:00000\" "
        "Finish=\"20260504T10:08:00000\" Options=\"0\" Caption=\"TrueConnectDB\" RecurrenceIndex=\"1\"/>\r\n"
        "</ROWDATA></DATAPACKET>\r\n";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("scheduler.xml"));
    {
        QFile f(file);
        // Opened without the Text flag, so the CRLF pairs reach the disk unaltered on every
        // platform. The block ends before the table opens, which closes the file and flushes it.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(xml);
    }
    LocalTable table;
    table.setFileName(file);
    table.setFields(SchedulerEvent::tableFields());
    QVERIFY(table.open());
    // A successful open() is not enough here: the load must not have recorded an error either.
    QCOMPARE(table.error(), LocalTable::NoError);
    const QList<SchedulerEvent> events = SchedulerEvent::readAll(&table);
    QCOMPARE(events.size(), 2);
    const SchedulerEvent &pattern = events.at(0);
    QCOMPARE(pattern.id, 3);
    QCOMPARE(pattern.caption, QStringLiteral("FalseConnectDB"));
    QCOMPARE(pattern.location, QStringLiteral("Сервер"));
    QVERIFY(pattern.hasReminder());
    // The blob separates its lines with CRLF, while the event's own writer uses a bare line feed.
    // The rule must come back without a stray carriage return.
    QCOMPARE(pattern.rrule(), QStringLiteral("FREQ=MINUTELY;INTERVAL=5;COUNT=4"));

    // Null times set no limits, so the whole series is listed. The rule gives 10:00, 10:05, 10:10
    // and 10:15 as indexes 0 to 3. Event 4 replaces index 1 and shows at 10:07, and the exception
    // at 10:10 drops index 2. The last one keeps index 3: a removed occurrence still uses up its
    // number and its place in COUNT.
    const QList<SchedulerOccurrence> list = SchedulerRecurrence::expand(events, QDateTime(), QDateTime());
    QStringList got;
    for (const SchedulerOccurrence &o : list)
        got << QStringLiteral("%1 %2 %3 %4").arg(o.eventId).arg(o.index).arg(o.start.time().toString(), o.caption);
    QCOMPARE(got, (QStringList{QStringLiteral("3 0 10:00:00 FalseConnectDB"),
                               QStringLiteral("4 1 10:07:00 TrueConnectDB"),
                               QStringLiteral("3 3 10:15:00 FalseConnectDB")}));

    // Written back: the other program's values kept.
    QVERIFY(table.seek(0));
    // The row is selected first, then put into edit mode, and post() completes the change. One
    // field is set directly instead of through toTable(), so anything else that differs afterwards
    // was altered by the table's own load and save.
    QVERIFY(table.edit());
    QVERIFY(table.setValue(QStringLiteral("Message"), QStringLiteral("изменено")));
    QVERIFY(table.post());
    QVERIFY(table.close());
    LocalTable again;
    again.setFileName(file);
    again.setFields(SchedulerEvent::tableFields());
    QVERIFY(again.open());
    const SchedulerEvent back = SchedulerEvent::fromRow(&again, 0);
    QCOMPARE(back.message, QStringLiteral("изменено"));
    // Compared byte for byte, so the CRLF inside the blob must survive as well. pattern refers
    // into the events list, which is still alive after the table was closed.
    QCOMPARE(back.recurrenceInfo, pattern.recurrenceInfo);
    QCOMPARE(back.state.toInt(), 2);
    QCOMPARE(back.labelColor.toInt(), 536870912);
    QCOMPARE(back.actualFinish.toDateTime(), QDateTime(QDate(2026, 5, 4), QTime(10, 16)));
    // The row that was not edited keeps its link to the pattern.
    QCOMPARE(SchedulerEvent::fromRow(&again, 1).parentId.toInt(), 3);
}

// No GUI application is created. The moc output is included below because the class is declared in
// this source file.
QTEST_GUILESS_MAIN(tst_SchedulerEvent)
#include "tst_schedulerevent.moc"
