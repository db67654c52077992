/*
 * Checks the reading of a version number out of a file's raw bytes, and the format rule for such a
 * number. The data rows build file contents from noise, the marker prefix and a version; read()
 * writes them to a temporary file and compares what GetFileVersion() finds. An empty result stands
 * for every kind of failure here, from a missing file to a malformed number.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include "FileVersion.h"

class tst_FileVersion : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void missingFile();
    void ownCodeIsNoVersion();
    void isValidVersion_data();
    void isValidVersion();
};

void tst_FileVersion::read_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    // The length is given because the data holds zero bytes, at which a plain literal would end.
    // The literal is split after \x7f because the E of ELF is a hex digit and would be read as
    // part of the escape.
    const QByteArray noise("\x7f" "ELF\0\0binary\0stuff", 18);
    QTest::newRow("marker in the middle") << noise + FileVersion::marker("1.0.0.1") + noise << "1.0.0.1";
    QTest::newRow("marker at the end") << noise + FileVersion::marker("12.34.5.678") << "12.34.5.678";
    QTest::newRow("no marker") << noise << "";
    QTest::newRow("empty file") << QByteArray() << "";
    QTest::newRow("prefix without version")
        << noise + QByteArray(PELICAR_FILE_VERSION_MARKER_PREFIX) + QByteArray(1, '\0') << "";
    // The file ends before the zero byte that closes a marker.
    QTest::newRow("prefix cut at end of file") << noise + QByteArray(PELICAR_FILE_VERSION_MARKER_PREFIX "1.2") << "";
    QTest::newRow("three numbers") << FileVersion::marker("1.2.3") << "";
    QTest::newRow("bad prefix then good")
        << QByteArray(PELICAR_FILE_VERSION_MARKER_PREFIX "x.y") + QByteArray(1, '\0') + FileVersion::marker("2.0.0.0")
        << "2.0.0.0";
}

void tst_FileVersion::read()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pelicar"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes the buffered bytes, so the reader sees the whole content.
    file.close();
    QCOMPARE(FileVersion::GetFileVersion(path), expected);
}

void tst_FileVersion::missingFile()
{
    QVERIFY(FileVersion::GetFileVersion(QStringLiteral("/nonexistent/pelicar")).isEmpty());
}

void tst_FileVersion::ownCodeIsNoVersion()
{
    // This test links the code that searches for the prefix, but no version.
    QVERIFY(FileVersion::GetFileVersion(QCoreApplication::applicationFilePath()).isEmpty());
}

void tst_FileVersion::isValidVersion_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("valid");
    QTest::newRow("four numbers") << QByteArray("1.0.0.1") << true;
    QTest::newRow("big numbers") << QByteArray("65535.65535.65535.65535") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("empty part") << QByteArray("1..0.1") << false;
    QTest::newRow("letters") << QByteArray("1.0.0.a") << false;
    QTest::newRow("five parts") << QByteArray("1.0.0.1.2") << false;
    // Six digits in one part, one more than in the accepted 65535.
    QTest::newRow("too long part") << QByteArray("123456.0.0.1") << false;
}

void tst_FileVersion::isValidVersion()
{
    QFETCH(QByteArray, version);
    QFETCH(bool, valid);
    QCOMPARE(FileVersion::isValidVersion(version), valid);
}

QTEST_GUILESS_MAIN(tst_FileVersion)
#include "tst_fileversion.moc"
