// The systemd unit as installed, checked by systemd itself.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class tst_ServiceUnit : public QObject
{
    Q_OBJECT
private slots:
    void verifies();
};

void tst_ServiceUnit::verifies()
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    // As the install step configures it, with the built executable in place
    // of the installed one (verify checks that ExecStart= exists).
    QFile in(QStringLiteral(PELICAR_TEST_SOURCE_DIR "/../../packaging/pelicar.service.in"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray unit = in.readAll();
    QVERIFY(unit.contains("@PELICAR_UNIT_BINDIR@/pelicar"));
    unit.replace("@PELICAR_UNIT_BINDIR@", PELICAR_BINARY_DIR "/src");
    for (const char *line : {"User=pelicar", "SupplementaryGroups=dialout", "Environment=PELICAR_HOME=/var/lib/pelicar",
                             "Restart=on-failure", "ProtectSystem=strict", "ReadWritePaths=/var/lib/pelicar"})
        QVERIFY2(unit.contains(QByteArray(line) + '\n'), line);
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("pelicar.service")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(unit);
    out.close();

    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), out.fileName()});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray said = p.readAll();
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, said.constData());
    // Warnings about the unit itself fail it too (those about other units
    // of the machine do not concern it).
    for (const QByteArray &line : said.split('\n'))
        QVERIFY2(!line.contains("pelicar.service"), line.constData());
}

QTEST_GUILESS_MAIN(tst_ServiceUnit)
#include "tst_ServiceUnit.moc"
